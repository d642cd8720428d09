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

// Pure: how many names SameDosName takes for `name`: two for each of its
// letters A to Z, so 512 for "voskel.cfg".
unsigned DosSpellingCount(const char* name);

// One name to look for in a directory, and what was found of it: the
// entries whose names match `name` as DOS matches them (SameDosName),
// `count` of them, the first spelled in `found`.
struct DosNameSearch {
  const char* name = nullptr;
  DosName found;
  int count = 0;
};

// Pure: each of the `n` searches back to nothing found.
void ClearDosNameSearches(DosNameSearch* searches, int n);

// Pure: counts the directory entry `entry` for each of the `n` searches whose
// name it is to DOS; the first entry counted for a search is its `found`.
void CountDosNameEntry(DosNameSearch* searches, int n, const char* entry);

// Pure: spelling `k` of `name`, for k below DosSpellingCount(name): bit i of
// `k` set puts the i-th letter in upper case, clear in lower case; every
// other byte stays as it is. Each k gives another spelling.
DosName DosSpelling(const char* name, unsigned k);

}  // namespace voskel
