// How a failed DOS call becomes the code the run reports.
#pragma once

#include <cstdint>

namespace voskel {

// Pure: the code for a call that DOS failed with `ax`, when the critical
// error handler kept `critical` (the device's error number + 1, or 0 for
// none). DOS's own codes stand as they are; a critical error answered Fail
// is 150 plus the device's number.
int DosCodeOfFailure(std::uint16_t ax, std::uint16_t critical);

}  // namespace voskel
