// The one place where Windows error numbers become DOS error codes. Windows
// kept the DOS numbers for the errors both know, so the first few pass as
// they are, and the device errors keep their place above 150.
#include "dosrules/dos_errors.h"

#include <windows.h>

#include "platform/windows/error_codes.h"

namespace voskel {

namespace {

// Documented with the system error codes, missing from mingw-w64's headers.
constexpr unsigned long kErrorDiskQuotaExceeded = 1295;

}  // namespace

int DosCodeOfFailure(unsigned long error) {
  // ERROR_WRITE_PROTECT (19) to ERROR_GEN_FAILURE (31): the device's error
  // number, 0 to 12, above 150.
  if (error >= ERROR_WRITE_PROTECT && error <= ERROR_GEN_FAILURE) {
    return kDosWriteProtected + static_cast<int>(error - ERROR_WRITE_PROTECT);
  }
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
      return kDosFileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DIRECTORY:
    case ERROR_CANT_RESOLVE_FILENAME:
      return kDosPathNotFound;
    case ERROR_TOO_MANY_OPEN_FILES:
    case ERROR_NO_MORE_SEARCH_HANDLES:
      return kDosNoHandleLeft;
    case ERROR_ACCESS_DENIED:
    case ERROR_INVALID_ACCESS:
    case ERROR_CURRENT_DIRECTORY:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
    case ERROR_CANNOT_MAKE:
    case ERROR_BUSY:
    case ERROR_DELETE_PENDING:
    case ERROR_USER_MAPPED_FILE:
    case ERROR_PRIVILEGE_NOT_HELD:
    case ERROR_NETWORK_ACCESS_DENIED:
      return kDosAccessDenied;
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL:
    case kErrorDiskQuotaExceeded:
    case ERROR_FILE_TOO_LARGE:
      return kDosDiskFull;
    case ERROR_DEV_NOT_EXIST:
    case ERROR_NO_MEDIA_IN_DRIVE:
    case ERROR_MEDIA_CHANGED:
    case ERROR_UNRECOGNIZED_MEDIA:
      return kDosDriveNotReady;
    default:
      // ERROR_IO_DEVICE and everything this table does not know.
      return kDosGeneralFailure;
  }
}

}  // namespace voskel
