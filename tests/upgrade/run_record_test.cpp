// The record a run of a sweep hands back: its bytes as laid out, the way
// back from them, and what is no record.
#include "upgrade/run_record.h"

#include <gtest/gtest.h>

#include <string>

namespace voskel {
namespace {

// Fields without a parameter here, ledToCut among them, keep what a new RunRecord gives them.
RunRecord RecordOf(RunOutcome outcome, int status, bool stopped, StopSite site, std::string_view ledTo) {
  RunRecord record;
  record.outcome = outcome;
  record.status = status;
  record.stopped = stopped;
  record.site = site;
  record.ledTo = ledTo;
  return record;
}

TEST(RunRecord, BytesAreLaidOutAsTheFormatSays) {
  const RunRecord record = RecordOf(RunOutcome::kFailed, 5, true, StopSite{0x0002, 0x0012}, "/home/a");
  char bytes[kRunRecordCapacity];
  const std::size_t length = EncodeRunRecord(record, bytes);
  // A head of 12 bytes and a path of 7 make 19: the mark VR, outcome 4, status 5, flag 1 for
  // stopped, a 0, then segment 0x0002, offset 0x0012 and path length 7, each in two bytes, low one
  // first. The count is given because the literal holds 0 bytes: without it the string would end
  // after five characters.
  const std::string want("VR\x04\x05\x01\x00\x02\x00\x12\x00\x07\x00/home/a", 19);
  EXPECT_EQ(std::string(bytes, length), want);
}

TEST(RunRecord, EveryOutcomeComesBackAsItWent) {
  // Exactly at the bound: it must come back whole and not marked as cut.
  const std::string longest(kMostLedToLength, 'x');
  struct Case {
    RunOutcome outcome;
    int status;
    bool stopped;
    StopSite site;
    std::string_view ledTo;
  };
  // Statuses 162 and 255 and the site's high bytes would come back wrong if the decoder widened a
  // signed char without masking it.
  const Case cases[] = {
      {RunOutcome::kUpgraded, 0, false, {}, ""},
      {RunOutcome::kNothing, 0, false, {}, "/srv/v"},
      {RunOutcome::kAlready, 0, false, {}, ""},
      {RunOutcome::kFailed, 162, true, {0xFFFF, 0xABCD}, "a\nb\0c"},
      {RunOutcome::kFailed, 64, false, {}, ""},  // a refused command line: no site
      {RunOutcome::kInterrupted, 255, false, {}, longest},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.outcome));
    const RunRecord record = RecordOf(c.outcome, c.status, c.stopped, c.site, c.ledTo);
    char bytes[kRunRecordCapacity];
    const std::size_t length = EncodeRunRecord(record, bytes);
    RunRecord back;
    ASSERT_TRUE(DecodeRunRecord(bytes, length, &back));
    EXPECT_EQ(back.outcome, c.outcome);
    EXPECT_EQ(back.status, c.status);
    EXPECT_EQ(back.stopped, c.stopped);
    EXPECT_EQ(back.site.segment, c.site.segment);
    EXPECT_EQ(back.site.offset, c.site.offset);
    EXPECT_EQ(back.ledTo, c.ledTo);
    EXPECT_FALSE(back.ledToCut);
  }
}

TEST(RunRecord, APathTooLongIsCutAndSaysSo) {
  const std::string path = std::string(kMostLedToLength, 'p') + "/beyond";
  const RunRecord record = RecordOf(RunOutcome::kUpgraded, 0, false, {}, path);
  char bytes[kRunRecordCapacity];
  const std::size_t length = EncodeRunRecord(record, bytes);
  EXPECT_EQ(length, kRunRecordCapacity);
  RunRecord back;
  ASSERT_TRUE(DecodeRunRecord(bytes, length, &back));
  EXPECT_EQ(back.ledTo, std::string_view(path).substr(0, kMostLedToLength));
  EXPECT_TRUE(back.ledToCut);
}

// What a run that died half way, or anything else, may leave: none of it is
// taken for a record.
TEST(RunRecord, AnythingButOneWholeRecordIsNone) {
  const RunRecord record = RecordOf(RunOutcome::kFailed, 3, true, StopSite{4, 1}, "/home/b");
  char bytes[kRunRecordCapacity];
  const std::size_t length = EncodeRunRecord(record, bytes);
  RunRecord back;
  // From 0 up, so an empty answer is refused like one cut in the head or in the path.
  for (std::size_t shorter = 0; shorter < length; ++shorter) {
    EXPECT_FALSE(DecodeRunRecord(bytes, shorter, &back)) << shorter << " bytes";
  }
  char longer[kRunRecordCapacity + 1] = {};
  for (std::size_t i = 0; i < length; ++i) longer[i] = bytes[i];
  EXPECT_FALSE(DecodeRunRecord(longer, length + 1, &back)) << "a byte more";

  struct Change {
    const char* what;
    std::size_t at;
    char value;
  };
  // The record changed is a failure with status 3 and a 7-byte path. Offset 2 is the outcome, 3
  // the status, 4 the flags and 10 the low byte of the path length, where 8 promises one byte more
  // than follows.
  const Change changes[] = {
      {"no mark", 0, 'v'},
      {"no outcome", 2, 0},
      {"an outcome past the last", 2, 6},
      {"an unknown flag", 4, 4},
      {"the byte that is 0", 5, 1},
      {"a path longer than it has", 10, 8},
      {"a failure with status 0", 3, 0},
      {"an upgrade that stopped at a site", 2, static_cast<char>(RunOutcome::kUpgraded)},
      {"an interrupt at a site", 2, static_cast<char>(RunOutcome::kInterrupted)},
  };
  for (const Change& change : changes) {
    // A fresh copy for each change, so that no refusal is owed to an earlier one.
    char changed[kRunRecordCapacity];
    for (std::size_t i = 0; i < length; ++i) changed[i] = bytes[i];
    changed[change.at] = change.value;
    EXPECT_FALSE(DecodeRunRecord(changed, length, &back)) << change.what;
  }

  // A path length past the bound, with that many bytes there.
  static char huge[kRunRecordCapacity + 2];
  // The length written below agrees with the bytes handed over, so comparing the two is not
  // enough: the bound itself must refuse. The static array starts zeroed, which fills the path.
  for (std::size_t i = 0; i < kRunRecordHead; ++i) huge[i] = bytes[i];
  const std::size_t past = kMostLedToLength + 1;
  huge[10] = static_cast<char>(past & 0xFF);
  huge[11] = static_cast<char>(past >> 8);
  EXPECT_FALSE(DecodeRunRecord(huge, kRunRecordHead + past, &back));
}

TEST(RunRecord, AWellEndedRunHasStatusZero) {
  char bytes[kRunRecordCapacity];
  RunRecord back;
  const RunRecord record = RecordOf(RunOutcome::kUpgraded, 2, false, {}, "");
  // Encoding is an argument of decoding, so the buffer is filled before the decoder reads it.
  // Status 2 contradicts an upgrade that ended well.
  EXPECT_FALSE(DecodeRunRecord(bytes, EncodeRunRecord(record, bytes), &back));
}

}  // namespace
}  // namespace voskel
