// One run of a sweep on Linux as a process of its own (run_process.cpp):
// its start, its three pipes read without waiting, its signals through a
// pidfd, its collection. When each of these happens is the sweep's to say
// (own_runs.cpp).
#pragma once

#include <sys/types.h>

#include "platform/directories.h"

namespace voskel::linux_run {

// A run as the sweep keeps it, from before its start to its report.
struct Slot {
  int index = -1;
  pid_t pid = -1;
  int pidfd = -1;
  int out = -1;
  int err = -1;
  int channel = -1;
  long long deadline = 0;  // when it is killed
  long long graceEnd = 0;  // when a killed run is left, 0 before its kill
  bool started = false;
  bool exited = false;
  bool hasKeeper = false;
  uid_t keeper = 0;
  ChildRun run;
};

// Starts the run of `directory`, this program again with the arguments
// `lead`: output, error and its channel into three pipes that the sweep
// reads without waiting, nothing else of the sweep's. 0, or the DOS code of
// the failure to start it.
int Start(const char* const* lead, const char* directory, const char* channelOption, Slot& slot);

void Signal(const Slot& slot, int signo);

// SIGKILL, once, and the grace after it begins.
void Kill(Slot& slot, long long now);

// Collects a run that ended or stopped, without waiting; a stopped run is killed.
void LookAt(Slot& slot, long long now);

// It ended, and each of its pipes is at its end.
bool Over(const Slot& slot);

// Whatever the run's pipe `fd` (any of them, when -1) holds now.
void TakeFrom(Slot& slot, int fd);

// A run that is over, or given up: its descriptors are closed; one that
// could not be ended keeps its pid, and is no child the sweep waits for.
void Finish(Slot& slot, bool interrupted);

}  // namespace voskel::linux_run
