// The reader's byte classes, checked over all 256 byte values against the rule
// written out as lists of codes. The scans do not all go through them: CR and
// byte 26 are found with memchr, and with SSE2 SkipBlanks tests "32 or less"
// for many bytes at once, which is IsBlank only because a block never holds a
// byte 26. IsBlank takes the bytes left over and IsTokenByte each byte of a
// number. So the classes must stay as pinned here: a line end is CR alone,
// the end of the data byte 26 alone, a blank every other byte up to 32.
#include <gtest/gtest.h>

#include <bitset>

#include "textin/text_line_reader.h"

namespace voskel {
namespace {

// The classes are fixed when the program is built.
static_assert(IsBlank(' ') && IsLineEnd('\r') && IsEndOfData(26) && IsTokenByte('$'));

struct ByteClasses {
  std::bitset<256> blank, lineEnd, endOfData, token;
};

// The rule as the file format states it: blanks are the 32 control codes and
// the space, but Ctrl-Z is the end of the data; only CR ends a line; a token
// is made of the printable bytes, DEL and every byte with the top bit set.
ByteClasses Expected() {
  ByteClasses c;
  for (int b = 0x00; b <= 0x1F; ++b) c.blank.set(b);
  c.blank.set(' ');
  c.blank.reset(0x1A);
  c.lineEnd.set(0x0D);
  c.endOfData.set(0x1A);
  for (int b = '!'; b <= '~'; ++b) c.token.set(b);
  c.token.set(0x7F);
  for (int b = 0x80; b <= 0xFF; ++b) c.token.set(b);
  return c;
}

TEST(ByteClasses, EachPredicateMatchesTheRuleForEveryByte) {
  const ByteClasses expected = Expected();
  for (int b = 0; b < 256; ++b) {
    const auto u = static_cast<unsigned char>(b);
    SCOPED_TRACE(b);
    EXPECT_EQ(IsBlank(u), expected.blank[b]);
    EXPECT_EQ(IsLineEnd(u), expected.lineEnd[b]);
    EXPECT_EQ(IsEndOfData(u), expected.endOfData[b]);
    EXPECT_EQ(IsTokenByte(u), expected.token[b]);
  }
}

TEST(ByteClasses, EveryByteIsExactlyOneOfBlankEndOfDataAndTokenByte) {
  int blanks = 0;
  for (int b = 0; b < 256; ++b) {
    const auto u = static_cast<unsigned char>(b);
    SCOPED_TRACE(b);
    EXPECT_EQ(int{IsBlank(u)} + int{IsEndOfData(u)} + int{IsTokenByte(u)}, 1);
    // A line end is passed over like any blank before a number.
    if (IsLineEnd(u)) {
      EXPECT_TRUE(IsBlank(u));
    }
    blanks += IsBlank(u);
  }
  EXPECT_EQ(blanks, 32);
  EXPECT_FALSE(IsLineEnd(kLf));
}

}  // namespace
}  // namespace voskel
