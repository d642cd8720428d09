// The text of the fatal stop line, the same on every system.
#include "dosrules/stop_line.h"

namespace voskel {

namespace {

char* PutDecimal3(char* p, int value) {
  const unsigned v = static_cast<unsigned>(value) % 1000u;
  *p++ = static_cast<char>('0' + v / 100);
  *p++ = static_cast<char>('0' + v / 10 % 10);
  *p++ = static_cast<char>('0' + v % 10);
  return p;
}

char* PutHex4(char* p, std::uint16_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  // The highest digit goes first and leading zeros stay, so 0x1A2 is written as 01A2.
  for (int shift = 12; shift >= 0; shift -= 4) *p++ = kDigits[(value >> shift) & 0xF];
  return p;
}

char* PutText(char* p, const char* text) {
  while (*text != '\0') *p++ = *text++;
  return p;
}

}  // namespace

std::size_t FormatStopLine(int code, StopSite site, char (&out)[kStopLineCapacity]) {
  char* p = out;
  p = PutText(p, "Runtime error ");
  // A negative code is written as 000; cast to unsigned it would give unrelated digits.
  p = PutDecimal3(p, code < 0 ? 0 : code);
  p = PutText(p, " at ");
  p = PutHex4(p, site.segment);
  *p++ = ':';
  p = PutHex4(p, site.offset);
  p = PutText(p, ".\r\n");
  // The length is always 14 + 3 + 4 + 4 + 1 + 4 + 3 = 33, within the capacity of 40. No terminator
  // is written, so the caller needs this length.
  return static_cast<std::size_t>(p - out);
}

}  // namespace voskel
