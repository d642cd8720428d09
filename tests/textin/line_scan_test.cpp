// Every way of the line scan that this processor runs, held to its two stop
// bytes: the wide ways look at 16, 32 or 128 bytes at once, so a stop byte
// is put at every place within such a step, at every alignment, after runs
// of every other byte value.
#include "textin/line_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "textin/text_line_reader.h"

namespace voskel {
namespace {

std::vector<LineScanWay> Ways() {
  LineScanWay ways[kMaxLineScanWays];
  const int n = LineScanWays(ways);
  return std::vector<LineScanWay>(ways, ways + n);
}

bool StopsLine(unsigned char b) { return b == kCr || b == kEndOfDataByte; }

// Every byte value that does not stop the scan in turn, starting at a
// different one for each `seed`: LF, blanks and bytes above 127 among them.
std::vector<unsigned char> LineRun(std::size_t length, std::size_t seed) {
  std::vector<unsigned char> others;
  for (int b = 0; b < 256; ++b) {
    if (!StopsLine(static_cast<unsigned char>(b))) others.push_back(static_cast<unsigned char>(b));
  }
  std::vector<unsigned char> run(length);
  for (std::size_t i = 0; i < length; ++i) run[i] = others[(i * 7 + seed) % others.size()];
  return run;
}

TEST(LineScan, EveryWayStopsAtACrOrAByte26AndAtNothingElse) {
  constexpr std::size_t kSpan = 300;
  for (const LineScanWay& way : Ways()) {
    SCOPED_TRACE(way.name);
    for (int value = 0; value < 256; ++value) {
      const auto b = static_cast<unsigned char>(value);
      for (std::size_t at = 0; at < kSpan; ++at) {
        std::vector<unsigned char> bytes = LineRun(kSpan, at);
        bytes[at] = b;
        const std::size_t want = StopsLine(b) ? at : kSpan;
        const unsigned char* got = way.scan(bytes.data(), bytes.data() + bytes.size());
        if (static_cast<std::size_t>(got - bytes.data()) != want) {
          ADD_FAILURE() << "byte " << value << " at " << at << ": stopped at " << (got - bytes.data());
        }
      }
    }
  }
}

TEST(LineScan, EveryWayKeepsToItsRangeAtEveryAlignment) {
  // The bytes around the range are CRs: a scan that looked outside it would
  // stop there.
  constexpr std::size_t kMaxLength = 2 * 128 + 40;
  for (const LineScanWay& way : Ways()) {
    SCOPED_TRACE(way.name);
    for (std::size_t align = 0; align < 32; ++align) {
      for (std::size_t length = 0; length <= kMaxLength; ++length) {
        std::vector<unsigned char> bytes(align + length + 64, kCr);
        const std::vector<unsigned char> run = LineRun(length, length);
        std::copy(run.begin(), run.end(), bytes.begin() + static_cast<std::ptrdiff_t>(align));
        const unsigned char* from = bytes.data() + align;
        if (way.scan(from, from + length) != from + length) {
          ADD_FAILURE() << "align " << align << ", " << length << " bytes without a stop: did not end at the range's end";
        }
        if (length == 0) continue;
        // A stop byte in the last place, then a second one in the first.
        for (const unsigned char stop : {kCr, kEndOfDataByte}) {
          bytes[align + length - 1] = stop;
          if (way.scan(from, from + length) != from + length - 1) {
            ADD_FAILURE() << "align " << align << ", stop byte " << int{stop} << " after " << length - 1
                          << " bytes: missed";
          }
          bytes[align] = stop == kCr ? kEndOfDataByte : kCr;
          if (way.scan(from, from + length) != from) {
            ADD_FAILURE() << "align " << align << ", length " << length << ": missed the stop in the first place";
          }
          bytes[align] = run[0];
        }
      }
    }
  }
}

// The reader's own entry, which picks a way by the length of the range.
TEST(LineScan, TheReadersScanFindsTheFirstStopInShortAndLongRanges) {
  for (const std::size_t size : {100u, 5000u, 131072u}) {
    for (const std::size_t at : {size / 3, size - 1}) {
      for (const unsigned char first : {kCr, kEndOfDataByte}) {
        SCOPED_TRACE(std::to_string(size) + " bytes, byte " + std::to_string(first) + " at " + std::to_string(at));
        std::vector<unsigned char> bytes = LineRun(size, at);
        bytes[at] = first;
        // A later stop of the other kind changes nothing.
        if (at + 1 < size) bytes[size - 1] = first == kCr ? kEndOfDataByte : kCr;
        EXPECT_EQ(FindLineEnd(bytes.data(), bytes.data() + bytes.size()) - bytes.data(),
                  static_cast<std::ptrdiff_t>(at));
      }
    }
    std::vector<unsigned char> none = LineRun(size, 0);
    EXPECT_EQ(FindLineEnd(none.data(), none.data() + none.size()), none.data() + none.size()) << size;
  }
}

}  // namespace
}  // namespace voskel
