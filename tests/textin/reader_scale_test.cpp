// Long lines and long runs of blanks are passed over block by block: the
// reader's memory stays one block, however far it has to go.
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "temp_files.h"
#include "textin/text_line_reader.h"

namespace voskel {
namespace {

// At 64 MiB this is eight times the 8 MiB of growth that TearDown allows, so keeping the input in
// memory cannot pass unnoticed.
constexpr std::size_t kBig = 64u << 20;

// Linux gives ru_maxrss in kilobytes, as a high-water mark that never falls; the difference of two
// calls therefore shows growth even if the memory has since been released.
long PeakKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

class ReaderScale : public ::testing::Test {
 protected:
  void TearDown() override {
    if (reader_->file.os >= 0) {
      EXPECT_EQ(CloseTextLineReader(*reader_), 0);
    }
    std::filesystem::remove(path_);
    // A reader that held the file, or a good part of it, would show here.
    EXPECT_LT(PeakKilobytes() - peakBefore_, 8 * 1024);
  }

  void Open(std::string_view pattern, std::size_t size, std::string_view tail) {
    path_ = testing::WriteRepeatedFixture(pattern, size, tail);
    // Taken after the fixture is written and before the reader opens it, so that only the reader's
    // work counts as growth.
    peakBefore_ = PeakKilobytes();
    ASSERT_EQ(OpenTextLineReader(*reader_, path_.c_str()), 0);
  }

  std::string Text() {
    const ShortText t = ReadText(*reader_, 255);
    return std::string(reinterpret_cast<const char*>(t.chars), t.length);
  }

  std::unique_ptr<TextLineReader> reader_ = std::make_unique<TextLineReader>();
  std::string path_;
  long peakBefore_ = 0;
};

TEST_F(ReaderScale, LongLineWithoutCr) {
  Open("0123456789abcdef", kBig, "\r\nend\r\n");
  EXPECT_EQ(Text().size(), 255u);
  SkipLine(*reader_);
  EXPECT_EQ(Text(), "end");
  EXPECT_EQ(reader_->error, 0);
}

// Byte 26 ends the data as well as the line: SkipLine cannot get past it to "hidden", and later
// reads give an empty text and 0 without an error.
TEST_F(ReaderScale, LongLineEndedByByte26) {
  Open("x", kBig, "\x1a\r\nhidden\r\n");
  SkipLine(*reader_);
  EXPECT_EQ(Text(), "");
  EXPECT_EQ(ReadNumber(*reader_), 0);
  EXPECT_EQ(reader_->error, 0);
}

// Blanks before a number may span line ends. The number stops at the blank after it, which stays
// unread and so opens the next text.
TEST_F(ReaderScale, LongRunOfBlanksBeforeANumber) {
  Open(" \t\n\x01 \r\n\x1f", kBig, "  -77 z\r\n");
  EXPECT_EQ(ReadNumber(*reader_), -77);
  EXPECT_EQ(Text(), " z");
  EXPECT_EQ(reader_->error, 0);
}

TEST_F(ReaderScale, MillionBlankLinesBeforeANumber) {
  Open("\r\n", 2'000'000, " 7 x\r\nz\r\n");
  EXPECT_EQ(ReadNumber(*reader_), 7);
  SkipLine(*reader_);
  EXPECT_EQ(Text(), "z");
  EXPECT_EQ(reader_->error, 0);
}

// A terabyte of hole, which reads as zeros and takes no disk: passed over
// without being read, both where a line runs on and where a number is due.
class SparseReader : public ::testing::Test {
 protected:
  // Runs after a skipped or failed Open too, when there may be no open file to close.
  void TearDown() override {
    if (reader_->file.os >= 0) {
      EXPECT_EQ(CloseTextLineReader(*reader_), 0);
    }
    std::filesystem::remove(path_);
  }

  void Open(std::string_view head, std::string_view tail) {
    path_ = testing::WriteFixture(head);
    {
      // Opening for both input and output keeps the head, which output alone would truncate. The
      // inner scope closes the stream, so the tail is on disk before the resize.
      std::fstream f(path_, std::ios::in | std::ios::out | std::ios::binary);
      f.seekp(static_cast<std::streamoff>(kHole), std::ios::beg);
      f.write(tail.data(), static_cast<std::streamsize>(tail.size()));
      ASSERT_TRUE(f.good());
    }
    std::error_code error;
    // With an empty tail the write above adds nothing, and this call alone stretches the file to
    // 2^40 bytes.
    std::filesystem::resize_file(path_, kHole + tail.size(), error);
    if (error || std::filesystem::file_size(path_) != kHole + tail.size()) {
      GTEST_SKIP() << "no file of a terabyte here: " << error.message();
    }
    ASSERT_EQ(OpenTextLineReader(*reader_, path_.c_str()), 0);
    // Started last, so the time limits leave out the making of the fixture.
    start_ = std::chrono::steady_clock::now();
  }

  double Seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }

  std::string Text() {
    const ShortText t = ReadText(*reader_, 255);
    return std::string(reinterpret_cast<const char*>(t.chars), t.length);
  }

  static constexpr std::uint64_t kHole = 1ull << 40;
  std::unique_ptr<TextLineReader> reader_ = std::make_unique<TextLineReader>();
  std::string path_;
  std::chrono::steady_clock::time_point start_;
};

TEST_F(SparseReader, LineRunningIntoAHole) {
  Open("first", "\r\nnext\r\n");
  // A skip or failed assertion inside Open returns from Open only, so each test must leave by
  // itself before it uses the reader.
  if (IsSkipped() || HasFatalFailure()) return;
  // Zeros are ordinary text within a line: 5 letters and 250 zeros fill the 255 asked for.
  EXPECT_EQ(Text(), "first" + std::string(250, '\0'));
  SkipLine(*reader_);
  EXPECT_EQ(Text(), "next");
  EXPECT_EQ(reader_->error, 0);
  // Reading a terabyte of zeros would take minutes.
  EXPECT_LT(Seconds(), 5.0);
}

// Here the zeros count as blanks, so ReadNumber crosses the hole to reach 42.
TEST_F(SparseReader, HoleWhereANumberIsDue) {
  Open("\r\n", " 42 x\r\n");
  if (IsSkipped() || HasFatalFailure()) return;
  SkipLine(*reader_);
  EXPECT_EQ(ReadNumber(*reader_), 42);
  EXPECT_EQ(Text(), " x");
  EXPECT_EQ(reader_->error, 0);
  EXPECT_LT(Seconds(), 5.0);
}

// No number follows the hole, so ReadNumber reaches the end of the file and gives 0; further reads
// there are no error either.
TEST_F(SparseReader, FileThatEndsInAHole) {
  Open("a\r\n", "");
  if (IsSkipped() || HasFatalFailure()) return;
  EXPECT_EQ(Text(), "a");
  SkipLine(*reader_);
  EXPECT_EQ(ReadNumber(*reader_), 0);
  SkipLine(*reader_);
  EXPECT_EQ(Text(), "");
  EXPECT_EQ(reader_->error, 0);
  EXPECT_LT(Seconds(), 5.0);
}

}  // namespace
}  // namespace voskel
