// The durable replacement of "voskel2.cfg": temporary file, flush, rename,
// directory flush. Each step stops the run at its own location.
#include "upgrade/new_config_writer.h"

#include <cstring>

#include "upgrade/stop_words.h"
#include "upgrade/temp_file.h"

namespace voskel {

namespace {

// Some file systems take a write in full, flush it without complaint and keep
// only part of it (a nearly full FAT disk under FUSE keeps whole clusters
// only). So the flushed file is read back as the disk holds it, and must be
// the record, every byte, and nothing more, before it may replace anything.
void CheckStoredRecord(const SettingsRecord& out) {
  // One byte more than the record, to see a file that goes on past it.
  static unsigned char stored[sizeof out + 1];
  std::size_t got = 0;
  const int read = TempReadBack(stored, sizeof stored, &got);
  if (read != 0) Stop(read, sites::kTempReadBack);
  if (got != sizeof out || std::memcmp(stored, &out, sizeof out) != 0) Stop(sites::kTempReadBackDiffers);
}

}  // namespace

NewConfigTarget CheckNewConfigReplaceable(const DosNameSearch& found, const SourceAccess& source, bool forSettings) {
  NewConfigTarget target;
  // Which of two spellings the product would open, nobody can tell.
  if (found.count > 1) Stop(sites::kNewConfigTwice);
  target.name = found.count == 0 ? DosNameOf(kNewConfigName) : found.found;
  static DosName spelled;
  spelled = target.name;
  RunStopContext().newName = spelled.text;
  EntryToReplace entry;
  const int lookAt = OsLookAtEntryToReplace(target.name.text, &entry);
  if (lookAt != 0) Stop(lookAt, sites::kNewConfigLookUp);
  if (entry.exists && entry.isDirectory) Stop(sites::kNewConfigIsDirectory);
  if (entry.exists && entry.readOnly) Stop(sites::kNewConfigReadOnly);
  target.keep = entry.keep;
  target.exists = entry.exists;
  const bool anothers = target.exists && IsThirdUsersFile(target.keep, source);
  if (anothers && forSettings) Stop(sites::kNewConfigAnothers);
  bool removable = true;
  const int removableLook = OsCheckRemovable(target.name.text, &removable);
  if (removableLook != 0) Stop(removableLook, sites::kNewConfigRemovableLook);
  if (!removable) Stop(sites::kNewConfigRemovable);
  if (anothers) Stop(sites::kNewConfigAnothers);
  return target;
}

void WriteNewConfig(SettingsRecord& out, const NewConfigTarget& target, const OldConfigFile& old) {
  MakeOutputRecord(out);

  // A temporary file left by a run that was killed half way is cleared away;
  // the run lock keeps a live run's from here. From its creation on, every
  // stop discards the new one (temp_file.h).
  const int clear = TempClearStale();
  if (clear != 0) Stop(clear, sites::kTempClearStale);
  // Never more open than the settings it holds, whatever stood there before.
  const KeptAttributes kept = NarrowedToSource(target.keep, old.access);
  const int create = TempCreate(kept);
  if (create != 0) Stop(create, sites::kTempCreate);

  const int keep = TempKeepAttributes(kept);
  if (keep != 0) Stop(keep, sites::kTempTakeOver);
  const int write = TempWrite(&out, sizeof out);
  if (write != 0) Stop(write, sites::kTempWrite);
  const int flush = TempFlush();
  if (flush != 0) Stop(flush, sites::kTempFlush);
  CheckStoredRecord(out);
  const int close = TempClose();
  if (close != 0) Stop(close, sites::kTempClose);
  StopUnlessOldConfigUnchanged(old, sites::kOldConfigLookBeforeRename, sites::kOldConfigChangedBeforeRename);
  const int rename = TempKeep(target.name.text);
  if (rename != 0) Stop(rename, sites::kTempRename);
  const int flushDir = OsFlushRunDirectory();
  if (flushDir != 0) Stop(flushDir, sites::kRenameFlushDir);
}

}  // namespace voskel
