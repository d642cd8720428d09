// The version-2 file: the output record and its durable replacement on disk.
#include "upgrade/settings_record.h"

#include <cstring>

#include "platform/dos_errors.h"
#include "platform/fatal_stop.h"
#include "platform/file_ops.h"
#include "upgrade/stop_sites.h"

namespace voskel {

namespace {

void CopyText(ShortText& to, const ShortText& from) {
  to.length = from.length;
  std::memcpy(to.chars, from.chars, from.length);
}

// The temporary file must not outlive a failure: it is removed before the
// stop, and a failure to remove it cannot be reported over the first one.
[[noreturn]] void StopAfterTemp(int code, StopSite site) {
  static_cast<void>(OsRemove(kNewConfigTempName));
  FatalIoStop(code, site);
}

// What stands at "voskel2.cfg" now, once it is known that it may be replaced.
FileInfo LookUpReplaceable() {
  FileInfo old;
  const int lookUp = OsLookUp(kNewConfigName, &old);
  if (lookUp != 0) FatalIoStop(lookUp, sites::kNewConfigLookUp);
  if (old.exists && old.isDirectory) FatalIoStop(kDosAccessDenied, sites::kNewConfigIsDirectory);
  if (old.exists && !old.anyWriteBit) FatalIoStop(kDosAccessDenied, sites::kNewConfigReadOnly);
  const int removable = OsCheckRemovable(kNewConfigName);
  if (removable != 0) FatalIoStop(removable, sites::kNewConfigRemovable);
  return old;
}

}  // namespace

SettingsRecord MakeOutputRecord(const SettingsRecord& s) {
  SettingsRecord out;
  std::memset(&out, 0, sizeof out);
  CopyText(out.Text09, s.Text09);
  out.Number03 = s.Number03;
  out.Number04 = s.Number04;
  out.Number05 = s.Number05;
  out.Number06 = s.Number06;
  out.Byte07 = s.Byte07;
  out.Byte08 = s.Byte08;
  CopyText(out.Text01, s.Text01);
  CopyText(out.Text02, s.Text02);
  CopyText(out.Text20, s.Text20);
  CopyText(out.Text21, s.Text21);
  CopyText(out.Text24, s.Text24);
  CopyText(out.Text25, s.Text25);
  CopyText(out.Text26, s.Text26);
  CopyText(out.Text27, s.Text27);
  CopyText(out.Text63, s.Text63);
  out.Number16 = s.Number16;
  out.Number17 = s.Number17;
  out.Byte18 = s.Byte18;
  out.Byte19 = s.Byte19;
  out.Byte22 = s.Byte22;
  out.Byte23 = s.Byte23;
  for (int i = 0; i < 6; ++i) CopyText(out.TextList[i], s.TextList[i]);
  for (int k = 0; k < 5; ++k) {
    CopyText(out.SlotText[k], s.SlotText[k]);
    out.SlotNumber1[k] = s.SlotNumber1[k];
    out.SlotFlag[k] = s.SlotFlag[k];
    out.SlotNumber2[k] = s.SlotNumber2[k];
    out.SlotNumber3[k] = s.SlotNumber3[k];
    out.SlotByte1[k] = s.SlotByte1[k];
    out.SlotByte2[k] = s.SlotByte2[k];
  }
  out.NewFlag1 = 1;
  out.NewFlag2 = 1;
  return out;
}

void CheckNewConfigReplaceable() { static_cast<void>(LookUpReplaceable()); }

void WriteNewConfig(const SettingsRecord& settings) {
  const SettingsRecord out = MakeOutputRecord(settings);

  // Looked at again although the run checked before clearing the screen: the
  // mode and owner to keep are those of the file this write replaces.
  const FileInfo old = LookUpReplaceable();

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
