// The upgrade run. The version-1 file is removed only once the version-2 file
// is safely on disk, so no failure and no kill at any point loses the
// settings: either "voskel.cfg" is still there as it was, or "voskel2.cfg" is
// complete, and running the utility again finishes the job.
#include "upgrade/upgrade_run.h"

#include "platform/console.h"
#include "platform/dos_errors.h"
#include "platform/file_ops.h"
#include "platform/process_end.h"
#include "upgrade/new_config_writer.h"
#include "upgrade/settings_record.h"
#include "upgrade/stop_sites.h"
#include "upgrade/v1_reader.h"

namespace voskel {

namespace {

inline constexpr int kBrightWhite = 15;
inline constexpr int kBlack = 0;

// Before anything is written: the old file must be removable afterwards and
// the new one replaceable, or nothing is touched at all. Returns what stands
// as "voskel2.cfg", for the writer to replace.
FileInfo CheckUpgradePossible() {
  FileInfo old;
  const int lookUp = OsLookUp(kOldConfigName, &old);
  if (lookUp != 0) FatalIoStop(lookUp, sites::kOldConfigLookUp);
  if (!old.anyWriteBit) FatalIoStop(kDosAccessDenied, sites::kOldConfigReadOnly);
  const int writable = OsCheckDirectoryWritable(".");
  if (writable != 0) FatalIoStop(writable, sites::kDirectoryWritable);
  const int removable = OsCheckRemovable(kOldConfigName);
  if (removable != 0) FatalIoStop(removable, sites::kOldConfigRemovable);
  return CheckNewConfigReplaceable();
}

// True when `name` can be opened for reading and is no directory. Writes
// nothing; only a failure to close it again stops the run.
bool FileExists(const char* name) {
  int fd = -1;
  if (OsOpenForReading(name, &fd) != 0) return false;
  // Linux opens a directory for reading too; it is no configuration file.
  bool isDirectory = false;
  const int look = OsIsDirectory(fd, &isDirectory);
  const int close = OsClose(fd);
  if (close != 0) FatalIoStop(close, sites::kExistsClose);
  return look == 0 && !isDirectory;
}

void RemoveOldConfig() {
  const int remove = OsRemove(kOldConfigName);
  if (remove != 0) FatalIoStop(remove, sites::kOldConfigRemove);
  const int flushDir = OsFlushDirectory(".");
  if (flushDir != 0) FatalIoStop(flushDir, sites::kRemoveFlushDir);
}

}  // namespace

void RunUpgrade() {
  ConsoleStart();
  ConsoleSetTextColour(kBrightWhite);
  ConsoleSetBackground(kBlack);

  if (!FileExists(kOldConfigName)) {
    ConsoleEndLine();
    ConsoleWriteLine("VOSKEL.CFG FILE NOT FOUND..");
    EndProcess(0);
  }

  // The settings live for the whole run; they start empty and zero.
  static SettingsRecord settings{};
  ReadOldConfig(settings);
  const FileInfo newConfig = CheckUpgradePossible();

  ConsoleClearScreen();
  WriteNewConfig(settings, newConfig);
  RemoveOldConfig();

  ConsoleWriteLine("Thankyou for using VOSKEL UPGRADE V1.00 - V2.00. To run type:");
  ConsoleWriteLine("VOSKEL");
}

}  // namespace voskel
