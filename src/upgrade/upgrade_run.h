// The whole run of the utility, from the process entry to its exit status.
#pragma once

#include <string_view>

namespace voskel {

// What a run (or a check) shows when there is nothing to upgrade; the runs of
// several directories tell "nothing to upgrade" from "upgraded" by it.
inline constexpr std::string_view kNotFoundMessage = "VOSKEL.CFG FILE NOT FOUND..";

enum class RunMode {
  kUpgrade,
  // A dry run: every check of the upgrade, the version-1 file read and
  // parsed, then words on what the upgrade would do; nothing is created,
  // changed or removed, and the status is the upgrade's.
  kCheck,
};

// What a run does that finds another run under way in its directory.
enum class LockWait {
  kWait,    // waits for it, a bounded time
  kNoWait,  // stops at once (--no-wait, and every run of a sweep)
};

// The upgrade in the current directory. Returns when it has succeeded; every
// other outcome ends the process on the spot.
void RunUpgrade(RunMode mode = RunMode::kUpgrade, LockWait wait = LockWait::kWait);

}  // namespace voskel
