// File operations in the current directory. Each wraps one system call in the
// same shape: it is resumed after an interrupting signal, a write is repeated
// until every byte is stored, and a failure comes back as its DOS error code
// (0 for success) for the caller to stop on at its own site.
#pragma once

#include <cstddef>

namespace voskel {

struct FileInfo {
  bool exists = false;
  bool isDirectory = false;
  bool anyWriteBit = false;  // a file no permission bit lets anyone write is read-only
  unsigned mode = 0;         // permission bits, 07777 at most
  unsigned owner = 0;
  unsigned group = 0;
};

int OsOpenForReading(const char* path, int* fd);
int OsIsDirectory(int fd, bool* isDirectory);
// Reads at most `size` bytes; `*got` is 0 only at the end of the file.
int OsRead(int fd, void* buffer, std::size_t size, std::size_t* got);
// Creates a new file, never through an existing name or link, with mode 0666
// less the umask.
int OsCreateNew(const char* path, int* fd);
// Stores all `size` bytes or fails; a disk that takes fewer gives 101.
int OsWriteAll(int fd, const void* data, std::size_t size);
// Gives the open file the permission bits of `like`, and its owner and group
// where this process may (as root), so that a replaced file stays its owner's.
int OsTakeOverOwnerAndMode(int fd, const FileInfo& like);
int OsFlushFile(int fd);
int OsClose(int fd);
int OsRename(const char* from, const char* to);
int OsRemove(const char* path);
// Makes the names in a directory (creations, renames, removals) durable.
int OsFlushDirectory(const char* path);
// A missing file is no failure: `info->exists` is then false.
int OsLookUp(const char* path, FileInfo* info);
// Whether this process may create and remove names in the directory.
int OsCheckDirectoryWritable(const char* path);
// Whether this process may remove `name` from the current directory, which in
// a sticky directory (like /tmp) also takes owning the file or the directory.
// A missing file is no failure.
int OsCheckRemovable(const char* name);

}  // namespace voskel
