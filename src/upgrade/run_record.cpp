// The record a run of a sweep hands back (run_record.h), and its writing at
// the one end of the process.
#include "upgrade/run_record.h"

#include "platform/process_end.h"

namespace voskel {

namespace {

inline constexpr char kMark[2] = {'V', 'R'};
// Bits of the flags byte, so both may be set at once (3); DecodeRunRecord refuses a record with
// any other bit set.
inline constexpr std::uint8_t kStopped = 1;
inline constexpr std::uint8_t kCut = 2;

// Low byte first whatever the host's order: 0x1234 is stored as 0x34, 0x12.
void Put16(char* at, std::uint16_t value) {
  at[0] = static_cast<char>(value & 0xFF);
  at[1] = static_cast<char>(value >> 8);
}

std::uint16_t Get16(const char* at) {
  // Where char is signed, a byte of 0x80 or more would extend its sign into the high bits; the
  // casts to unsigned char prevent that.
  return static_cast<std::uint16_t>(static_cast<unsigned char>(at[0]) | static_cast<unsigned char>(at[1]) << 8);
}

}  // namespace

std::size_t EncodeRunRecord(const RunRecord& record, char (&out)[kRunRecordCapacity]) {
  // A path already shortened by NoteLinksLedToNow fits here, so its length no longer tells of the
  // cut and the caller's flag must be carried on.
  const bool cut = record.ledToCut || record.ledTo.size() > kMostLedToLength;
  const std::size_t length = record.ledTo.size() < kMostLedToLength ? record.ledTo.size() : kMostLedToLength;
  out[0] = kMark[0];
  out[1] = kMark[1];
  out[2] = static_cast<char>(record.outcome);
  out[3] = static_cast<char>(record.status & 0xFF);
  out[4] = static_cast<char>((record.stopped ? kStopped : 0) | (cut ? kCut : 0));
  out[5] = 0;
  Put16(out + 6, record.stopped ? record.site.segment : 0);
  Put16(out + 8, record.stopped ? record.site.offset : 0);
  Put16(out + 10, static_cast<std::uint16_t>(length));
  for (std::size_t i = 0; i < length; ++i) out[kRunRecordHead + i] = record.ledTo[i];
  return kRunRecordHead + length;
}

bool DecodeRunRecord(const char* data, std::size_t length, RunRecord* record) {
  // The length is tested first: the fixed head must be there before its bytes, up to data[11], are
  // read.
  if (length < kRunRecordHead || data[0] != kMark[0] || data[1] != kMark[1] || data[5] != 0) return false;
  const auto outcome = static_cast<std::uint8_t>(data[2]);
  const auto flags = static_cast<std::uint8_t>(data[4]);
  const std::size_t pathLength = Get16(data + 10);
  // The range is checked before the number becomes a RunOutcome. The exact length refuses both a
  // record cut short and one with bytes after its path.
  if (outcome < static_cast<std::uint8_t>(RunOutcome::kUpgraded) ||
      outcome > static_cast<std::uint8_t>(RunOutcome::kInterrupted) || (flags & ~(kStopped | kCut)) != 0 ||
      pathLength > kMostLedToLength || length != kRunRecordHead + pathLength) {
    return false;
  }
  *record = RunRecord{};
  record->outcome = static_cast<RunOutcome>(outcome);
  record->status = static_cast<unsigned char>(data[3]);
  record->stopped = (flags & kStopped) != 0;
  record->site = StopSite{Get16(data + 6), Get16(data + 8)};
  record->ledTo = std::string_view(data + kRunRecordHead, pathLength);
  record->ledToCut = (flags & kCut) != 0;
  // A run that ended well ended with 0 and at no stop; every other with more.
  const bool wellEnded = outcome <= static_cast<std::uint8_t>(RunOutcome::kAlready);
  // `*record` is already filled here, so its contents count only when this returns true. kUpgraded
  // with status 3 is refused, as is kFailed with status 0.
  return wellEnded == (record->status == 0) && !(wellEnded && record->stopped) &&
         !(record->stopped && record->outcome != RunOutcome::kFailed);
}

namespace {

// Until a run notes what it came to, an end with status 0 is sent as kFailed with 0, which
// DecodeRunRecord refuses rather than taking it for a success.
RunOutcome cameTo = RunOutcome::kFailed;
char ledTo[kMostLedToLength + 1];
std::size_t ledToLength = 0;
bool ledToCut = false;

// Best effort: nothing that fails here changes the end.
void WriteRecord(const ProcessEndFacts& end) {
  RunRecord record;
  record.status = end.status;
  record.stopped = end.stopped;
  record.site = end.site;
  record.ledTo = std::string_view(ledTo, ledToLength);
  record.ledToCut = ledToCut;
  // An interrupt comes first, since the status alone could make it look like a plain failure.
  if (end.interrupted) {
    record.outcome = RunOutcome::kInterrupted;
  } else if (end.stopped || end.status != 0) {
    record.outcome = RunOutcome::kFailed;
  } else {
    record.outcome = cameTo;
  }
  static char bytes[kRunRecordCapacity];
  OsWriteOwnRunChannel(bytes, EncodeRunRecord(record, bytes));
}

}  // namespace

void HandRecordBackAtEnd(const char* number) {
  // WriteRecord is registered only once the channel is taken; otherwise no record is written.
  if (OsTakeOwnRunChannel(number)) HearProcessEnd(WriteRecord);
}

void NoteRunCameToNow(RunOutcome outcome) { cameTo = outcome; }

// Copies the path, so the caller's string need not last until the process ends; a later call
// replaces an earlier one.
void NoteLinksLedToNow(const char* path) {
  const std::string_view whole = path;
  ledToCut = whole.size() > kMostLedToLength;
  ledToLength = ledToCut ? kMostLedToLength : whole.size();
  for (std::size_t i = 0; i < ledToLength; ++i) ledTo[i] = whole[i];
}

}  // namespace voskel
