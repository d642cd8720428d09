// How the process ends: normally with a status, or through the fatal stop,
// one line on standard output naming the error and the place that detected
// it. Either way a pending keyboard interrupt is acted on first (interrupt.h).
// Written once (process_end.cpp) over each system's primitives
// (process_system.h).
#pragma once

#include <string_view>

#include "dosrules/stop_line.h"
#include "platform/interrupt.h"

namespace voskel {

// Gives the terminal back its own state and ends the process with `status`;
// a pending interrupt ends it with 255 instead.
[[noreturn]] void EndProcess(int status);

// A pending interrupt wins (status 255, no error line); otherwise writes the
// line once on standard output, then `words` (the stop in words, a line of
// their own, or nothing) on standard error, and exits with `code`. It formats
// into a fixed buffer and allocates nothing, so it works however little of
// the process is left in order.
[[noreturn]] void FatalIoStop(int code, StopSite site, std::string_view words);

// How the process ended, told once, just before it goes, to the one that
// asked to hear it (HearProcessEnd): a run of several directories' sweep
// hands its outcome back from here.
struct ProcessEndFacts {
  int status = 0;
  bool stopped = false;      // through FatalIoStop, at `site`
  StopSite site{};
  bool interrupted = false;  // a keyboard interrupt ended it
};
inline constexpr ProcessEndFacts kInterruptedEnd{kInterruptedStatus, false, {}, true};
using ProcessEndListener = void (*)(const ProcessEndFacts& end);
void HearProcessEnd(ProcessEndListener listener);

// Every end of the process passes here: the ends above, and each system's
// quiet end after an interrupt (interrupt.h). Where no run has a sweep of
// its own (DOS) it does nothing.
void TellProcessEnd(const ProcessEndFacts& end);

}  // namespace voskel
