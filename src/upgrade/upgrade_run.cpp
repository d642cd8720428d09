// The upgrade run. The version-1 file is removed only once the version-2 file
// is safely on disk, so no failure and no kill at any point loses the
// settings: either "voskel.cfg" is still there as it was, or "voskel2.cfg" is
// complete, and running the utility again finishes the job.
#include "upgrade/upgrade_run.h"

#include "platform/console.h"
#include "dosrules/dos_errors.h"
#include "platform/file_ops.h"
#include "platform/interrupt.h"
#include "platform/process_end.h"
#include "upgrade/new_config_writer.h"
#include "upgrade/settings_record.h"
#include "upgrade/stop_sites.h"
#include "upgrade/v1_reader.h"

namespace voskel {

namespace {

inline constexpr int kBrightWhite = 15;
inline constexpr int kBlack = 0;

// Finds the version-1 file as DOS would, in any letter case; false when
// nothing of that name is there to read. A directory, or a file this user may
// not open, counts as absent; any other failure to open it stops the run, as
// the file may well be there.
bool FindOldConfig(OldConfigFile& old) {
  int count = 0;
  const int find = OsFindDosName(kOldConfigName, &old.name, &count);
  if (find != 0) FatalIoStop(find, sites::kListDirectory);
  // Which of two spellings the product would open, nobody can tell.
  if (count > 1) FatalIoStop(kDosAccessDenied, sites::kOldConfigTwice);
  if (count == 0) return false;
  FileHandle file;
  const int open = OsOpenForReading(old.name.text, &file);
  if (open == kDosFileNotFound || open == kDosPathNotFound || open == kDosAccessDenied) return false;
  if (open != 0) FatalIoStop(open, sites::kExistsTest);
  // Linux opens a directory for reading too; it is no configuration file.
  bool isDirectory = false;
  const int look = OsIsDirectory(file, &isDirectory);
  const int close = OsClose(file);
  if (look != 0) FatalIoStop(look, sites::kExistsTest);
  if (close != 0) FatalIoStop(close, sites::kExistsClose);
  return !isDirectory;
}

// Before anything is written: the old file must be removable afterwards and
// the new one replaceable, or nothing is touched at all. Returns what stands
// as "voskel2.cfg", for the writer to replace.
NewConfigTarget CheckUpgradePossible(const OldConfigFile& old, int directoryOpen) {
  EntryToRemove entry;
  const int lookAt = OsLookAtEntryToRemove(old.name.text, &entry);
  if (lookAt != 0) FatalIoStop(lookAt, sites::kOldConfigLookUp);
  if (entry.readOnly) FatalIoStop(kDosAccessDenied, sites::kOldConfigReadOnly);
  if (entry.sealed) FatalIoStop(kDosAccessDenied, sites::kOldConfigSealed);
  // The directory is flushed after the rename and the removal; one that
  // cannot even be opened would fail there, with the new file half done.
  if (directoryOpen != 0) FatalIoStop(directoryOpen, sites::kDirectoryOpen);
  // Asked before the access check, which a sealed directory also fails, so
  // that the stop names the reason.
  bool directorySealed = false;
  const int sealedLook = OsRunDirectorySealed(&directorySealed);
  if (sealedLook != 0) FatalIoStop(sealedLook, sites::kDirectorySealed);
  if (directorySealed) FatalIoStop(kDosAccessDenied, sites::kDirectorySealed);
  const int writable = OsCheckDirectoryWritable();
  if (writable != 0) FatalIoStop(writable, sites::kDirectoryWritable);
  const int removable = OsCheckRemovable(old.name.text);
  if (removable != 0) FatalIoStop(removable, sites::kOldConfigRemovable);
  return CheckNewConfigReplaceable();
}

void RemoveOldConfig(const OldConfigFile& old) {
  const int changed = CheckOldConfigUnchanged(old);
  if (changed != 0) FatalIoStop(changed, sites::kOldConfigChangedBeforeRemove);
  const int remove = OsRemove(old.name.text);
  if (remove != 0) FatalIoStop(remove, sites::kOldConfigRemove);
  const int flushDir = OsFlushRunDirectory();
  if (flushDir != 0) FatalIoStop(flushDir, sites::kRemoveFlushDir);
}

}  // namespace

void RunUpgrade() {
  ConsoleStart();
  ConsoleSetTextColour(kBrightWhite);
  ConsoleSetBackground(kBlack);

  // One run at a time in a directory, from before the names are looked for
  // to the end: a second run waits, then finds what the first one left.
  // A directory that cannot be opened (write and search permission without
  // read) does not stop the run here: its names can still be looked up, and
  // a run that finds no "voskel.cfg" has nothing to write. It runs unlocked,
  // and stops before writing (CheckUpgradePossible), as the directory could
  // not be flushed after the rename.
  const int directoryOpen = OsOpenRunDirectory();
  const int lock = OsLockRunDirectory();
  if (lock != 0) FatalIoStop(lock, sites::kRunLock);

  // The settings and the file they came from live for the whole run.
  static OldConfigFile old;
  if (!FindOldConfig(old)) {
    ConsoleEndLine();
    ConsoleWriteLine("VOSKEL.CFG FILE NOT FOUND..");
    EndProcess(0);
  }
  static SettingsRecord settings;
  ReadOldConfig(settings, old);
  const NewConfigTarget target = CheckUpgradePossible(old, directoryOpen);

  // From here an interrupt no longer ends the run before its first closing line.
  BeginWriteStep();
  ConsoleClearScreen();
  WriteNewConfig(settings, target, old);
  RemoveOldConfig(old);

  ConsoleWriteLine("Thankyou for using VOSKEL UPGRADE V1.00 - V2.00. To run type:");
  ConsoleWriteLine("VOSKEL");
}

}  // namespace voskel
