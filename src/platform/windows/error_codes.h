// The mapping of this system's error numbers, as GetLastError gives them,
// onto the DOS numbering.
#pragma once

namespace voskel {

// Pure: every value, known or not, gets a code; 0 is never returned.
int DosCodeOfFailure(unsigned long error);

}  // namespace voskel
