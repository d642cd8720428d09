// File names compared as DOS compares them.
#pragma once

#include <cstddef>

namespace voskel {

// A name of the run as a directory spells it; the run's names are short.
inline constexpr std::size_t kDosNameCapacity = 16;
struct DosName {
  char text[kDosNameCapacity] = {};
};

// Pure: `name` as a DosName, cut to fit (a name that matches one of the
// run's is exactly as long, so it always fits).
DosName DosNameOf(const char* name);

// Pure: true when `a` and `b` are the same name to DOS: ASCII letters match
// in either case, every other byte only itself.
bool SameDosName(const char* a, const char* b);

}  // namespace voskel
