// Error codes as the product reports them: the DOS numbering, and the mapping
// of this system's errno values onto it.
#pragma once

namespace voskel {

inline constexpr int kDosFileNotFound = 2;
inline constexpr int kDosPathNotFound = 3;
inline constexpr int kDosNoHandleLeft = 4;
inline constexpr int kDosAccessDenied = 5;
inline constexpr int kDosDiskFull = 101;          // a write stored fewer bytes than asked
inline constexpr int kDosInvalidNumber = 106;
inline constexpr int kDosWriteProtected = 150;
inline constexpr int kDosDriveNotReady = 152;
inline constexpr int kDosGeneralFailure = 162;

// Pure: every errno value, known or not, gets a code; 0 is never returned.
int DosCodeFromErrno(int errnoValue);

}  // namespace voskel
