// Reads the version-1 configuration "voskel.cfg", 63 items on lines of their
// own, into the settings record, and notes which file it read.
#pragma once

#include "platform/file_ops.h"
#include "upgrade/settings_record.h"
#include "upgrade/stop_words.h"

namespace voskel {

inline constexpr const char kOldConfigName[] = "voskel.cfg";

// The version-1 file as found: its name as the directory spells it, the
// identity of the file that was read, which is the one to remove, and who
// may see it, which the new file must not widen.
struct OldConfigFile {
  DosName name;
  FileIdentity identity;
  SourceAccess access;
};

// Reads all 63 items from `file`, the plain file the existence test opened
// as voskel.cfg (and whose identity and access it noted), into `settings`,
// and closes it; the file is never written and not removed here, and never
// opened again. Every failure ends the run through FatalIoStop: 106 for a
// number that does not parse, the system's code for a read or the close. A
// file that ends early is no failure: the items after its end are empty
// texts and zeros.
void ReadOldConfig(SettingsRecord& settings, FileHandle file);

// Stops the run with 005, at the location of the reason, unless `verdict`
// lets the file be read as settings. Nothing has been read from it then, and
// nothing changed. A directory is refused here too; the existence test takes
// one for no file at all before it asks.
void StopUnlessPlain(PlainFileVerdict verdict);

// Stops the run unless `old.name` still holds the very file that was read,
// unchanged: at `look` with the code of a look that failed, at `changed` for
// a file that changed or went (a copy still arriving, an editor's save over
// it), which must not be removed, nor replaced, for a record made from what
// came before. Asked before the rename and again before the removal, each
// at its own sites.
void StopUnlessOldConfigUnchanged(const OldConfigFile& old, SystemCodeSite look, FixedCodeSite changed);

}  // namespace voskel
