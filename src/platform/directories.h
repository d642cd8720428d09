// The directories named on the command line: entering one, and a run of the
// program of its own for each of several.
#pragma once

#include <cstddef>

#include "platform/system_limits.h"

namespace voskel {

// Makes `path` the current directory. Returns the DOS error code, or 0; a
// name that is missing or no directory gives 3, as DOS's CHDIR does.
int OsChangeDirectory(const char* path);

// True when `path` names something that is there and is no directory: a
// file named where a directory was wanted.
bool OsNamesFile(const char* path);

// The current directory's full name, with its terminator, into `out`;
// false when it does not fit or the system cannot tell.
bool OsCurrentDirectory(char* out, std::size_t capacity);

inline constexpr std::size_t kChildTextCapacity = kChildOutputSize;

// What one run of the program in a process of its own gave: its status and
// the first bytes of its standard output and standard error.
struct ChildRun {
  int status = 0;
  bool interrupted = false;  // a keyboard interrupt came while it ran
  char out[kChildTextCapacity] = {};
  std::size_t outLength = 0;
  char err[kChildTextCapacity] = {};
  std::size_t errLength = 0;
};

// Runs this very program with `args` (args[0] is the first argument, not the
// program; the list ends with nullptr) in a process of its own, with no
// terminal and no console, input from nowhere, and waits for it. A keyboard
// interrupt meanwhile is passed on to it where the system can, and noted.
// Returns the DOS error code of a failure to start it, or 0.
int OsRunOwnProgram(const char* const* args, ChildRun* run);

}  // namespace voskel
