// What the target system allows, where the code above the platform must
// fit it: how much of a file one read brings in at most (the text line
// reader holds one such block), and the form of names. The DOS program has
// a single 64 KiB segment for its code, data and stack, and DOS names have
// at most eight characters, a dot and three more.
#pragma once

#include <cstddef>

namespace voskel {

#if defined(VOSKEL_TARGET_DOS)
// DOS reads its disks a sector at a time; a larger block only takes room
// from the segment.
inline constexpr std::size_t kReadBlockSize = 1024;
inline constexpr bool kShortNamesOnly = true;
// What is kept of a run's output, for its line among several directories:
// DOS starts no run of its own.
inline constexpr std::size_t kChildOutputSize = 128;
inline constexpr bool kStartsRunsOfItsOwn = false;
// Whether a run may work in another user's directory with rights of its own
// (root's, on Linux), and so must be bounded against that user.
inline constexpr bool kRunsInOthersDirectories = false;
#else
inline constexpr std::size_t kReadBlockSize = 128 * 1024;
inline constexpr bool kShortNamesOnly = false;
inline constexpr std::size_t kChildOutputSize = 4096;
inline constexpr bool kStartsRunsOfItsOwn = true;
inline constexpr bool kRunsInOthersDirectories = true;
#endif

}  // namespace voskel
