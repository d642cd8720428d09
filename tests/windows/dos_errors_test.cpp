// The mapping of Windows errors onto DOS codes: none says success, and the
// device errors keep their numbers above 150.
#include <windows.h>

#include <gtest/gtest.h>

#include "platform/windows/error_codes.h"

namespace voskel {
namespace {

// Every error, known or not, gets a DOS code: no failure is reported as
// success, not even ERROR_SUCCESS left over from an earlier call.
TEST(DosCodeOfFailure, NeverSaysSuccess) {
  for (unsigned long error = 0; error < 16000; ++error) {
    EXPECT_NE(DosCodeOfFailure(error), 0) << "error " << error;
  }
  EXPECT_NE(DosCodeOfFailure(0xFFFFFFFFul), 0);
}

// ERROR_WRITE_PROTECT is the device's error 0, ERROR_NOT_READY 2 and
// ERROR_GEN_FAILURE 12; each lands at 150 plus its number.
TEST(DosCodeOfFailure, DeviceErrorsLandAbove150) {
  for (unsigned long error = ERROR_WRITE_PROTECT; error <= ERROR_GEN_FAILURE; ++error) {
    EXPECT_EQ(DosCodeOfFailure(error), static_cast<int>(150 + error - 19)) << "error " << error;
  }
  EXPECT_EQ(DosCodeOfFailure(ERROR_WRITE_PROTECT), 150);
  EXPECT_EQ(DosCodeOfFailure(ERROR_NOT_READY), 152);
  EXPECT_EQ(DosCodeOfFailure(ERROR_GEN_FAILURE), 162);
}

}  // namespace
}  // namespace voskel
