// The whole run of the utility, from the process entry to its exit status.
#pragma once

namespace voskel {

// The upgrade in the current directory. Returns when it has succeeded; every
// other outcome ends the process on the spot.
void RunUpgrade();

}  // namespace voskel
