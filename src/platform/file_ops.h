// File operations in the current directory: the seam between the upgrade
// and each system's file calls (linux/, windows/ and dos/file_ops.cpp).
//
// Every function answers one question or does one step, and returns 0 for
// success or the DOS error code of the failure, for the caller to stop on at
// its own site. Until BeginWriteStep (interrupt.h) a pending keyboard
// interrupt ends the process quietly inside any of them.
//
// Names are looked at themselves, never through a symbolic link, except by
// OsIdentifyName and OsOpenForReading, which follow links as the reader does,
// and OsOpenPlainFile, which follows only a link it may trust.
//
// "Sealed" is the one word here for an entry that the file system refuses to
// change, whoever asks: immutable or append-only where a system has such
// flags. It has nothing to do with the run lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "dosrules/dos_names.h"
#include "dosrules/stop_line.h"

namespace voskel {

// An open file, as the operating system numbers it.
struct FileHandle {
  std::intptr_t os = -1;
};

// What tells one file from another and one state of it from the next: a file
// that was replaced, or written to, gets another identity.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t file = 0;
  std::uint64_t size = 0;
  std::int64_t modified = 0;  // nanoseconds
  std::int64_t changed = 0;   // nanoseconds
};

constexpr bool SameIdentity(const FileIdentity& a, const FileIdentity& b) {
  return a.device == b.device && a.file == b.file && a.size == b.size && a.modified == b.modified &&
         a.changed == b.changed;
}

// What a replacement must keep of the file it replaces. Only the platform
// that filled it reads `data`; to the upgrade it is a token to pass on.
struct KeptAttributes {
  bool any = false;  // false: nothing to keep, the new file gets the defaults
  alignas(8) unsigned char data[16] = {};
};

// Who may see what a file holds, as the platform counts it: taken from the
// file the settings were read from, so that the file made from them is no
// more open. Only the platform that filled it reads `data`.
struct SourceAccess {
  bool any = false;  // false: the system keeps nothing of the kind
  alignas(8) unsigned char data[16] = {};
};

// What opened as the settings file, judged by the open file itself, never by
// a look taken before, which a swap between the two would fool. Whoever may
// write to the run's directory (or owns it, when root runs the upgrade) may
// have planted it to make the run read what they may not.
enum class PlainFileVerdict {
  kPlain,            // a regular file, reached safely: it may be read
  kDirectory,        // no file at all, as if there were none
  kNotPlain,         // a FIFO, a device or a socket, which could block or never end
  kOtherFileSystem,  // reached off the directory's own file system (/proc, /sys, /dev)
  kForeignLink,      // a link of another user's to what is not theirs (or any link, where links are not judged)
  kSharedFile,       // a file with other names too, not the runner's (or any, where owners are not known)
  kLeased,           // another program holds it so that it may not be opened now (a lease): it was not opened
};

// An entry that the run will remove once the new file is in place.
struct EntryToRemove {
  bool readOnly = false;  // nobody may write it before clearing that
  bool sealed = false;
};

// An entry that the run will replace with the new file.
struct EntryToReplace {
  bool exists = false;
  bool isDirectory = false;
  bool readOnly = false;
  KeptAttributes keep;
};

// The held directory is the current directory, opened once at the start of
// the run and held open to its end. The run's names are still given relative
// to the current directory, which the run never changes. What each system
// holds, locks and flushes, it says in its own file_ops.cpp.

// Opens and holds the current directory. A failure is kept: the calls on
// the held directory then return it.
[[nodiscard]] int OsOpenRunDirectory();
// Takes the run lock, which holds the current directory until the process
// ends, waiting at most `seconds` for another run to let go of it (0: only
// if it is free now). `*busy` is true when another held it all that time;
// nothing was changed then. A file system that cannot lock, or a directory
// that did not open, gives success, unlocked.
[[nodiscard]] int OsLockRunDirectory(int seconds, bool* busy);
// Takes the run lock once the settings' file `settings` is open: one that
// only those who may change the settings can take, where the system tells
// them apart (on Linux a write lock on the file itself, or the held
// directory's lock where this user may not write the file), and the held
// directory's lock elsewhere. Waits as OsLockRunDirectory does; `*busy` as
// there. `*leased` is true, and nothing taken, when another program holds
// the file so that it may not be opened for writing now (a lease).
[[nodiscard]] int OsLockSettings(FileHandle settings, int seconds, bool* busy, bool* leased);
// Whether the held directory is sealed; one that did not open gives the
// failure of its opening.
[[nodiscard]] int OsRunDirectorySealed(bool* sealed);
// Makes the names in the held directory (creations, renames, removals) durable.
[[nodiscard]] int OsFlushRunDirectory();

// Bounds the run, for a run that another user could otherwise hold: from
// `seconds` on, the file call under way, or the next, ends the run.
// `discard` is called first (the temporary file's owner removes what it
// made); then the process stops with `code` at `site` and `words`
// (FatalIoStop), which must live as long as the process. Where no run works
// in another user's directory (Windows, DOS) this does nothing.
void OsBoundRun(int seconds, int code, StopSite site, std::string_view words, void (*discard)());

// From now on, a read of `file` that brings it past `size` bytes (the size
// it had when it was opened and judged) calls `stop`, which ends the
// process. So a file that someone keeps growing is caught as its bytes
// come, not when the run has read them all. Where no run works in another
// user's directory (Windows, DOS) this does nothing.
void OsStopIfReadPast(FileHandle file, std::uint64_t size, void (*stop)());

// Fills in all `n` searches in one look at the current directory. A
// directory that may not be listed gives success with exactly the name asked
// for, when an entry of that very name is there; one that did not open for
// another reason gives the failure of its opening, or of the listing.
[[nodiscard]] int OsFindDosNames(DosNameSearch* searches, int n);

// Opens for reading only, through a link; nobody may write the file while it
// is open, where the system can refuse that. For the reader's tests and the
// fuzzer over files of their own: the run opens the settings only through
// OsOpenPlainFile, which judges what opened, and never again by name to
// report on them.
[[nodiscard]] int OsOpenForReading(const char* path, FileHandle* file);
// Opens `name` for reading as settings: without blocking, and following a
// link only when the runner owns it or its owner also owns what it leads to.
// A failure to open gives its code. Otherwise 0, with the file open (to be
// closed) and `*verdict` saying whether it may be read; nothing has been read
// from it either way. A plain file's identity and who may see what it holds
// come from the same look at the open file that judged it.
[[nodiscard]] int OsOpenPlainFile(const char* name, FileHandle* file, PlainFileVerdict* verdict,
                                  FileIdentity* identity, SourceAccess* access);
[[nodiscard]] int OsIdentify(FileHandle file, FileIdentity* identity);
// The identity of what `path` names now, through a link; a missing name gives 2.
[[nodiscard]] int OsIdentifyName(const char* path, FileIdentity* identity);
// Reads at most `size` bytes; `*got` is 0 only at the end of the file.
[[nodiscard]] int OsRead(FileHandle file, void* buffer, std::size_t size, std::size_t* got);
// Moves the read position past a hole that it stands in: a part of a sparse
// file that the file system stores no data for, which reads as zero bytes.
// A system or file system without holes leaves the position as it is.
[[nodiscard]] int OsSkipHole(FileHandle file);
// Pure: what the new file gets when it replaces the file `keep` came from (or
// nothing, when `keep.any` is false) and holds what was read from a file of
// `source`: never more open than either, never a set-id bit, and the old
// owner only where the old file is plainly that of the settings' owner.
[[nodiscard]] KeptAttributes NarrowedToSource(const KeptAttributes& keep, const SourceAccess& source);
// Whether the file `keep` came from is a third user's: neither the runner's
// nor that of the settings' file `source`, where files have owners; and
// where root works for the settings' owner in a directory others may write
// (OsActAsSettingsOwner), anyone's but the runner's. Such a file is never
// replaced: in a directory that several may write, the settings of one
// would take the place of another's file.
[[nodiscard]] bool IsThirdUsersFile(const KeptAttributes& keep, const SourceAccess& source);
// Creates a new file, never through an existing name or link, with no wider
// access than `keep` will give it (or the defaults when it keeps nothing),
// open for writing and for OsReadBackStored.
[[nodiscard]] int OsCreateNew(const char* path, const KeptAttributes& keep, FileHandle* file);
// Stores all `size` bytes or fails; a disk that takes fewer gives 101.
[[nodiscard]] int OsWriteAll(FileHandle file, const void* data, std::size_t size);
// Gives the open file what `keep` holds, where it differs from what the file
// has. A file system that stores none of it is no failure.
[[nodiscard]] int OsKeepAttributes(FileHandle file, const KeptAttributes& keep);
[[nodiscard]] int OsFlushFile(FileHandle file);
// Reads a file that OsCreateNew made and OsFlushFile flushed, from its
// start, as the file system holds it rather than as this system's cache of
// it does, where the file system allows that: up to `size` bytes, `*got` of
// them, fewer only where the file ends. Nothing is written to the file
// after it, so where it leaves the file's position does not matter. (A
// system whose flush leaves no cache behind may simply seek to the start and
// read through the same handle until `size` bytes or the end.)
[[nodiscard]] int OsReadBackStored(FileHandle file, void* buffer, std::size_t size, std::size_t* got);
[[nodiscard]] int OsClose(FileHandle file);
[[nodiscard]] int OsRename(const char* from, const char* to);
[[nodiscard]] int OsRemove(const char* path);
// Removes the file of `name` that an earlier run left behind under the
// run's own name for it, whatever the system's tools made of it since (on
// DOS: read-only, hidden or system, which its removal refuses). A directory
// of that name is no leftover and is refused; a missing name gives 2.
[[nodiscard]] int OsRemoveLeftover(const char* name);

// The checks before anything is written.
// What stands at `name`, to be removed later. A link is looked at itself: it
// is neither read-only nor sealed. A missing name is no failure.
[[nodiscard]] int OsLookAtEntryToRemove(const char* name, EntryToRemove* entry);
// What stands at `name`, to be replaced later. A link is looked at itself: it
// is no directory, not read-only and keeps nothing. A missing name is no
// failure: `entry->exists` is then false.
[[nodiscard]] int OsLookAtEntryToReplace(const char* name, EntryToReplace* entry);
// Whether this process may create and remove names in the current directory.
[[nodiscard]] int OsCheckDirectoryWritable();
// Whether this process may remove `name` from the current directory (in a
// sticky directory like /tmp it must own the file or the directory):
// `*removable` says it; a look that failed gives its code. A missing file is
// removable.
[[nodiscard]] int OsCheckRemovable(const char* name, bool* removable);

}  // namespace voskel
