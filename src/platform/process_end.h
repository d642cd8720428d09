// How the process ends: normally with a status, or through the fatal stop,
// one line on standard output naming the error and the place that detected
// it. Either way a pending keyboard interrupt is acted on first.
#pragma once

#include <cstddef>
#include <cstdint>

namespace voskel {

// A fixed place in the program, written as four hex digits, a colon and four
// more. Each site that can detect a failure has its own, stable across builds.
struct StopSite {
  std::uint16_t segment;
  std::uint16_t offset;
};

inline constexpr std::size_t kStopLineCapacity = 40;

// Pure: formats "Runtime error CCC at SSSS:OOOO.\r\n" into `out` and returns
// its length. Codes above 999 do not occur; they are written modulo 1000.
std::size_t FormatStopLine(int code, StopSite site, char (&out)[kStopLineCapacity]);

// Until this is called, a keyboard interrupt ends the process inside any file
// operation, quietly (status 255, no text), as nothing has been changed yet.
// From here on it waits for the next line the console writes.
void BeginWriteStep();

// Gives the terminal back its own state and ends the process with `status`;
// a pending interrupt ends it with 255 instead.
[[noreturn]] void EndProcess(int status);

// A pending interrupt wins (status 255, no error line); otherwise writes the
// line once and exits with `code`.
[[noreturn]] void FatalIoStop(int code, StopSite site);

}  // namespace voskel
