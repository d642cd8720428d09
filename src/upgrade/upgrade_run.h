// The whole run of the utility, from the process entry to its exit status.
#pragma once

namespace voskel {

enum class RunMode {
  kUpgrade,
  // A dry run: every check of the upgrade, the version-1 file read and
  // parsed, then words on what the upgrade would do; nothing is created,
  // changed or removed, and the status is the upgrade's.
  kCheck,
};

// The upgrade in the current directory. Returns when it has succeeded; every
// other outcome ends the process on the spot.
void RunUpgrade(RunMode mode = RunMode::kUpgrade);

}  // namespace voskel
