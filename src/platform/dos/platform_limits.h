// What DOS allows, where the code above the platform must fit it
// (system_limits.h asks; this folder answers).
#pragma once

#include <cstddef>

namespace voskel {

// DOS reads its disks a sector at a time; a larger block only takes room
// from the segment.
inline constexpr std::size_t kReadBlockAlignment = 1;
inline constexpr std::size_t kReadBlockSize = 1024;
// DOS names have at most eight characters, a dot and three more.
inline constexpr bool kShortNamesOnly = true;
// What is kept of a run's output, for its line among several directories:
// DOS starts no run of its own.
inline constexpr std::size_t kChildOutputSize = 128;
// DOS runs one program at a time: a run of its own for each of several
// directories cannot start, and its code stays out of the segment.
inline constexpr bool kOneDirectoryARun = true;
// DOS has no users sharing its files: no owners, modes, links, locks or
// sealed files, so the stops about them never come, and their words stay
// out of the segment.
inline constexpr bool kFilesSharedByUsers = false;
inline constexpr bool kRunsInOthersDirectories = false;

}  // namespace voskel
