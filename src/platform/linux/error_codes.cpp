// The one place where this system's errno values become DOS error codes.
#include "platform/linux/error_codes.h"

#include <cerrno>

#include "dosrules/dos_errors.h"

namespace voskel {

int DosCodeOfFailure(int errnoValue) {
  switch (errnoValue) {
    case ENOENT:
      return kDosFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kDosPathNotFound;
    case EMFILE:
    case ENFILE:
      return kDosNoHandleLeft;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EEXIST:
    case EBUSY:
    case ETXTBSY:
      return kDosAccessDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kDosDiskFull;
    case EROFS:
      return kDosWriteProtected;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
      return kDosDriveNotReady;
    default:
      // EIO and everything this table does not know is a general failure.
      return kDosGeneralFailure;
  }
}

}  // namespace voskel
