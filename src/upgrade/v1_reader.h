// Reads the version-1 configuration "voskel.cfg", 63 items on lines of their
// own, into the settings record.
#pragma once

#include "upgrade/settings_record.h"

namespace voskel {

inline constexpr const char kOldConfigName[] = "voskel.cfg";

// Reads all 63 items of "voskel.cfg" into `settings` and closes the file; the file
// is never written and not removed here. Every failure ends the run through
// FatalIoStop: 106 for a number that does not parse, the system's code for
// the open, a read or the close. A file that ends early is no failure: the
// items after its end are empty texts and zeros.
void ReadOldConfig(SettingsRecord& settings);

}  // namespace voskel
