// Writing "voskel2.cfg": the checks that it may be replaced, and its durable
// replacement by a temporary file (temp_file.h) that is flushed, read back
// and renamed over it.
#pragma once

#include "platform/file_ops.h"
#include "upgrade/settings_record.h"
#include "upgrade/v1_reader.h"

namespace voskel {

inline constexpr const char kNewConfigName[] = "voskel2.cfg";

// The "voskel2.cfg" to replace: its name as the directory spells it (or
// "voskel2.cfg" when there is none) and what the new file keeps of it.
struct NewConfigTarget {
  DosName name;
  KeptAttributes keep;
  bool exists = false;  // a "voskel2.cfg" is there now, to be replaced
};

// Stops through FatalIoStop unless "voskel2.cfg" may be replaced: one
// spelling of it at most (`found`, what the look at the directory found of
// it), no directory, not a file that nobody may write, nor one that the
// settings read from a file of `source` may not take the place of
// (IsThirdUsersFile). `forSettings`: root works for the settings' owner in a
// directory others may write (OsActAsSettingsOwner), where that a file is
// another's is the reason to name, before whether this user may remove it.
NewConfigTarget CheckNewConfigReplaceable(const DosNameSearch& found, const SourceAccess& source, bool forSettings);

// Makes `settings` the output record (MakeOutputRecord) and writes it over
// `target` (what the check found), durably, once `old` is seen to be still
// the file that was read. On a failure the temporary file is removed, any
// old "voskel2.cfg" is as it was, and the run stops.
void WriteNewConfig(SettingsRecord& settings, const NewConfigTarget& target, const OldConfigFile& old);

}  // namespace voskel
