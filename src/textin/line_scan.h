// The pass along a line to its end. It stops at the first CR or byte 26,
// whichever comes first, so that the one scan finds both the line's end and
// the end of the data, and a long line is looked at only once.
#pragma once

#include <cstddef>

namespace voskel {

// The first CR or byte 26 from `from` to `to`, or `to`.
using LineScan = const unsigned char* (*)(const unsigned char* from, const unsigned char* to);

// The fastest way this processor has for the length of the range.
const unsigned char* FindLineEnd(const unsigned char* from, const unsigned char* to);

// Every way built into the program that this processor can run, the plain
// byte-by-byte one first, for the tests and the fuzzer to hold them to it.
struct LineScanWay {
  const char* name;
  LineScan scan;
};
inline constexpr int kMaxLineScanWays = 3;  // plain, SSE2, AVX2 or plain, NEON
int LineScanWays(LineScanWay (&ways)[kMaxLineScanWays]);

}  // namespace voskel
