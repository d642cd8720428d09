// The temporary file's states: what each step leaves in the directory, and
// that a discard removes only a temporary file of the run's own making.
#include "upgrade/temp_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace voskel {
namespace {

namespace fs = std::filesystem;

std::string Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Put(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Each case in a scratch directory of its own, made the current one, as
// the run's names are relative to it.
class TempFileStates : public ::testing::Test {
 protected:
  void SetUp() override {
    before_ = fs::current_path();
    // Named for the moment too: other builds may run the same case at once.
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    dir_ = fs::temp_directory_path() / ("voskel-temp-file-" + std::to_string(now));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::current_path(dir_);
  }
  void TearDown() override {
    fs::current_path(before_);
    fs::remove_all(dir_);
  }
  fs::path before_;
  fs::path dir_;
};

TEST_F(TempFileStates, DiscardWhileOpenClosesAndRemovesItOnce) {
  ASSERT_EQ(TempCreate(KeptAttributes{}), 0);
  ASSERT_EQ(TempWrite("abc", 3), 0);
  ASSERT_TRUE(fs::exists(kTempFileName));
  TempDiscard();
  EXPECT_FALSE(fs::exists(kTempFileName));
  // Absent now: a file of that name made since is no longer the run's.
  Put(kTempFileName, "someone else's");
  TempDiscard();
  EXPECT_EQ(Contents(kTempFileName), "someone else's");
}

TEST_F(TempFileStates, DiscardWhenClosedRemovesIt) {
  ASSERT_EQ(TempCreate(KeptAttributes{}), 0);
  ASSERT_EQ(TempWrite("abc", 3), 0);
  ASSERT_EQ(TempFlush(), 0);
  ASSERT_EQ(TempClose(), 0);
  TempDiscard();
  EXPECT_FALSE(fs::exists(kTempFileName));
}

TEST_F(TempFileStates, KeptItIsTheNewFileAndNoDiscardTouchesIt) {
  Put("target", "the old one");
  ASSERT_EQ(TempCreate(KeptAttributes{}), 0);
  ASSERT_EQ(TempWrite("record", 6), 0);
  ASSERT_EQ(TempFlush(), 0);
  char back[8] = {};
  std::size_t got = 0;
  ASSERT_EQ(TempReadBack(back, sizeof back, &got), 0);
  EXPECT_EQ(std::string(back, got), "record");
  ASSERT_EQ(TempClose(), 0);
  ASSERT_EQ(TempKeep("target"), 0);
  EXPECT_FALSE(fs::exists(kTempFileName));
  TempDiscard();
  EXPECT_EQ(Contents("target"), "record");
}

TEST_F(TempFileStates, AFailedCreateLeavesWhatStoodThereAlone) {
  // It is created new, never through a name that is there; a stop that
  // follows must not remove what it did not make.
  Put(kTempFileName, "planted");
  EXPECT_NE(TempCreate(KeptAttributes{}), 0);
  TempDiscard();
  EXPECT_EQ(Contents(kTempFileName), "planted");
}

TEST_F(TempFileStates, ClearStaleRemovesALeftOverFileAndNoneIsNoFailure) {
  EXPECT_EQ(TempClearStale(), 0);
  Put(kTempFileName, "left by a run that was killed");
  EXPECT_EQ(TempClearStale(), 0);
  EXPECT_FALSE(fs::exists(kTempFileName));
}

}  // namespace
}  // namespace voskel
