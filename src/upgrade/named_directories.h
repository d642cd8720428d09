// The directories named on the command line: one is entered and upgraded as
// the current one would be; several each get a run of their own, a line of
// words each and a summary.
#pragma once

#include "upgrade/command_line.h"

namespace voskel {

// Enters `directory` for the run, or stops the run at its location.
void EnterNamedDirectory(const char* directory);

// Runs the upgrade (or the check) in each directory of `line`, in turn, each
// in a process of its own, so that a stop there ends that run alone. Ends
// the process: 0 when no directory failed, otherwise the status of the first
// that failed; 255 when an interrupt ended a run.
[[noreturn]] void RunEachDirectory(const CommandLine& line);

}  // namespace voskel
