// The reader over real files. Every test runs once for each block size: a
// block of one byte puts a block end between every two bytes, the odd sizes
// put them at every alignment, and the last is what the program uses.
#include "textin/text_line_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "number_cases.h"
#include "dosrules/dos_errors.h"
#include "temp_files.h"

namespace voskel {
namespace {

using testing::WriteFixture;
using namespace std::string_literals;

class Reader : public ::testing::TestWithParam<std::size_t> {
 protected:
  void TearDown() override { CloseIfOpen(); }

  std::size_t BlockSize() const { return GetParam(); }

  void Open(const std::string& bytes) {
    CloseIfOpen();
    const std::string path = WriteFixture(bytes);
    ASSERT_EQ(OpenTextLineReader(*reader_, path.c_str(), BlockSize()), 0);
  }

  std::string Text(int maxLength = 255) {
    const ShortText t = ReadText(*reader_, maxLength);
    return std::string(reinterpret_cast<const char*>(t.chars), t.length);
  }
  // ReadText's result made right where 0xAA bytes were, so that any byte of
  // it the reader leaves unset shows.
  const ShortText& TextOverPoison(int maxLength) {
    std::memset(slot_, 0xAA, sizeof slot_);
    return *new (slot_) ShortText(ReadText(*reader_, maxLength));
  }
  std::int32_t Number() { return ReadNumber(*reader_); }
  void Skip() { SkipLine(*reader_); }
  int Error() const { return reader_->error; }
  std::uint32_t BadLine() const { return reader_->badTokenLine; }

  // Block ends to put a byte right before, at and after: every alignment of a
  // small block, and the first block end of the large one.
  std::vector<std::size_t> Offsets() const {
    std::vector<std::size_t> offsets;
    if (BlockSize() <= 16) {
      for (std::size_t k = 0; k <= 3 * BlockSize() + 1; ++k) offsets.push_back(k);
    } else {
      offsets = {0, 1, BlockSize() - 2, BlockSize() - 1, BlockSize()};
    }
    return offsets;
  }

 private:
  void CloseIfOpen() {
    if (reader_->file.os >= 0) {
      EXPECT_EQ(CloseTextLineReader(*reader_), 0);
    }
  }

  // One block is large; it does not belong on the test's stack.
  std::unique_ptr<TextLineReader> reader_ = std::make_unique<TextLineReader>();
  alignas(ShortText) unsigned char slot_[sizeof(ShortText)];
};

// The record stores texts as they come from the reader, so every byte after a
// text's length must be zero.
void ExpectTextWithZeroTail(const ShortText& t, const std::string& expected) {
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(t.chars), t.length), expected);
  std::size_t unset = 0;
  std::size_t first = 0;
  for (std::size_t i = t.length; i < sizeof t.chars; ++i) {
    if (t.chars[i] != 0 && unset++ == 0) first = i;
  }
  EXPECT_EQ(unset, 0u) << "bytes after the length that are not zero, the first at " << first;
}

INSTANTIATE_TEST_SUITE_P(BlockSizes, Reader, ::testing::Values(1, 2, 3, 7, kMaxBlockSize),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                           return "Block" + std::to_string(info.param);
                         });

// --- Numbers

TEST_P(Reader, NumberTokensWithBlanksAroundThem) {
  struct Surround {
    std::string before, after;
  };
  const Surround surrounds[] = {
      {"", ""},
      {" ", " \r\n"},
      {"\t \t", "\t\r\nnext\r\n"},
      {"\r\n\r\n  ", "\0\x1a" "99"s},
      {"\0\x01\n"s, "\n\x1a"},
      // Long enough for the scan over blanks to take 16 bytes at a time, with
      // the token's bytes, high ones too, inside such a stretch.
      {" \t\r\n\x01\x1f\0 \r\n\t\t   \x02\x19\x1b\x7\x10 "s, std::string(20, ' ') + "\r\n"},
  };
  for (const testing::NumberCase& c : testing::NumberCases()) {
    for (const Surround& s : surrounds) {
      SCOPED_TRACE("token \"" + c.token + "\" after \"" + s.before + "\"");
      Open(s.before + c.token + s.after);
      EXPECT_EQ(Number(), c.value);
      EXPECT_EQ(Error(), c.valid ? 0 : kDosInvalidNumber);
      if (!c.valid) continue;
      // The token ends at the first blank, which stays for the next operation.
      const std::string rest = s.after.substr(0, s.after.find_first_of(std::string("\r\x1a", 2)));
      EXPECT_EQ(Text(), rest);
    }
  }
}

TEST_P(Reader, TokenEndsAtEveryByteUpTo32) {
  for (int b = 0; b <= 32; ++b) {
    SCOPED_TRACE(b);
    const char end = static_cast<char>(b);
    Open(std::string("42") + end + "x\r\n");
    EXPECT_EQ(Number(), 42);
    EXPECT_EQ(Error(), 0);
    if (b == kCr) {
      EXPECT_EQ(Text(), "");
    } else if (b == kEndOfDataByte) {
      EXPECT_EQ(Text(), "");
      EXPECT_EQ(Number(), 0);
    } else {
      EXPECT_EQ(Text(), std::string(1, end) + "x");
    }
    EXPECT_EQ(Error(), 0);
  }
}

TEST_P(Reader, TokenIsCutAfter32BytesAndTheRestStaysForSkipLine) {
  struct Case {
    std::string line;
    std::int32_t value;
    std::string rest;
  };
  const Case cases[] = {
      // 40 zeros and a 7: the token is the first 32 zeros.
      {std::string(" ").append(40, '0').append("7 "), 0, "000000007 "},
      {"+0000000000000000000000000000042x", 42, "x"},
      {"-$00000000000000000000007FFFFFFF9", -2147483647, "9"},
  };
  for (const Case& c : cases) {
    for (const std::size_t k : Offsets()) {
      SCOPED_TRACE(c.line + " at offset " + std::to_string(k));
      Open(std::string(k, ' ') + c.line + "\r\n-5\r\n");
      EXPECT_EQ(Number(), c.value);
      EXPECT_EQ(Error(), 0);
      EXPECT_EQ(Text(), c.rest);
      Skip();
      EXPECT_EQ(Number(), -5);
      EXPECT_EQ(Error(), 0);
    }
  }
}

TEST_P(Reader, NumberLeavesTheBlankAndTheRestOfItsLine) {
  Open("4 2\r\n9\r\n");
  EXPECT_EQ(Number(), 4);
  EXPECT_EQ(Error(), 0);
  EXPECT_EQ(Text(), " 2");
  Skip();
  EXPECT_EQ(Number(), 9);
  EXPECT_EQ(Error(), 0);
}

TEST_P(Reader, NumberCrossesBlankAndEmptyLines) {
  Open("\r\n\r\n 7 x\r\nnext\r\n");
  EXPECT_EQ(Number(), 7);
  Skip();  // over " x" and its line end, not over "next"
  EXPECT_EQ(Text(), "next");
  EXPECT_EQ(Error(), 0);

  Open("\r\n\t\r\n\n\x01\x1f\0 \r \r\n-3\r\n"s);
  EXPECT_EQ(Number(), -3);
  EXPECT_EQ(Error(), 0);
}

TEST_P(Reader, BlanksCrossBlockEnds) {
  for (const std::size_t k : Offsets()) {
    SCOPED_TRACE(k);
    std::string blanks;
    for (std::size_t i = 0; i < k; ++i) blanks += " \t\r\n\x01"[i % 5];
    Open(blanks + "\r\n123\r\n");
    EXPECT_EQ(Number(), 123);
    EXPECT_EQ(Error(), 0);
  }
}

// The line a bad number stands on is counted as the blanks before it are
// passed: CR LF pairs, lone CRs and lone LFs (which end no line), a run of
// blank lines long enough for the wide scans' counts to wrap many times.
TEST_P(Reader, BadNumberTellsItsLineAfterBlanksAndSkippedLines) {
  std::string bytes = "first\r\n5\r\n \n\r\n\r";  // four CRs after line 1
  for (int i = 0; i < 9000; ++i) bytes += i % 3 ? "\r\n" : " \t\r";
  bytes += "  12a\r\n";
  Open(bytes);
  EXPECT_EQ(Text(), "first");
  Skip();
  EXPECT_EQ(Number(), 5);
  EXPECT_EQ(Number(), 0);
  EXPECT_EQ(Error(), kDosInvalidNumber);
  EXPECT_EQ(BadLine(), 1u + 4u + 9000u);
}

// --- Lines

TEST_P(Reader, LfAloneIsAnOrdinaryByte) {
  Open("ab\ncd\r\nef\r\n");
  EXPECT_EQ(Text(), "ab\ncd");
  Skip();
  EXPECT_EQ(Text(), "ef");

  // SkipLine does not stop at a lone LF either.
  Open("5\n6\r\n7");
  EXPECT_EQ(Number(), 5);
  Skip();
  EXPECT_EQ(Number(), 7);
  EXPECT_EQ(Error(), 0);
}

TEST_P(Reader, CrCrLfIsTwoLineEndsAndOnlyOneLfBelongsToACr) {
  for (const std::size_t k : Offsets()) {
    SCOPED_TRACE(k);
    const std::string first(k, 'a');
    Open(first + "\r\r\nb\r\n\nc\r\n");
    if (k <= 255) {
      EXPECT_EQ(Text(), first);
    }
    Skip();  // stops right after the first CR
    EXPECT_EQ(Text(), "");
    Skip();  // over the CR and its LF
    EXPECT_EQ(Text(), "b");
    Skip();  // over CR LF, leaving the second LF as the next line's first byte
    EXPECT_EQ(Text(), "\nc");
    EXPECT_EQ(Error(), 0);
  }
}

TEST_P(Reader, CrAndItsLfAcrossABlockEnd) {
  for (const std::size_t k : Offsets()) {
    SCOPED_TRACE(k);
    Open(std::string(k, 'x') + "\r\ny\r\n");
    Skip();
    EXPECT_EQ(Text(), "y");
    EXPECT_EQ(Error(), 0);
  }
}

TEST_P(Reader, TextKeepsEveryByteButCrUnchanged) {
  const std::string line = "  \tx\0y \n\x01\x7f\x80\xff\t "s;
  Open(line + "\r\nz");
  EXPECT_EQ(Text(), line);
  Skip();
  EXPECT_EQ(Text(), "z");
  EXPECT_EQ(Error(), 0);
}

TEST_P(Reader, TextStopsAtItsMaximumAndLeavesTheRest) {
  std::string line;
  for (int i = 0; i < 300; ++i) line += static_cast<char>(i % 7 == 0 ? ' ' : 'a' + i % 26);

  // A 300-byte line read as 255: the rest is passed over by SkipLine.
  Open(line + "\r\nnext\r\n");
  EXPECT_EQ(Text(255), line.substr(0, 255));
  Skip();
  EXPECT_EQ(Text(), "next");

  // The position rests on the first byte not taken.
  Open(line + "\r\nnext\r\n");
  EXPECT_EQ(Text(255), line.substr(0, 255));
  EXPECT_EQ(Text(255), line.substr(255));
  EXPECT_EQ(Text(255), "");

  Open(line + "\r\n");
  EXPECT_EQ(Text(10), line.substr(0, 10));
  EXPECT_EQ(Text(1), line.substr(10, 1));
  EXPECT_EQ(Text(0), "");
  EXPECT_EQ(Text(3), line.substr(11, 3));

  // A text never exceeds what a ShortText holds, whatever is asked.
  Open(line + "\r\n");
  EXPECT_EQ(Text(1000), line.substr(0, 255));
  EXPECT_EQ(Text(-1), "");

  // A line of exactly the maximum leaves the position on its CR.
  Open(line.substr(0, 255) + "\r\nnext\r\n");
  EXPECT_EQ(Text(255), line.substr(0, 255));
  EXPECT_EQ(Text(255), "");
  Skip();
  EXPECT_EQ(Text(), "next");
  EXPECT_EQ(Error(), 0);
}

TEST_P(Reader, EveryTextHasZerosAfterItsLength) {
  // Long texts before short ones, so that bytes left from an earlier text would show too.
  const std::string longLine(300, 'L');
  const std::string middle(200, 'm');
  Open(longLine + "\r\nshort\r\n" + middle + "\r\n\r\nx\x1a" "after\r\n");
  ExpectTextWithZeroTail(TextOverPoison(255), longLine.substr(0, 255));
  Skip();
  ExpectTextWithZeroTail(TextOverPoison(255), "short");
  Skip();
  ExpectTextWithZeroTail(TextOverPoison(10), middle.substr(0, 10));
  ExpectTextWithZeroTail(TextOverPoison(1000), middle.substr(10));
  Skip();
  ExpectTextWithZeroTail(TextOverPoison(255), "");  // an empty line
  Skip();
  ExpectTextWithZeroTail(TextOverPoison(-1), "");
  ExpectTextWithZeroTail(TextOverPoison(0), "");
  ExpectTextWithZeroTail(TextOverPoison(255), "x");
  ExpectTextWithZeroTail(TextOverPoison(255), "");  // after the end of the data
  EXPECT_EQ(Error(), 0);
}

// --- The end of the data

TEST_P(Reader, NoDataGivesEmptyTextsAndZerosAsOftenAsAsked) {
  const std::string files[] = {"", "\x1a", "\x1a" "42\r\nabc\r\n", " \r\n\t\r\n"};
  for (const std::string& bytes : files) {
    SCOPED_TRACE(bytes);
    Open(bytes);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(Number(), 0);
      EXPECT_EQ(Error(), 0);
      Skip();
      EXPECT_EQ(Error(), 0);
      EXPECT_EQ(Text(), "");
      EXPECT_EQ(Error(), 0);
    }
  }
}

TEST_P(Reader, Byte26PartWayEndsTheData) {
  Open("1\r\nab\x1a" "cd\r\n3\r\n");
  EXPECT_EQ(Number(), 1);
  Skip();
  EXPECT_EQ(Text(), "ab");
  EXPECT_EQ(Text(), "");
  Skip();
  EXPECT_EQ(Text(), "");
  EXPECT_EQ(Number(), 0);
  EXPECT_EQ(Error(), 0);

  // In the blanks before a number, and right after a line end.
  Open("  \r\n\x1a 5\r\n");
  EXPECT_EQ(Number(), 0);
  EXPECT_EQ(Error(), 0);
  Open("x\r\x1a\ny\r\n");
  Skip();
  EXPECT_EQ(Text(), "");
  Skip();
  EXPECT_EQ(Text(), "");
  EXPECT_EQ(Error(), 0);
}

TEST_P(Reader, Byte26AtEveryBlockAlignment) {
  for (const std::size_t k : Offsets()) {
    SCOPED_TRACE(k);
    Open(std::string(k, ' ') + "\x1a" "7\r\n8\r\n");
    EXPECT_EQ(Number(), 0);
    Skip();
    EXPECT_EQ(Number(), 0);
    EXPECT_EQ(Error(), 0);
  }
}

// The scan over blanks finds the end of the data on its way: a byte 26 at
// every place of the wide steps it takes, with blanks on both sides.
TEST_P(Reader, Byte26FarIntoBlanksEndsTheData) {
  for (std::size_t k = 0; k <= 2 * 128 + 8; ++k) {
    SCOPED_TRACE(k);
    std::string blanks;
    for (std::size_t i = 0; i < k; ++i) blanks += " \t\r\n\x01"[i % 5];
    Open(blanks + "\x1a  \t 7\r\n8\r\n");
    EXPECT_EQ(Number(), 0);
    EXPECT_EQ(Text(), "");
    Skip();
    EXPECT_EQ(Number(), 0);
    EXPECT_EQ(Error(), 0);
  }
}

TEST_P(Reader, LastLineWithoutLineEnd) {
  Open("abc");
  EXPECT_EQ(Text(), "abc");
  Skip();
  EXPECT_EQ(Text(), "");
  Open("x\r");
  Skip();
  EXPECT_EQ(Text(), "");
  EXPECT_EQ(Number(), 0);
  EXPECT_EQ(Error(), 0);
}

// --- Failures

// Reading a directory fails on the first read: a real read failure.
TEST_P(Reader, FailedReadGivesTheSystemsCode) {
  for (int op = 0; op < 3; ++op) {
    SCOPED_TRACE(op);
    const auto owner = std::make_unique<TextLineReader>();
    TextLineReader& r = *owner;
    ASSERT_EQ(OpenTextLineReader(r, testing::ScratchDir().c_str(), BlockSize()), 0);
    if (op == 0) {
      EXPECT_EQ(ReadText(r, 255).length, 0);
    }
    if (op == 1) {
      EXPECT_EQ(ReadNumber(r), 0);
    }
    if (op == 2) SkipLine(r);
    EXPECT_EQ(r.error, kDosAccessDenied);  // EISDIR
    EXPECT_EQ(CloseTextLineReader(r), 0);
  }
}

TEST(ReaderOpen, FailureGivesTheSystemsCode) {
  auto reader = std::make_unique<TextLineReader>();
  const std::string missing = testing::ScratchDir() + "/no-such-file";
  EXPECT_EQ(OpenTextLineReader(*reader, missing.c_str()), kDosFileNotFound);
  const std::string throughFile = WriteFixture("x") + "/x";
  EXPECT_EQ(OpenTextLineReader(*reader, throughFile.c_str()), kDosPathNotFound);
}

}  // namespace
}  // namespace voskel
