// Error codes as the product reports them: the DOS numbering. Each system's
// code maps its own errors onto it, in one pure function of its own.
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

}  // namespace voskel
