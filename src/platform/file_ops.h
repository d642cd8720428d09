// File operations in the current directory. Each wraps one system call in the
// same shape: a failure comes back as its DOS error code (0 for success) for
// the caller to stop on at its own site. Until BeginWriteStep (interrupt.h),
// a pending keyboard interrupt ends the process quietly inside any of them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dosrules/dos_names.h"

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
// reads the numbers; `any` is false for nothing to keep.
struct KeptAttributes {
  bool any = false;
  unsigned mode = 0;
  unsigned owner = 0;
  unsigned group = 0;
};

// An entry as the checks before writing need it. A symbolic link is looked at
// itself, never through: it is no directory, not read-only and keeps nothing.
struct FileInfo {
  bool exists = false;
  bool isDirectory = false;
  bool readOnly = false;      // nobody, not even its owner, may write it
  bool unchangeable = false;  // the file system refuses changes (immutable, append-only)
  KeptAttributes keep;
};

// Opens the current directory and holds it, for the run lock and the
// directory flushes. A failure is kept: the flushes then return it.
int OsOpenRunDirectory();
// Waits until no other run holds the current directory, then holds it until
// the process ends. A file system that cannot lock, or a directory that did
// not open, gives success, unlocked.
int OsLockRunDirectory();
// Whether the held directory refuses changes (immutable, append-only); one
// that did not open gives the failure of its opening.
int OsRunDirectoryUnchangeable(bool* unchangeable);
// Makes the names in the held directory (creations, renames, removals) durable.
int OsFlushRunDirectory();

// The entries of the held directory whose names match `name` as DOS
// matches them (SameDosName): `*count` of them, the first spelled in `found`.
// A directory that may not be listed gives success with exactly `name`, when
// an entry of that very name is there; one that did not open for another
// reason gives the failure of its opening.
int OsFindDosName(const char* name, DosName* found, int* count);

int OsOpenForReading(const char* path, FileHandle* file);
int OsIsDirectory(FileHandle file, bool* isDirectory);
int OsIdentify(FileHandle file, FileIdentity* identity);
// The identity of what `path` names now; a missing name gives 2.
int OsIdentifyName(const char* path, FileIdentity* identity);
// Reads at most `size` bytes; `*got` is 0 only at the end of the file.
int OsRead(FileHandle file, void* buffer, std::size_t size, std::size_t* got);
// Creates a new file, never through an existing name or link, with no wider
// access than `keep` will give it (or the defaults when it keeps nothing).
int OsCreateNew(const char* path, const KeptAttributes& keep, FileHandle* file);
// Stores all `size` bytes or fails; a disk that takes fewer gives 101.
int OsWriteAll(FileHandle file, const void* data, std::size_t size);
// Gives the open file what `keep` holds, where it differs from what the file
// has. A file system that stores no owners or modes is no failure.
int OsKeepAttributes(FileHandle file, const KeptAttributes& keep);
int OsFlushFile(FileHandle file);
int OsClose(FileHandle file);
int OsRename(const char* from, const char* to);
int OsRemove(const char* path);
// A missing file is no failure: `info->exists` is then false.
int OsLookUp(const char* path, FileInfo* info);
// Whether this process may create and remove names in the current directory.
int OsCheckDirectoryWritable();
// Whether this process may remove `name` from the current directory (in a
// sticky directory like /tmp it must own the file or the directory).
// A missing file is no failure.
int OsCheckRemovable(const char* name);

}  // namespace voskel
