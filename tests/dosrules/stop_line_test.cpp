// The form of the fatal stop line: three decimal digits, two groups of four
// upper-case hex digits, a full stop and CR LF.
#include "dosrules/stop_line.h"

#include <gtest/gtest.h>

#include <string>

namespace voskel {
namespace {

std::string Line(int code, StopSite site) {
  char buffer[kStopLineCapacity];
  const std::size_t n = FormatStopLine(code, site, buffer);
  return std::string(buffer, n);
}

TEST(FormatStopLine, WritesCodeAndLocationInFixedWidths) {
  struct Case {
    int code;
    StopSite site;
    const char* line;
  };
  const Case cases[] = {
      {5, {0x0002, 0x0012}, "Runtime error 005 at 0002:0012.\r\n"},
      {2, {0x0000, 0x0000}, "Runtime error 002 at 0000:0000.\r\n"},
      {101, {0x0002, 0x0030}, "Runtime error 101 at 0002:0030.\r\n"},
      {106, {0x0003, 0x003F}, "Runtime error 106 at 0003:003F.\r\n"},
      {162, {0xABCD, 0xEF09}, "Runtime error 162 at ABCD:EF09.\r\n"},
      {255, {0xFFFF, 0xFFFF}, "Runtime error 255 at FFFF:FFFF.\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Line(c.code, c.site), c.line);
}

TEST(FormatStopLine, LongestLineFitsTheBuffer) {
  EXPECT_LT(Line(999, {0xFFFF, 0xFFFF}).size(), kStopLineCapacity);
}

}  // namespace
}  // namespace voskel
