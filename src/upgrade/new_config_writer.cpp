// The durable replacement of "voskel2.cfg": temporary file, flush, rename,
// directory flush. Each step stops the run at its own location.
#include "upgrade/new_config_writer.h"

#include <cstring>

#include "dosrules/dos_errors.h"
#include "upgrade/stop_words.h"

namespace voskel {

namespace {

// The temporary file must not outlive a failure: it is removed before the
// stop, and a failure to remove it cannot be reported over the first one.
[[noreturn]] void StopAfterTemp(int code, SystemCodeSite site) {
  static_cast<void>(OsRemove(kNewConfigTempName));
  Stop(code, site);
}

[[noreturn]] void StopAfterTemp(FixedCodeSite site) {
  static_cast<void>(OsRemove(kNewConfigTempName));
  Stop(site);
}

// The same while the temporary file is still open: closed first, then
// removed. A DOS kernel writes a removed file's entry back when a handle
// still open on it is closed, as it is at the process end, and the file
// would stay with every cluster it took.
[[noreturn]] void StopWithTempOpen(FileHandle file, int code, SystemCodeSite site) {
  static_cast<void>(OsClose(file));
  StopAfterTemp(code, site);
}

[[noreturn]] void StopWithTempOpen(FileHandle file, FixedCodeSite site) {
  static_cast<void>(OsClose(file));
  StopAfterTemp(site);
}

// Some file systems take a write in full, flush it without complaint and keep
// only part of it (a nearly full FAT disk under FUSE keeps whole clusters
// only). So the flushed file is read back as the disk holds it, and must be
// the record, every byte, and nothing more, before it may replace anything.
void CheckStoredRecord(FileHandle file, const SettingsRecord& out) {
  // One byte more than the record, to see a file that goes on past it.
  static unsigned char stored[sizeof out + 1];
  std::size_t got = 0;
  const int read = OsReadBackStored(file, stored, sizeof stored, &got);
  if (read != 0) StopWithTempOpen(file, read, sites::kTempReadBack);
  if (got != sizeof out || std::memcmp(stored, &out, sizeof out) != 0) {
    StopWithTempOpen(file, sites::kTempReadBackDiffers);
  }
}

}  // namespace

NewConfigTarget CheckNewConfigReplaceable(const DosNameSearch& found) {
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
  bool removable = true;
  const int removableLook = OsCheckRemovable(target.name.text, &removable);
  if (removableLook != 0) Stop(removableLook, sites::kNewConfigRemovableLook);
  if (!removable) Stop(sites::kNewConfigRemovable);
  return target;
}

void WriteNewConfig(SettingsRecord& out, const NewConfigTarget& target, const OldConfigFile& old) {
  MakeOutputRecord(out);

  // A temporary file left by a run that was killed half way is cleared away;
  // it never held the only copy of anything, and the run lock keeps a live
  // run's from here.
  const int clear = OsRemoveLeftover(kNewConfigTempName);
  if (clear != 0 && clear != kDosFileNotFound) Stop(clear, sites::kTempClearStale);
  // Never more open than the settings it holds, whatever stood there before.
  const KeptAttributes kept = NarrowedToSource(target.keep, old.access);
  FileHandle file;
  const int create = OsCreateNew(kNewConfigTempName, kept, &file);
  if (create != 0) Stop(create, sites::kTempCreate);

  const int keep = OsKeepAttributes(file, kept);
  if (keep != 0) StopWithTempOpen(file, keep, sites::kTempTakeOver);
  const int write = OsWriteAll(file, &out, sizeof out);
  if (write != 0) StopWithTempOpen(file, write, sites::kTempWrite);
  const int flush = OsFlushFile(file);
  if (flush != 0) StopWithTempOpen(file, flush, sites::kTempFlush);
  CheckStoredRecord(file, out);
  const int close = OsClose(file);
  if (close != 0) StopAfterTemp(close, sites::kTempClose);
  bool unchanged = false;
  const int look = CheckOldConfigUnchanged(old, &unchanged);
  if (look != 0) StopAfterTemp(look, sites::kOldConfigLookBeforeRename);
  if (!unchanged) StopAfterTemp(sites::kOldConfigChangedBeforeRename);
  const int rename = OsRename(kNewConfigTempName, target.name.text);
  if (rename != 0) StopAfterTemp(rename, sites::kTempRename);
  const int flushDir = OsFlushRunDirectory();
  if (flushDir != 0) Stop(flushDir, sites::kRenameFlushDir);
}

}  // namespace voskel
