// Every place in the upgrade that can end the run through FatalIoStop, with
// the location its error line names, the file it is about, what failed in
// words and what the user can do. The locations are part of what users see:
// keep them stable. The design document's and the manual's tables of them
// are checked against kStopTable by a test.
#pragma once

#include <cstddef>
#include <iterator>

#include "dosrules/stop_line.h"
#include "platform/run_user.h"
#include "platform/system_limits.h"

namespace voskel::sites {

// How long a run waits for another one in the same directory: long enough
// for another run to finish; short enough that a lock held by anyone who may
// read the directory holds no run for good.
inline constexpr int kRunLockWaitSeconds = 30;
// How long root's run in another user's directory may take at most
// (run_user.h).
inline constexpr int kOthersRunSeconds = voskel::kOthersRunSeconds;

// The run itself.
inline constexpr StopSite kListDirectory{0x0001, 0x0001};    // listing the directory for the names
inline constexpr StopSite kOldConfigTwice{0x0001, 0x0002};   // two spellings of "voskel.cfg"
inline constexpr StopSite kRunLock{0x0001, 0x0003};          // waiting for another run in the directory
inline constexpr StopSite kRunUser{0x0001, 0x0004};          // root taking the identity of the directory's owner
inline constexpr StopSite kRunLockTimedOut{0x0001, 0x0005};  // another run held the directory too long
inline constexpr StopSite kRunBound{0x0001, 0x0006};         // root's run in another's directory took too long
inline constexpr StopSite kRunLockBusy{0x0001, 0x0007};      // another run holds the directory; this one does not wait
inline constexpr StopSite kSettingsOwner{0x0001, 0x0008};    // root taking the identity of voskel.cfg's owner
inline constexpr StopSite kExistsClose{0x0001, 0x0010};      // closing after the existence test
inline constexpr StopSite kExistsTest{0x0001, 0x0011};       // the existence test failed, not for absence
// A "voskel.cfg" that is not read, each for its own reason (see PlainFileVerdict).
inline constexpr StopSite kOldConfigNotPlain{0x0001, 0x0012};         // a FIFO, a device, a socket
inline constexpr StopSite kOldConfigForeignLink{0x0001, 0x0013};      // another's link to what is not theirs
inline constexpr StopSite kOldConfigOtherFileSystem{0x0001, 0x0014};  // a link off the directory's file system
inline constexpr StopSite kOldConfigSharedFile{0x0001, 0x0015};       // other names too, and not the runner's
inline constexpr StopSite kOldConfigLeased{0x0001, 0x0016};           // another program holds it open (a lease)
inline constexpr StopSite kOldConfigGrew{0x0001, 0x0017};             // grew past its size while it was read
inline constexpr StopSite kOldConfigLookUp{0x0001, 0x0020};           // looking at "voskel.cfg" before writing
inline constexpr StopSite kOldConfigReadOnly{0x0001, 0x0021};         // "voskel.cfg" is read-only
inline constexpr StopSite kDirectoryWritable{0x0001, 0x0022};         // the directory takes no new names
inline constexpr StopSite kOldConfigRemovable{0x0001, 0x0023};        // another's "voskel.cfg" in a sticky directory
inline constexpr StopSite kOldConfigRemovableLook{0x0001, 0x002C};    // looking whether it may be removed
inline constexpr StopSite kDirectoryOpen{0x0001, 0x0024};             // the directory cannot be opened to be flushed
inline constexpr StopSite kOldConfigSealed{0x0001, 0x0025};  // "voskel.cfg" is sealed (immutable or append-only)
inline constexpr StopSite kDirectorySealed{0x0001, 0x0026};  // the directory is sealed (immutable or append-only)
inline constexpr StopSite kDirectorySealedLook{0x0001, 0x0027};  // looking whether it is sealed
inline constexpr StopSite kOldConfigChangedBeforeRename{0x0001, 0x0028};
inline constexpr StopSite kOldConfigChangedBeforeRemove{0x0001, 0x0029};
// Looking again whether "voskel.cfg" changed.
inline constexpr StopSite kOldConfigLookBeforeRename{0x0001, 0x002A};
inline constexpr StopSite kOldConfigLookBeforeRemove{0x0001, 0x002B};
inline constexpr StopSite kOldConfigRemove{0x0001, 0x0030};
inline constexpr StopSite kRemoveFlushDir{0x0001, 0x0031};

// Writing "voskel2.cfg".
inline constexpr StopSite kNewConfigLookUp{0x0002, 0x0010};
inline constexpr StopSite kNewConfigIsDirectory{0x0002, 0x0011};
inline constexpr StopSite kNewConfigReadOnly{0x0002, 0x0012};
inline constexpr StopSite kNewConfigRemovable{0x0002, 0x0013};
inline constexpr StopSite kNewConfigTwice{0x0002, 0x0014};
inline constexpr StopSite kNewConfigRemovableLook{0x0002, 0x0015};
inline constexpr StopSite kNewConfigAnothers{0x0002, 0x0016};  // another user's file
inline constexpr StopSite kTempClearStale{0x0002, 0x0020};
inline constexpr StopSite kTempCreate{0x0002, 0x0021};
inline constexpr StopSite kTempTakeOver{0x0002, 0x0022};
inline constexpr StopSite kTempWrite{0x0002, 0x0030};
inline constexpr StopSite kTempFlush{0x0002, 0x0031};
inline constexpr StopSite kTempClose{0x0002, 0x0032};
inline constexpr StopSite kTempReadBack{0x0002, 0x0033};         // reading it back from the disk
inline constexpr StopSite kTempReadBackDiffers{0x0002, 0x0034};  // the disk kept less, or other bytes
inline constexpr StopSite kTempRename{0x0002, 0x0040};
inline constexpr StopSite kRenameFlushDir{0x0002, 0x0041};

// Reading "voskel.cfg", from the file the existence test opened: each item
// by its line number (0003:0001 for line 1 to 0003:003F for line 63), and
// closing.
inline constexpr int kItemCount = 63;
constexpr StopSite OldConfigItem(int line) { return StopSite{0x0003, static_cast<std::uint16_t>(line)}; }
inline constexpr StopSite kOldConfigClose{0x0003, 0x0100};

// A directory named on the command line.
inline constexpr StopSite kNamedDirectory{0x0004, 0x0001};
inline constexpr StopSite kNamedDirectoryRun{0x0004, 0x0002};
inline constexpr StopSite kNamedDirectoryLink{0x0004, 0x0003};   // a link on the way that is not followed
inline constexpr StopSite kNamedDirectoryEnded{0x0004, 0x0004};  // its run was stopped or outlived its bound
inline constexpr StopSite kNamedDirectoryUnended{0x0004, 0x0005};  // and did not go after its kill
inline constexpr StopSite kNamedDirectoryClosedMount{0x0004, 0x0006};  // on a user's FUSE mount, or in /proc

// Which file a stop is about.
enum class StopFile { kOldConfig, kNewConfig, kTempFile, kDirectory };

// How the remedy is found: from the site's own words, or, for a system call
// that failed, from what the error code says (a full disk, a disk error).
enum class StopRemedy {
  kFromCode,      // the operation failed; the code says why and what to do
  kWords,         // `remedy` says it
  kMakeWritable,  // `remedy`, and the command that makes the file writable
  kMakeDirWritable,
};

// What a stop there leaves behind.
enum class StopLeaves {
  kNothingWritten,  // every file as it was
  kTempRemoved,     // the temporary file was written and removed again: every file as it was
  kBoth,            // voskel2.cfg is complete and voskel.cfg is still there
  kUpgraded,        // voskel.cfg is removed and voskel2.cfg is complete
};

struct StopEntry {
  StopSite site;
  int code;  // the code this site always stops with, or 0 for the system's code
  StopFile file;
  const char* what;  // after the file's name: what failed, or what is wrong with it; "#" stands for `quoted`
  StopRemedy how;
  const char* remedy;  // what to do, before ", then run again"; nullptr with kFromCode
  StopLeaves leaves;
  int quoted = 0;  // the number that `what` quotes, from the constant that decides it
};

// The words of a stop that only a system whose users share its files can
// meet (owners, modes, links, locks, sealed files), or only one that gives
// each of several directories a run of its own; elsewhere none, and the
// program keeps no room for them. A row without words speaks from the code.
constexpr const char* SharedFilesOnly(const char* words) { return kFilesSharedByUsers ? words : nullptr; }
constexpr const char* OwnRunsOnly(const char* words) { return kOneDirectoryARun ? nullptr : words; }

// One row a location; the items of lines 1 to 63 are one row, at the first.
inline constexpr StopEntry kStopTable[] = {
    {kListDirectory, 0, StopFile::kDirectory, "could not be looked at or listed for the two names",
     StopRemedy::kFromCode, nullptr, StopLeaves::kNothingWritten},
    {kOldConfigTwice, 5, StopFile::kOldConfig, "is there under two spellings of its name", StopRemedy::kWords,
     "keep the one with your settings, move the other away", StopLeaves::kNothingWritten},
    {kRunLock, 0, StopFile::kDirectory, "could not be locked against a second run at once", StopRemedy::kFromCode,
     nullptr, StopLeaves::kNothingWritten},
    {kRunUser, 0, StopFile::kDirectory,
     SharedFilesOnly("could not be entered as its owner (root acts as each directory's owner)"), StopRemedy::kWords,
     SharedFilesOnly("give the directory an owner who has an account"), StopLeaves::kNothingWritten},
    {kRunLockTimedOut, 5, StopFile::kDirectory,
     SharedFilesOnly("was held by another run of the upgrade, or by a lock on it, for # seconds"), StopRemedy::kWords,
     SharedFilesOnly("let the other run finish (lslocks shows who holds it)"), StopLeaves::kNothingWritten,
     kRunLockWaitSeconds},
    {kRunBound, 5, StopFile::kDirectory,
     SharedFilesOnly("is another user's, and root's run there took over # seconds (waiting for another run included)"),
     StopRemedy::kWords, SharedFilesOnly("look at what holds runs there (a voskel.cfg that grows, a lock)"),
     StopLeaves::kTempRemoved, kOthersRunSeconds},
    {kRunLockBusy, 5, StopFile::kDirectory,
     SharedFilesOnly("is being upgraded by another run right now (or one who may write voskel.cfg holds a lock on "
                     "it), and this run does not wait (--no-wait, or a run of several directories)"),
     StopRemedy::kWords, SharedFilesOnly("run again once that run is done (lslocks shows who holds it)"),
     StopLeaves::kNothingWritten},
    {kSettingsOwner, 0, StopFile::kOldConfig,
     SharedFilesOnly("could not be upgraded as its owner, whom root acts as in a directory that others may write"),
     StopRemedy::kWords, SharedFilesOnly("give voskel.cfg an owner who has an account"), StopLeaves::kNothingWritten},
    {kExistsClose, 0, StopFile::kOldConfig, "could not be closed after it was found", StopRemedy::kFromCode, nullptr,
     StopLeaves::kNothingWritten},
    {kExistsTest, 0, StopFile::kOldConfig, "could not be opened", StopRemedy::kFromCode, nullptr,
     StopLeaves::kNothingWritten},
    {kOldConfigNotPlain, 5, StopFile::kOldConfig, "is no plain file (a FIFO, a device or a socket, or a link to one)",
     StopRemedy::kWords, "put the real voskel.cfg in its place", StopLeaves::kNothingWritten},
    {kOldConfigForeignLink, 5, StopFile::kOldConfig,
     SharedFilesOnly(
         "is a link that is not followed: another user's, to a file that is not theirs (on Windows, any link)"),
     StopRemedy::kWords,
     SharedFilesOnly("look at who made it and where it leads; if the file is yours, put it in place of the link"),
     StopLeaves::kNothingWritten},
    {kOldConfigOtherFileSystem, 5, StopFile::kOldConfig,
     SharedFilesOnly("is a link that leads off the directory's file system"), StopRemedy::kWords,
     SharedFilesOnly("put the file itself in place of the link"), StopLeaves::kNothingWritten},
    {kOldConfigSharedFile, 5, StopFile::kOldConfig, SharedFilesOnly("has more than one name and is not this user's"),
     StopRemedy::kWords, SharedFilesOnly("run the upgrade as its owner, or put a copy of one name in its place"),
     StopLeaves::kNothingWritten},
    {kOldConfigLeased, 5, StopFile::kOldConfig,
     SharedFilesOnly("is held open by another program, which has asked to be told before anyone opens it (a lease)"),
     StopRemedy::kWords, SharedFilesOnly("close the program that holds it (lsof shows which)"),
     StopLeaves::kNothingWritten},
    {kOldConfigGrew, 5, StopFile::kOldConfig,
     SharedFilesOnly("grew past the size it had when it was opened while it was being read, so it changed"),
     StopRemedy::kWords, SharedFilesOnly("let whatever writes it finish"), StopLeaves::kNothingWritten},
    {kOldConfigLookUp, 0, StopFile::kOldConfig, "could not be looked at before writing", StopRemedy::kFromCode, nullptr,
     StopLeaves::kNothingWritten},
    {kOldConfigReadOnly, 5, StopFile::kOldConfig,
     "is read-only, and the upgrade would remove it after writing voskel2.cfg, so it did not start",
     StopRemedy::kMakeWritable, "make it writable", StopLeaves::kNothingWritten},
    {kDirectoryWritable, 0, StopFile::kDirectory, "takes no new files from this user", StopRemedy::kMakeDirWritable,
     "get the right to write in it", StopLeaves::kNothingWritten},
    {kOldConfigRemovable, 5, StopFile::kOldConfig,
     SharedFilesOnly("belongs to another user, in a directory where only owners may remove files"), StopRemedy::kWords,
     SharedFilesOnly("run the upgrade as the owner of the file or of the directory"), StopLeaves::kNothingWritten},
    {kOldConfigRemovableLook, 0, StopFile::kOldConfig, "could not be looked at to see whether this user may remove it",
     StopRemedy::kFromCode, nullptr, StopLeaves::kNothingWritten},
    {kDirectoryOpen, 0, StopFile::kDirectory, "could not be opened, so nothing written there could be made safe",
     StopRemedy::kFromCode, nullptr, StopLeaves::kNothingWritten},
    {kOldConfigSealed, 5, StopFile::kOldConfig, SharedFilesOnly("is immutable or append-only"), StopRemedy::kWords,
     SharedFilesOnly("have root clear that attribute (chattr -i -a)"), StopLeaves::kNothingWritten},
    {kDirectorySealed, 5, StopFile::kDirectory, SharedFilesOnly("is immutable or append-only"), StopRemedy::kWords,
     SharedFilesOnly("have root clear that attribute (chattr -i -a)"), StopLeaves::kNothingWritten},
    {kDirectorySealedLook, 0, StopFile::kDirectory,
     "could not be looked at to see whether it is immutable or append-only", StopRemedy::kFromCode, nullptr,
     StopLeaves::kNothingWritten},
    {kOldConfigChangedBeforeRename, 5, StopFile::kOldConfig, "changed while it was being upgraded; nothing was written",
     StopRemedy::kWords, "let whatever writes it finish", StopLeaves::kTempRemoved},
    {kOldConfigChangedBeforeRemove, 5, StopFile::kOldConfig, "changed after the new file was written, so it was kept",
     StopRemedy::kWords, "let whatever writes it finish", StopLeaves::kBoth},
    {kOldConfigLookBeforeRename, 0, StopFile::kOldConfig,
     "could not be looked at again before the new file took its place, so nothing was written", StopRemedy::kFromCode,
     nullptr, StopLeaves::kTempRemoved},
    {kOldConfigLookBeforeRemove, 0, StopFile::kOldConfig,
     "could not be looked at again after the new file was written, so it was kept", StopRemedy::kFromCode, nullptr,
     StopLeaves::kBoth},
    {kOldConfigRemove, 0, StopFile::kOldConfig, "could not be removed after the new file was written",
     StopRemedy::kFromCode, nullptr, StopLeaves::kBoth},
    {kRemoveFlushDir, 0, StopFile::kDirectory, "could not be flushed to the disk after the removal",
     StopRemedy::kFromCode, nullptr, StopLeaves::kUpgraded},
    {kNewConfigLookUp, 0, StopFile::kNewConfig, "could not be looked at", StopRemedy::kFromCode, nullptr,
     StopLeaves::kNothingWritten},
    {kNewConfigIsDirectory, 5, StopFile::kNewConfig, "is a directory", StopRemedy::kWords, "move it away or rename it",
     StopLeaves::kNothingWritten},
    {kNewConfigReadOnly, 5, StopFile::kNewConfig, "is read-only", StopRemedy::kMakeWritable, "make it writable",
     StopLeaves::kNothingWritten},
    {kNewConfigRemovable, 5, StopFile::kNewConfig,
     SharedFilesOnly("belongs to another user, in a directory where only owners may replace files"), StopRemedy::kWords,
     SharedFilesOnly("run the upgrade as the owner of the file or of the directory"), StopLeaves::kNothingWritten},
    {kNewConfigTwice, 5, StopFile::kNewConfig, "is there under two spellings of its name", StopRemedy::kWords,
     "keep the one with your settings, move the other away", StopLeaves::kNothingWritten},
    {kNewConfigRemovableLook, 0, StopFile::kNewConfig, "could not be looked at to see whether this user may replace it",
     StopRemedy::kFromCode, nullptr, StopLeaves::kNothingWritten},
    {kNewConfigAnothers, 5, StopFile::kNewConfig,
     SharedFilesOnly("belongs to another user than the one the upgrade acts as (in a directory that others may "
                     "write, root acts as the owner of voskel.cfg), and is not replaced"),
     StopRemedy::kWords,
     SharedFilesOnly("let its owner move it away if it is to be replaced (ls -l shows whose each file is)"),
     StopLeaves::kNothingWritten},
    {kTempClearStale, 0, StopFile::kTempFile, "is left from an earlier run and could not be removed",
     StopRemedy::kFromCode, nullptr, StopLeaves::kNothingWritten},
    {kTempCreate, 0, StopFile::kTempFile, "could not be created", StopRemedy::kFromCode, nullptr,
     StopLeaves::kNothingWritten},
    {kTempTakeOver, 0, StopFile::kTempFile,
     SharedFilesOnly("could not be given the owner and mode of the old voskel2.cfg"), StopRemedy::kFromCode, nullptr,
     StopLeaves::kTempRemoved},
    {kTempWrite, 0, StopFile::kTempFile, "could not be written", StopRemedy::kFromCode, nullptr,
     StopLeaves::kTempRemoved},
    {kTempFlush, 0, StopFile::kTempFile, "could not be flushed to the disk", StopRemedy::kFromCode, nullptr,
     StopLeaves::kTempRemoved},
    {kTempClose, 0, StopFile::kTempFile, "could not be closed", StopRemedy::kFromCode, nullptr,
     StopLeaves::kTempRemoved},
    {kTempReadBack, 0, StopFile::kTempFile, "could not be read back from the disk", StopRemedy::kFromCode, nullptr,
     StopLeaves::kTempRemoved},
    {kTempReadBackDiffers, 101, StopFile::kTempFile,
     "did not keep what was written: the disk gave back less, or other bytes", StopRemedy::kWords,
     "free some space on the disk, or check it", StopLeaves::kTempRemoved},
    {kTempRename, 0, StopFile::kTempFile, "could not be renamed to voskel2.cfg", StopRemedy::kFromCode, nullptr,
     StopLeaves::kTempRemoved},
    {kRenameFlushDir, 0, StopFile::kDirectory, "could not be flushed to the disk after the rename",
     StopRemedy::kFromCode, nullptr, StopLeaves::kBoth},
    {OldConfigItem(1), 0, StopFile::kOldConfig, "could not be read", StopRemedy::kFromCode, nullptr,
     StopLeaves::kNothingWritten},
    {kOldConfigClose, 0, StopFile::kOldConfig, "could not be closed after reading", StopRemedy::kFromCode, nullptr,
     StopLeaves::kNothingWritten},
    {kNamedDirectory, 0, StopFile::kDirectory, "could not be entered", StopRemedy::kFromCode, nullptr,
     StopLeaves::kNothingWritten},
    {kNamedDirectoryRun, 0, StopFile::kDirectory, OwnRunsOnly("could not be given a run of its own"),
     StopRemedy::kFromCode, nullptr, StopLeaves::kNothingWritten},
    {kNamedDirectoryLink, 5, StopFile::kDirectory,
     SharedFilesOnly("is reached through another user's link to a directory that is not theirs, which is not followed"),
     StopRemedy::kWords, SharedFilesOnly("name the directory itself, if it is the one meant"),
     StopLeaves::kNothingWritten},
    {kNamedDirectoryEnded, 5, StopFile::kDirectory,
     OwnRunsOnly("had a run that was stopped, or ran past # seconds, and was ended"), StopRemedy::kWords,
     OwnRunsOnly("look at what stops or holds runs there"), StopLeaves::kNothingWritten, kOthersRunSeconds},
    {kNamedDirectoryUnended, 5, StopFile::kDirectory,
     OwnRunsOnly("had a run that was killed and could not be ended, and was left behind (a file system that "
                 "does not answer can hold a process so)"),
     StopRemedy::kWords, OwnRunsOnly("look at what holds it (ps -o pid,stat,wchan,args) and at the file systems there"),
     StopLeaves::kNothingWritten},
    {kNamedDirectoryClosedMount, 5, StopFile::kDirectory,
     SharedFilesOnly("lies on a file system that another user mounted (FUSE and the like), or in /proc, which the "
                     "upgrade does not enter: such a file system may claim any owner, and may never answer"),
     StopRemedy::kWords, SharedFilesOnly("run the upgrade there as the user who mounted it"),
     StopLeaves::kNothingWritten},
};

constexpr bool SameSite(StopSite a, StopSite b) { return a.segment == b.segment && a.offset == b.offset; }

constexpr bool IsItemSite(StopSite site) {
  return site.segment == OldConfigItem(1).segment && site.offset >= 1 && site.offset <= kItemCount;
}

// The row that describes `site`, or nullptr for a location of no row.
constexpr const StopEntry* FindStopEntry(StopSite site) {
  const StopSite row = IsItemSite(site) ? OldConfigItem(1) : site;
  for (const StopEntry& entry : kStopTable) {
    if (SameSite(entry.site, row)) return &entry;
  }
  return nullptr;
}

constexpr bool EachLocationOnce() {
  for (std::size_t i = 0; i < std::size(kStopTable); ++i) {
    for (std::size_t j = i + 1; j < std::size(kStopTable); ++j) {
      if (SameSite(kStopTable[i].site, kStopTable[j].site)) return false;
    }
  }
  return true;
}
static_assert(EachLocationOnce(), "two rows of the stop table share a location");
static_assert(FindStopEntry(OldConfigItem(kItemCount)) == FindStopEntry(OldConfigItem(1)));

}  // namespace voskel::sites
