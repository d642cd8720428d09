// The keyboard interrupt as the DOS platform code shares it: the console
// remembers it, and the file operations act on it until the write step.
#pragma once

namespace voskel {

// Ends the process quietly (status 255) when a Ctrl-Break is pending and the
// write step has not begun; returns otherwise.
void EndIfQuietInterrupt();

}  // namespace voskel
