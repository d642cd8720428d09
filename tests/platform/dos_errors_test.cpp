// The errno mapping gives every value a DOS code, so that no failure can be
// reported as success; which code each fault shows is seen end to end, where
// real and injected faults meet the program.
#include "platform/linux/error_codes.h"

#include <gtest/gtest.h>

namespace voskel {
namespace {

TEST(DosCodeOfFailure, NeverSaysSuccess) {
  for (int e = -5; e < 200; ++e) EXPECT_NE(DosCodeOfFailure(e), 0) << "errno " << e;
  EXPECT_NE(DosCodeOfFailure(1 << 20), 0);
}

}  // namespace
}  // namespace voskel
