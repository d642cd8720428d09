// The mapping of this system's errno values onto the DOS numbering.
#pragma once

namespace voskel {

// Pure: every errno value, known or not, gets a code; 0 is never returned.
int DosCodeOfFailure(int errnoValue);

}  // namespace voskel
