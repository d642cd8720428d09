// The output record: the settings as read, plus what version 2 adds.
#include "upgrade/settings_record.h"

namespace voskel {

void MakeOutputRecord(const SettingsRecord& settings, SettingsRecord& out) {
  out = settings;
  out.ExtraByte = 0;
  out.NewFlag1 = 1;
  out.NewFlag2 = 1;
}

}  // namespace voskel
