// The one place where a failed DOS call gets its code.
#include "platform/dos/error_codes.h"

#include "dosrules/dos_errors.h"

namespace voskel {

int DosCodeOfFailure(std::uint16_t ax, std::uint16_t critical) {
  // The call itself then says only "fail on INT 24h" (83).
  if (critical != 0) {
    const int device = critical - 1;
    return kDosWriteProtected + (device > 31 ? 31 : device);
  }
  return ax != 0 ? ax : kDosGeneralFailure;
}

}  // namespace voskel
