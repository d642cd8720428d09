// The output record: the settings as read, plus what version 2 adds.
#include "upgrade/settings_record.h"

namespace voskel {

void MakeOutputRecord(SettingsRecord& settings) {
  settings.ExtraByte = 0;
  settings.NewFlag1 = 1;
  settings.NewFlag2 = 1;
}

}  // namespace voskel
