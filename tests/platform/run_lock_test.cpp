// The run lock's bound, as the seam promises it: a lock that another holds is
// waited for as long as asked and no longer, and then reported busy with
// nothing taken; once it is free it is taken at once. One second stands for
// the run's own bound, which the upgrade quotes from its constant.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "platform/file_ops.h"

namespace voskel {
namespace {

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(RunLock, AnotherHoldersLockIsWaitedForItsBoundThenTakenOnceFree) {
  // gtest_discover_tests runs each test in a process of its own, so the
  // held directory is this test's.
  char dir[] = "/tmp/voskel-run-lock-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  ASSERT_EQ(chdir(dir), 0);
  // Another open of the directory is another holder to flock.
  const int holder = open(".", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  ASSERT_EQ(OsOpenRunDirectory(), 0);

  bool busy = false;
  EXPECT_EQ(OsLockRunDirectory(0, &busy), 0);
  EXPECT_TRUE(busy) << "a held lock is busy at once when no wait is asked";

  const auto start = std::chrono::steady_clock::now();
  busy = false;
  EXPECT_EQ(OsLockRunDirectory(1, &busy), 0);
  const double waited = SecondsSince(start);
  EXPECT_TRUE(busy);
  EXPECT_GE(waited, 0.9);
  EXPECT_LT(waited, 5.0);
  // The holder still has it: the wait took nothing.
  const int third = open(".", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(third, 0);
  EXPECT_EQ(flock(third, LOCK_EX | LOCK_NB), -1);
  close(third);

  close(holder);
  const auto again = std::chrono::steady_clock::now();
  busy = true;
  EXPECT_EQ(OsLockRunDirectory(1, &busy), 0);
  EXPECT_FALSE(busy);
  EXPECT_LT(SecondsSince(again), 0.5);
  rmdir(dir);
}

}  // namespace
}  // namespace voskel
