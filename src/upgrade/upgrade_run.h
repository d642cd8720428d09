// The whole run of the utility, from the process entry to its exit status.
#pragma once

namespace voskel {

// True when `name` can be opened for reading and is no directory. Writes
// nothing; only a failure to close it again stops the run.
bool FileExists(const char* name);

// The upgrade in the current directory. Returns when it has succeeded; every
// other outcome ends the process on the spot.
void RunUpgrade();

}  // namespace voskel
