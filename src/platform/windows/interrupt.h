// The keyboard interrupt as the Windows platform code shares it. The console's
// control handler runs on a thread of its own; it remembers the interrupt and,
// before the write step, ends the process at once when the run is inside a
// file operation (one that waits, for the lock or a pipe, would not return).
#pragma once

namespace voskel {

// Marks the start and the end of a file operation. The start ends the process
// quietly (status 255) when an interrupt is pending and the write step has not
// begun.
void EnterFileOperation();
void LeaveFileOperation();

// From here on interrupts wait for the next console write.
void StopQuietInterrupts();

}  // namespace voskel
