// The durable replacement of "voskel2.cfg": temporary file, flush, rename,
// directory flush. Each step stops the run at its own location.
#include "upgrade/new_config_writer.h"

#include "platform/dos_errors.h"
#include "platform/process_end.h"
#include "upgrade/stop_sites.h"

namespace voskel {

namespace {

// The temporary file must not outlive a failure: it is removed before the
// stop, and a failure to remove it cannot be reported over the first one.
[[noreturn]] void StopAfterTemp(int code, StopSite site) {
  static_cast<void>(OsRemove(kNewConfigTempName));
  FatalIoStop(code, site);
}

}  // namespace

FileInfo CheckNewConfigReplaceable() {
  FileInfo old;
  const int lookUp = OsLookUp(kNewConfigName, &old);
  if (lookUp != 0) FatalIoStop(lookUp, sites::kNewConfigLookUp);
  if (old.exists && old.isDirectory) FatalIoStop(kDosAccessDenied, sites::kNewConfigIsDirectory);
  if (old.exists && !old.anyWriteBit) FatalIoStop(kDosAccessDenied, sites::kNewConfigReadOnly);
  const int removable = OsCheckRemovable(kNewConfigName);
  if (removable != 0) FatalIoStop(removable, sites::kNewConfigRemovable);
  return old;
}

void WriteNewConfig(const SettingsRecord& settings, const FileInfo& old) {
  const SettingsRecord out = MakeOutputRecord(settings);

  // A temporary file left by a run that was killed half way is cleared away;
  // it never held the only copy of anything.
  const int clear = OsRemove(kNewConfigTempName);
  if (clear != 0 && clear != kDosFileNotFound) FatalIoStop(clear, sites::kTempClearStale);
  int fd = -1;
  const int create = OsCreateNew(kNewConfigTempName, &fd);
  if (create != 0) FatalIoStop(create, sites::kTempCreate);

  if (old.exists) {
    const int takeOver = OsTakeOverOwnerAndMode(fd, old);
    if (takeOver != 0) StopAfterTemp(takeOver, sites::kTempTakeOver);
  }
  const int write = OsWriteAll(fd, &out, sizeof out);
  if (write != 0) StopAfterTemp(write, sites::kTempWrite);
  const int flush = OsFlushFile(fd);
  if (flush != 0) StopAfterTemp(flush, sites::kTempFlush);
  const int close = OsClose(fd);
  if (close != 0) StopAfterTemp(close, sites::kTempClose);
  const int rename = OsRename(kNewConfigTempName, kNewConfigName);
  if (rename != 0) StopAfterTemp(rename, sites::kTempRename);
  const int flushDir = OsFlushDirectory(".");
  if (flushDir != 0) FatalIoStop(flushDir, sites::kRenameFlushDir);
}

}  // namespace voskel
