// The upgrade run. The version-1 file is removed only once the version-2 file
// is safely on disk, so no failure and no kill at any point loses the
// settings: either "voskel.cfg" is still there as it was, or "voskel2.cfg" is
// complete, and running the utility again finishes the job.
#include "upgrade/upgrade_run.h"

#include <cstring>
#include <string_view>

#include "platform/console.h"
#include "platform/directories.h"
#include "dosrules/dos_errors.h"
#include "platform/file_ops.h"
#include "platform/plain_output.h"
#include "platform/interrupt.h"
#include "platform/process_end.h"
#include "platform/run_user.h"
#include "platform/user_conventions.h"
#include "upgrade/new_config_writer.h"
#include "upgrade/run_record.h"
#include "upgrade/settings_record.h"
#include "upgrade/shown_text.h"
#include "upgrade/stop_sites.h"
#include "upgrade/stop_words.h"
#include "upgrade/temp_file.h"
#include "upgrade/v1_reader.h"

namespace voskel {

namespace {

inline constexpr int kBrightWhite = 15;
inline constexpr int kBlack = 0;
// Root's run in another user's directory stops two seconds short of the
// bound it promises, so that the stop itself is done within it too.
inline constexpr int kOthersRunStopSeconds = sites::kOthersRunSeconds - 2;

// One run at a time in a directory, from before the settings are read to
// the end: a second run waits, then finds what the first one left. Nobody
// waits for ever, and a run of a sweep (or --no-wait) does not wait at all,
// so that one directory costs the others nothing. False when the settings
// found are gone once the lock is held: another run upgraded them.
// `*waited` says that the names are to be looked for again.
bool LockRunDirectory(const OldConfigFile& old, FileHandle file, LockWait wait, bool* waited) {
  *waited = false;
  bool busy = false;
  bool leased = false;
  const int lock = OsLockSettings(file, 0, &busy, &leased);
  if (lock != 0) Stop(lock, sites::kRunLock);
  if (leased) Stop(sites::kOldConfigLeased);
  if (busy) {
    if (wait == LockWait::kNoWait) Stop(sites::kRunLockBusy);
    *waited = true;
    ConsoleNote("Waiting for another run of the upgrade in this directory..");
    const int wait = OsLockSettings(file, sites::kRunLockWaitSeconds, &busy, &leased);
    if (wait != 0) Stop(wait, sites::kRunLock);
    if (leased) Stop(sites::kOldConfigLeased);
    if (busy) Stop(sites::kRunLockTimedOut);
  }
  // The file that was judged and locked must still be the one of that name.
  FileIdentity now;
  const int look = OsIdentifyName(old.name.text, &now);
  if (look == kDosFileNotFound) return false;
  if (look != 0) Stop(look, sites::kRunLock);
  return now.device == old.identity.device && now.file == old.identity.file;
}

// Finds the version-1 file as DOS would, in any letter case; false when
// nothing of that name is there to read. A directory, or a file this user may
// not open, counts as absent; any other failure to open it stops the run, as
// the file may well be there, and so does a file that is no plain file
// reached safely (StopUnlessPlain). A file found is left open in `file`: the
// file judged is the file read, with no second opening that a swap of the
// name in between could lead elsewhere.
bool FindOldConfig(OldConfigFile& old, const DosNameSearch& search, FileHandle* file) {
  // Which of two spellings the product would open, nobody can tell.
  if (search.count > 1) Stop(sites::kOldConfigTwice);
  if (search.count == 0) return false;
  old.name = search.found;
  RunStopContext().oldName = old.name.text;
  PlainFileVerdict verdict = PlainFileVerdict::kNotPlain;
  const int open = OsOpenPlainFile(old.name.text, file, &verdict, &old.identity, &old.access);
  if (open == kDosFileNotFound || open == kDosPathNotFound || open == kDosAccessDenied) return false;
  if (open != 0) Stop(open, sites::kExistsTest);
  if (verdict == PlainFileVerdict::kDirectory) {
    const int close = OsClose(*file);
    if (close != 0) Stop(close, sites::kExistsClose);
    return false;
  }
  StopUnlessPlain(verdict);
  return true;
}

// Before anything is written: the old file must be removable afterwards and
// the new one replaceable, or nothing is touched at all. Returns what stands
// as "voskel2.cfg", for the writer to replace.
NewConfigTarget CheckUpgradePossible(const OldConfigFile& old, int directoryOpen, const DosNameSearch& newConfig,
                                     bool forSettings) {
  EntryToRemove entry;
  const int lookAt = OsLookAtEntryToRemove(old.name.text, &entry);
  if (lookAt != 0) Stop(lookAt, sites::kOldConfigLookUp);
  if (entry.readOnly) Stop(sites::kOldConfigReadOnly);
  if (entry.sealed) Stop(sites::kOldConfigSealed);
  // The directory is flushed after the rename and the removal; one that
  // cannot even be opened would fail there, with the new file half done.
  if (directoryOpen != 0) Stop(directoryOpen, sites::kDirectoryOpen);
  // Asked before the access check, which a sealed directory also fails, so
  // that the stop names the reason.
  bool directorySealed = false;
  const int sealedLook = OsRunDirectorySealed(&directorySealed);
  if (sealedLook != 0) Stop(sealedLook, sites::kDirectorySealedLook);
  if (directorySealed) Stop(sites::kDirectorySealed);
  const int writable = OsCheckDirectoryWritable();
  if (writable != 0) Stop(writable, sites::kDirectoryWritable);
  bool removable = true;
  const int removableLook = OsCheckRemovable(old.name.text, &removable);
  if (removableLook != 0) Stop(removableLook, sites::kOldConfigRemovableLook);
  if (!removable) Stop(sites::kOldConfigRemovable);
  return CheckNewConfigReplaceable(newConfig, old.access, forSettings);
}

// The one thing the write step does before it writes is to clear away a
// temporary file of an earlier run; what would stop that stops the check.
void CheckStaleTemp(bool* stale) {
  EntryToReplace entry;
  const int lookAt = OsLookAtEntryToReplace(kTempFileName, &entry);
  if (lookAt != 0) Stop(lookAt, sites::kTempClearStale);
  if (entry.exists && entry.isDirectory) Stop(kDosAccessDenied, sites::kTempClearStale);
  *stale = entry.exists;
}

// "voskel-upgrade --check: ", with the program and the option as this
// system's user types them.
void WriteCheckLabel() {
  const UserConventions& conventions = OsUserConventions();
  WritePlainOutput(conventions.programName);
  WritePlainOutput(" ");
  WritePlainOutput(conventions.checkOption);
  WritePlainOutput(": ");
}

// A name of the run's files in the check's report, as this system shows it.
void WriteName(const char* name) {
  DosName shown = DosNameOf(name);
  if (OsUserConventions().namesInCapitals) CapitalizeNames(shown.text, std::strlen(shown.text));
  WriteShown(shown.text, WritePlainOutput);
}

// After the not-found message, which stays as it is: where the run looked,
// and what the user can do, on standard error.
[[noreturn]] void NotFound(const DosNameSearch& newConfig) {
  ConsoleEndLine();
  ConsoleWriteLine(kNotFoundMessage);
  // The words are no console text: the terminal has its own colours back.
  ConsoleAtProcessEnd();
  NotFoundFacts facts;
  char directory[512];
  if (OsCurrentDirectory(directory, sizeof directory)) facts.directory = directory;
  facts.newConfigThere = newConfig.count > 0;
  facts.windowOfItsOwn = OsRunsInWindowOfItsOwn();
  char words[kStopWordsCapacity];
  WritePlainError(std::string_view(words, FormatNotFoundWords(facts, OsUserConventions(), words)));
  NoteRunCameTo(facts.newConfigThere ? RunOutcome::kAlready : RunOutcome::kNothing);
  EndProcess(0);
}

[[noreturn]] void ReportCheck(const OldConfigFile& old, const NewConfigTarget& target) {
  bool stale = false;
  CheckStaleTemp(&stale);
  WriteCheckLabel();
  WriteName(old.name.text);
  const DecimalText items = DecimalOf(sites::kItemCount);
  WritePlainOutput(" reads well (");
  WritePlainOutput({items.digits, items.length});
  WritePlainOutput(" items) and every check passed. The upgrade would ");
  if (stale) {
    WritePlainOutput("remove ");
    WriteName(kTempFileName);
    WritePlainOutput(", left by an earlier run, ");
  }
  WritePlainOutput("write ");
  WriteName(target.name.text);
  WritePlainOutput(target.exists ? ", replacing the one there," : ",");
  WritePlainOutput(" then remove ");
  WriteName(old.name.text);
  WritePlainOutput(". Nothing was changed.");
  WritePlainOutput(OsUserConventions().lineEnd);
  NoteRunCameTo(RunOutcome::kUpgraded);
  EndProcess(0);
}

// The dry run writes plain text and leaves the terminal alone; Ctrl-C ends
// it quietly with 255, as it ends the upgrade before its write step.
void StartConsole(bool check) {
  if (check) {
    StartInterrupts();
    return;
  }
  ConsoleStart();
  ConsoleSetTextColour(kBrightWhite);
  ConsoleSetBackground(kBlack);
}

// The version-1 file found, opened and judged (FindOldConfig), then held
// with the run lock; false when there is none, or it was gone once the lock
// was held. After a wait, the names are looked for again: what the run that
// held the lock left.
bool FindAndLockOldConfig(OldConfigFile& old, DosNameSearch (&names)[2], LockWait wait, FileHandle* file,
                          bool* forSettings) {
  bool found = FindOldConfig(old, names[0], file);
  // Where others may write the directory, whoever owns the settings' file
  // is the one to upgrade it as: settled on the file opened, before the
  // lock opens it again for writing.
  if (found) {
    const int owner = OsActAsSettingsOwner(old.access, forSettings);
    if (owner != 0) Stop(owner, sites::kSettingsOwner);
  }
  bool waited = false;
  if (found && !LockRunDirectory(old, *file, wait, &waited)) found = false;
  if (waited) {
    const int again = OsFindDosNames(names, 2);
    if (again != 0) Stop(again, sites::kListDirectory);
    if (names[0].count > 1) Stop(sites::kOldConfigTwice);
  }
  return found;
}

[[noreturn]] void ReportCheckNotFound() {
  WriteCheckLabel();
  WritePlainOutput("there is no ");
  WriteName(kOldConfigName);
  WritePlainOutput(" here, so there is nothing to upgrade. The upgrade would show ");
  WritePlainOutput(kNotFoundMessage);
  WritePlainOutput(" and change nothing.");
  WritePlainOutput(OsUserConventions().lineEnd);
  NoteRunCameTo(RunOutcome::kNothing);
  EndProcess(0);
}

void RemoveOldConfig(const OldConfigFile& old) {
  StopUnlessOldConfigUnchanged(old, sites::kOldConfigLookBeforeRemove, sites::kOldConfigChangedBeforeRemove);
  const int remove = OsRemove(old.name.text);
  if (remove != 0) Stop(remove, sites::kOldConfigRemove);
  const int flushDir = OsFlushRunDirectory();
  if (flushDir != 0) Stop(flushDir, sites::kRemoveFlushDir);
}

}  // namespace

void RunUpgrade(RunMode mode, LockWait wait) {
  const bool check = mode == RunMode::kCheck;
  StopContext& context = RunStopContext();
  context.check = check;
  SayOnInterrupt(sites::StopLeaves::kNothingWritten);
  StartConsole(check);

  // Root in a user's directory works as that user, from before anything
  // there is opened, so that nothing planted there can turn root's rights
  // against anyone.
  bool another = false;
  const int user = OsActAsDirectoryOwner(&another);
  if (user != 0) Stop(user, sites::kRunUser);
  if (another) BoundRun(kOthersRunStopSeconds, sites::kRunBound);

  // A directory that cannot be opened (write and search permission without
  // read) does not stop the run here: its names can still be looked up, and
  // a run that finds no "voskel.cfg" has nothing to write. It runs unlocked,
  // and stops before writing (CheckUpgradePossible), as the directory could
  // not be flushed after the rename.
  const int directoryOpen = OsOpenRunDirectory();

  // Both names in one look at the directory, and again once the lock is
  // held: the lock keeps other runs out, and the run creates nothing before
  // it has used both answers.
  DosNameSearch names[] = {{.name = kOldConfigName, .found = {}, .count = 0},
                           {.name = kNewConfigName, .found = {}, .count = 0}};
  const int find = OsFindDosNames(names, 2);
  if (find != 0) Stop(find, sites::kListDirectory);

  // The settings and the file they came from live for the whole run.
  static OldConfigFile old;
  FileHandle oldFile;
  bool forSettings = false;
  if (!FindAndLockOldConfig(old, names, wait, &oldFile, &forSettings)) {
    if (check) ReportCheckNotFound();
    NotFound(names[1]);
  }
  static SettingsRecord settings;
  // A file that grows while it is read has changed: stopped as its bytes come.
  StopIfSettingsGrow(oldFile, old.identity.size);
  ReadOldConfig(settings, oldFile);
  const NewConfigTarget target = CheckUpgradePossible(old, directoryOpen, names[1], forSettings);
  if (check) ReportCheck(old, target);

  // From here an interrupt no longer ends the run before its first closing line.
  BeginWriteStep();
  ConsoleClearScreen();
  WriteNewConfig(settings, target, old);
  RemoveOldConfig(old);
  SayOnInterrupt(sites::StopLeaves::kUpgraded);
  NoteRunCameTo(RunOutcome::kUpgraded);

  ConsoleWriteLine("Thankyou for using VOSKEL UPGRADE V1.00 - V2.00. To run type:");
  ConsoleWriteLine("VOSKEL");
}

}  // namespace voskel
