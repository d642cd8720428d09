// The pure token parser: the whole token is one decimal or "$" hexadecimal
// number, or it is none.
#include <gtest/gtest.h>

#include <string>

#include "number_cases.h"
#include "textin/text_line_reader.h"

namespace voskel {
namespace {

using namespace std::string_literals;

struct Parsed {
  bool valid;
  std::int32_t value;
};

Parsed Parse(const std::string& token) {
  std::int32_t value = 12345;  // must be overwritten either way
  const bool valid = ParseNumberToken(reinterpret_cast<const unsigned char*>(token.data()), token.size(), &value);
  return {valid, value};
}

TEST(ParseNumberToken, GivesTheValueOrRejectsTheToken) {
  for (const testing::NumberCase& c : testing::NumberCases()) {
    SCOPED_TRACE(c.token);
    const Parsed p = Parse(c.token);
    EXPECT_EQ(p.valid, c.valid);
    EXPECT_EQ(p.value, c.value);
  }
}

TEST(ParseNumberToken, RejectsTheEmptyToken) {
  const Parsed p = Parse("");
  EXPECT_FALSE(p.valid);
  EXPECT_EQ(p.value, 0);
}

// The parser itself takes a token of any length; only the reader cuts tokens
// at 32 bytes. Leading zeros never count against the range.
TEST(ParseNumberToken, TakesLeadingZerosWithoutLimit) {
  const std::string zeros(100, '0');
  struct Case {
    std::string token;
    bool valid;
    std::int32_t value;
  };
  const Case cases[] = {
      {zeros + "7", true, 7},
      {"-" + zeros + "2147483648", true, INT32_MIN},
      {zeros + "2147483648", false, 0},
      {"$" + zeros + "FFFFFFFF", true, -1},
      {"$" + zeros + "100000000", false, 0},
      {zeros + "1" + zeros, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token);
    const Parsed p = Parse(c.token);
    EXPECT_EQ(p.valid, c.valid);
    EXPECT_EQ(p.value, c.value);
  }
}

// A byte of value 0 inside the token is a byte like any other, not its end.
TEST(ParseNumberToken, ReadsTheWholeLengthPastNulBytes) {
  EXPECT_FALSE(Parse("4\0" "2"s).valid);
  EXPECT_FALSE(Parse("$1\0"s).valid);
}

}  // namespace
}  // namespace voskel
