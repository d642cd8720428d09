// What each system gives the shared ends of the process (process_end.cpp):
// the standard streams, the interrupt's flag and the end itself. Every write
// is best effort: there is nothing left to do about a failure to report one.
#pragma once

#include <cstddef>

namespace voskel {

// Writes the bytes as they are, with no line ends changed.
void SystemWriteStandardOutput(const char* data, std::size_t length);
void SystemWriteStandardError(const char* data, std::size_t length);
// Whether a keyboard interrupt waits to be acted on (interrupt.cpp).
bool SystemInterruptPending();
// Just before the process ends after a run that showed something: a console
// window that closes with the process (Windows, double-clicked) waits for a
// key, so that what it shows can be read.
void SystemBeforeEnd();
[[noreturn]] void SystemEndNow(int status);

}  // namespace voskel
