// How the process ends: normally with a status, or through the fatal stop,
// one line on standard output naming the error and the place that detected
// it. Either way a pending keyboard interrupt is acted on first (interrupt.h).
#pragma once

#include "dosrules/stop_line.h"

namespace voskel {

// Gives the terminal back its own state and ends the process with `status`;
// a pending interrupt ends it with 255 instead.
[[noreturn]] void EndProcess(int status);

// A pending interrupt wins (status 255, no error line); otherwise writes the
// line once and exits with `code`.
[[noreturn]] void FatalIoStop(int code, StopSite site);

}  // namespace voskel
