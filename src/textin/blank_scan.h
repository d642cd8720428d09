// The pass over blanks before a number. It stops at the first byte that is no
// blank, the end-of-data byte 26 included, so that the one scan also finds the
// end of the data and a block of blanks is looked at only once. It counts the
// line ends (CRs) it passes on the way, for the same reason.
#pragma once

#include <cstddef>

namespace voskel {

// The first byte from `from` to `to` that is not a blank (IsBlank), or `to`;
// `*lineEnds` is set to the number of CRs before it.
using BlankScan = const unsigned char* (*)(const unsigned char* from, const unsigned char* to, std::size_t* lineEnds);

// The fastest way this processor has for the length of the range.
const unsigned char* SkipBlanksToData(const unsigned char* from, const unsigned char* to, std::size_t* lineEnds);

// Every way built into the program that this processor can run, the plain
// byte-by-byte one first, for the tests and the fuzzer to hold them to it.
struct BlankScanWay {
  const char* name;
  BlankScan scan;
};
inline constexpr int kMaxBlankScanWays = 3;  // plain, SSE2, AVX2 or plain, NEON
int BlankScanWays(BlankScanWay (&ways)[kMaxBlankScanWays]);

}  // namespace voskel
