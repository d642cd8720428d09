// The byte classes behind every scan of the reader, checked over all 256 byte
// values against the rule written out as lists of codes.
#include <gtest/gtest.h>

#include <bitset>

#include "textin/text_line_reader.h"

namespace voskel {
namespace {

// The scans use the predicates in constant expressions too.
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
