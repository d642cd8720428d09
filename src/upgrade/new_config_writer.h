// Writing "voskel2.cfg": the checks that it may be replaced, and its durable
// replacement by a temporary file that is flushed and renamed over it.
#pragma once

#include "platform/file_ops.h"
#include "upgrade/settings_record.h"

namespace voskel {

inline constexpr const char kNewConfigName[] = "voskel2.cfg";
// Fixed, so that a run that was killed half way leaves at most this one file
// behind and the next run clears it away.
inline constexpr const char kNewConfigTempName[] = "voskel2.cfg.tmp";

// Stops through FatalIoStop unless "voskel2.cfg" may be replaced: it must not
// be a directory nor a file that nobody may write. Returns what stands there,
// for the writer to keep.
FileInfo CheckNewConfigReplaceable();

// Writes the output record as "voskel2.cfg" in place of `old` (what the check
// found), durably. On a failure the temporary file is removed, any old
// "voskel2.cfg" is as it was, and the run stops.
void WriteNewConfig(const SettingsRecord& settings, const FileInfo& old);

}  // namespace voskel
