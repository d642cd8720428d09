// How the process ends: normally with a status, or through the fatal stop,
// one line on standard output naming the error and the place that detected
// it. Either way a pending keyboard interrupt is acted on first (interrupt.h).
// Written once (process_end.cpp) over each system's primitives
// (process_system.h).
#pragma once

#include <string_view>

#include "dosrules/stop_line.h"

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

}  // namespace voskel
