// What Linux allows, where the code above the platform must fit it
// (system_limits.h asks; this folder answers).
#pragma once

#include <cstddef>

namespace voskel {

inline constexpr std::size_t kReadBlockAlignment = 64;
inline constexpr std::size_t kReadBlockSize = 128 * 1024;
inline constexpr bool kShortNamesOnly = false;
inline constexpr std::size_t kChildOutputSize = 4096;
inline constexpr bool kOneDirectoryARun = false;
inline constexpr bool kFilesSharedByUsers = true;
inline constexpr bool kRunsInOthersDirectories = true;

}  // namespace voskel
