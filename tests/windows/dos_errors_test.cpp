// The Windows errors a file operation can meet, and the DOS code each becomes.
#include <windows.h>

#include <gtest/gtest.h>

#include "platform/windows/win_errors.h"

namespace voskel {
namespace {

struct Mapping {
  unsigned long error;
  int code;
};

constexpr Mapping kMappings[] = {
    {ERROR_FILE_NOT_FOUND, 2},       {ERROR_PATH_NOT_FOUND, 3},     {ERROR_INVALID_NAME, 3},
    {ERROR_FILENAME_EXCED_RANGE, 3}, {ERROR_DIRECTORY, 3},          {ERROR_TOO_MANY_OPEN_FILES, 4},
    {ERROR_ACCESS_DENIED, 5},        {ERROR_SHARING_VIOLATION, 5},  {ERROR_LOCK_VIOLATION, 5},
    {ERROR_FILE_EXISTS, 5},          {ERROR_ALREADY_EXISTS, 5},     {ERROR_DELETE_PENDING, 5},
    {ERROR_DISK_FULL, 101},          {ERROR_HANDLE_DISK_FULL, 101}, {1295 /* disk quota */, 101},
    {ERROR_FILE_TOO_LARGE, 101},     {ERROR_NO_MEDIA_IN_DRIVE, 152}, {ERROR_DEV_NOT_EXIST, 152},
    {ERROR_IO_DEVICE, 162},          {ERROR_INVALID_HANDLE, 162},   {ERROR_NOT_ENOUGH_MEMORY, 162},
    {ERROR_INVALID_PARAMETER, 162},  {ERROR_SUCCESS, 162},          {0xFFFFFFFFul, 162},
    {ERROR_NO_MORE_FILES, 162},      {ERROR_NOT_SAME_DEVICE, 162},
};

TEST(DosCodeFromWindowsError, MapsEachKnownValueAndGeneralFailureOtherwise) {
  for (const Mapping& m : kMappings) {
    EXPECT_EQ(DosCodeFromWindowsError(m.error), m.code) << "error " << m.error;
  }
}

// ERROR_WRITE_PROTECT is the device's error 0, ERROR_NOT_READY 2 and
// ERROR_GEN_FAILURE 12; each lands at 150 plus its number.
TEST(DosCodeFromWindowsError, DeviceErrorsLandAbove150) {
  for (unsigned long error = ERROR_WRITE_PROTECT; error <= ERROR_GEN_FAILURE; ++error) {
    EXPECT_EQ(DosCodeFromWindowsError(error), static_cast<int>(150 + error - 19)) << "error " << error;
  }
  EXPECT_EQ(DosCodeFromWindowsError(ERROR_WRITE_PROTECT), 150);
  EXPECT_EQ(DosCodeFromWindowsError(ERROR_NOT_READY), 152);
  EXPECT_EQ(DosCodeFromWindowsError(ERROR_GEN_FAILURE), 162);
}

}  // namespace
}  // namespace voskel
