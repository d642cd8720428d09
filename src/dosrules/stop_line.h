// The fatal stop line as the product's users know it: "Runtime error CCC at
// SSSS:OOOO." naming the error and the place in the program that detected it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace voskel {

// A fixed place in the program, written as four hex digits, a colon and four
// more. Each site that can detect a failure has its own, stable across builds.
struct StopSite {
  std::uint16_t segment;
  std::uint16_t offset;
};

inline constexpr std::size_t kStopLineCapacity = 40;

// Pure: formats "Runtime error CCC at SSSS:OOOO.\r\n" into `out` and returns
// its length. Codes above 999 do not occur; they are written modulo 1000.
std::size_t FormatStopLine(int code, StopSite site, char (&out)[kStopLineCapacity]);

}  // namespace voskel
