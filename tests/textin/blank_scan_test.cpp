// Every way of the blank scan that this processor runs, held to the byte
// classes: the wide ways look at 16, 32 or 128 bytes at once, so a stop byte
// is put at every place within such a step, at every alignment, after runs
// made of every kind of blank. The CRs each passes are counted with it.
#include "textin/blank_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "textin/text_line_reader.h"

namespace voskel {
namespace {

std::vector<BlankScanWay> Ways() {
  BlankScanWay ways[kMaxBlankScanWays];
  const int n = BlankScanWays(ways);
  return std::vector<BlankScanWay>(ways, ways + n);
}

// Every blank byte in turn, starting at a different one for each `seed`.
// The CRs before `at`, as the scan must count them.
std::size_t CrsBefore(const std::vector<unsigned char>& bytes, std::size_t from, std::size_t at) {
  return static_cast<std::size_t>(std::count(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                                             bytes.begin() + static_cast<std::ptrdiff_t>(at), kCr));
}

std::vector<unsigned char> BlankRun(std::size_t length, std::size_t seed) {
  std::vector<unsigned char> blanks;
  for (int b = 0; b <= 32; ++b) {
    if (IsBlank(static_cast<unsigned char>(b))) blanks.push_back(static_cast<unsigned char>(b));
  }
  std::vector<unsigned char> run(length);
  for (std::size_t i = 0; i < length; ++i) run[i] = blanks[(i + seed) % blanks.size()];
  return run;
}

TEST(BlankScan, EveryWayStopsAtEveryByteValueThatIsNoBlank) {
  constexpr std::size_t kSpan = 300;
  for (const BlankScanWay& way : Ways()) {
    SCOPED_TRACE(way.name);
    for (int value = 0; value < 256; ++value) {
      const auto b = static_cast<unsigned char>(value);
      for (std::size_t at = 0; at < kSpan; ++at) {
        std::vector<unsigned char> bytes = BlankRun(kSpan, at);
        bytes[at] = b;
        std::size_t lineEnds = 12345;
        const unsigned char* got = way.scan(bytes.data(), bytes.data() + bytes.size(), &lineEnds);
        const std::size_t want = IsBlank(b) ? kSpan : at;
        if (static_cast<std::size_t>(got - bytes.data()) != want) {
          ADD_FAILURE() << "byte " << value << " at " << at << ": stopped at " << (got - bytes.data());
        } else if (lineEnds != CrsBefore(bytes, 0, want)) {
          ADD_FAILURE() << "byte " << value << " at " << at << ": counted " << lineEnds << " CRs of "
                        << CrsBefore(bytes, 0, want);
        }
      }
    }
  }
}

TEST(BlankScan, EveryWayKeepsToItsRangeAtEveryAlignment) {
  // The bytes around the range are no blanks: a scan that looked outside it
  // would stop there or run on.
  constexpr std::size_t kMaxLength = 2 * 128 + 40;
  const unsigned char stops[] = {kEndOfDataByte, '!', '7', 0x80, 0xFF};
  for (const BlankScanWay& way : Ways()) {
    SCOPED_TRACE(way.name);
    for (std::size_t align = 0; align < 32; ++align) {
      for (std::size_t length = 0; length <= kMaxLength; ++length) {
        std::vector<unsigned char> bytes(align + length + 64, 'x');
        const std::vector<unsigned char> run = BlankRun(length, length);
        std::copy(run.begin(), run.end(), bytes.begin() + static_cast<std::ptrdiff_t>(align));
        const unsigned char* from = bytes.data() + align;
        std::size_t lineEnds = 0;
        // The whole range blank: the scan ends at its end.
        if (way.scan(from, from + length, &lineEnds) != from + length ||
            lineEnds != CrsBefore(bytes, align, align + length)) {
          ADD_FAILURE() << "align " << align << ", " << length << " blanks: did not end at the range's end "
                        << "with its " << CrsBefore(bytes, align, align + length) << " CRs";
        }
        // A stop byte in the last place of the range.
        if (length == 0) continue;
        for (const unsigned char stop : stops) {
          bytes[align + length - 1] = stop;
          if (way.scan(from, from + length, &lineEnds) != from + length - 1 ||
              lineEnds != CrsBefore(bytes, align, align + length - 1)) {
            ADD_FAILURE() << "align " << align << ", stop byte " << int{stop} << " after " << length - 1
                          << " blanks: missed, or the CRs before it miscounted";
          }
        }
      }
    }
  }
}

// The wide ways count a long run's CRs in one byte for each lane before they
// add the lanes up: runs of nothing but CRs, long enough to overflow such a
// byte many times over, and stopped part way.
TEST(BlankScan, EveryWayCountsEveryCrOfLongRuns) {
  for (const BlankScanWay& way : Ways()) {
    SCOPED_TRACE(way.name);
    for (const std::size_t length : {255u, 256u, 4096u, 8064u, 8065u, 8192u, 16127u, 16128u, 16129u, 131072u}) {
      for (const std::size_t stop : {length, length / 2 + 1}) {
        std::vector<unsigned char> bytes(length, kCr);
        if (stop < length) bytes[stop] = '5';
        std::size_t lineEnds = 0;
        const unsigned char* got = way.scan(bytes.data(), bytes.data() + length, &lineEnds);
        EXPECT_EQ(got - bytes.data(), static_cast<std::ptrdiff_t>(stop)) << length << " CRs";
        EXPECT_EQ(lineEnds, stop) << length << " CRs, stop at " << stop;
      }
    }
  }
}

// The reader's own entry, which picks a way by the length of the range.
TEST(BlankScan, TheReadersScanStopsAtAByte26InShortAndLongRanges) {
  for (const std::size_t size : {100u, 5000u, 100000u}) {
    for (const std::size_t at : {size / 3, size - 1}) {
      SCOPED_TRACE(std::to_string(size) + " bytes, byte 26 at " + std::to_string(at));
      std::vector<unsigned char> bytes = BlankRun(size, at);
      bytes[at] = kEndOfDataByte;
      std::size_t lineEnds = 0;
      EXPECT_EQ(SkipBlanksToData(bytes.data(), bytes.data() + bytes.size(), &lineEnds) - bytes.data(),
                static_cast<std::ptrdiff_t>(at));
      EXPECT_EQ(lineEnds, CrsBefore(bytes, 0, at));
    }
  }
}

}  // namespace
}  // namespace voskel
