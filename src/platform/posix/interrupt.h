// The keyboard interrupt as the Linux platform code shares it: the console
// remembers it, and the file operations act on it until the write step.
#pragma once

namespace voskel {

// Ends the process quietly (status 255) when an interrupt is pending and the
// write step has not begun; returns otherwise.
void EndIfQuietInterrupt();
// From here on interrupts wait for the next console write.
void StopQuietInterrupts();

}  // namespace voskel
