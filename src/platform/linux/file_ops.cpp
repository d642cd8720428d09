// The file operations on Linux that are one call each: reading, writing,
// flushing, closing, renaming and removing, and the looks before the write.
// The held directory and its lock (run_lock.cpp), the run's bound
// (run_bound.cpp), the name search (name_search.cpp), the settings' file's
// judging (plain_file.cpp) and what a replacement keeps
// (kept_attributes.cpp) have files of their own; file_calls.h is what they
// share.
#include "platform/file_ops.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "dosrules/dos_errors.h"
#include "platform/linux/file_calls.h"
#include "platform/opaque_token.h"

namespace voskel {

namespace linux_files {

FileIdentity IdentityOf(const struct stat& st) {
  FileIdentity id;
  id.device = static_cast<std::uint64_t>(st.st_dev);
  id.file = static_cast<std::uint64_t>(st.st_ino);
  id.size = static_cast<std::uint64_t>(st.st_size);
  id.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  id.changed = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  return id;
}

}  // namespace linux_files

using namespace linux_files;

int OsOpenForReading(const char* path, FileHandle* file) {
  const int fd = Guarded([&] { return open(path, O_RDONLY | O_NOCTTY | O_CLOEXEC); });
  file->os = fd;
  return fd < 0 ? Failure() : 0;
}

int OsIdentify(FileHandle file, FileIdentity* identity) {
  struct stat st {};
  if (Guarded([&] { return fstat(Fd(file), &st); }) != 0) return Failure();
  *identity = IdentityOf(st);
  return 0;
}


int OsIdentifyName(const char* path, FileIdentity* identity) {
  struct stat st {};
  if (Guarded([&] { return stat(path, &st); }) != 0) return Failure();
  *identity = IdentityOf(st);
  return 0;
}

int OsRead(FileHandle file, void* buffer, std::size_t size, std::size_t* got) {
  const ssize_t n = Guarded([&] { return read(Fd(file), buffer, size); });
  *got = n < 0 ? 0 : static_cast<std::size_t>(n);
  if (n > 0 && Fd(file) == watched.fd) {
    watched.position += n;
    if (watched.position > watched.size) watched.stop();
  }
  return n < 0 ? Failure() : 0;
}

namespace {

// Where a skip over a hole left the watched file (OsStopIfReadPast).
off_t Moved(FileHandle file, off_t to) {
  if (to >= 0 && Fd(file) == watched.fd) {
    watched.position = to;
    if (to > watched.size) watched.stop();
  }
  return to;
}

}  // namespace

int OsSkipHole(FileHandle file) {
  const off_t at = Guarded([&] { return lseek(Fd(file), 0, SEEK_CUR); });
  if (at < 0) return Failure();
  if (Moved(file, Guarded([&] { return lseek(Fd(file), at, SEEK_DATA); })) >= 0) return 0;
  // No data after the position: the file ends in this hole, and the next
  // read is to find that end.
  if (errno == ENXIO) return Moved(file, Guarded([&] { return lseek(Fd(file), 0, SEEK_END); })) < 0 ? Failure() : 0;
  // A file system that cannot tell, or a file that has no holes at all.
  if (errno == EINVAL || errno == EOPNOTSUPP || errno == ESPIPE) return 0;
  return Failure();
}

int OsCreateNew(const char* path, const KeptAttributes& keep, FileHandle* file) {
  // No wider than the mode it will get, so that nobody can open it meanwhile
  // who could not open the file it replaces or the settings it will hold.
  const mode_t mode = keep.any ? (Unpack(keep).mode & 0777) : 0666;
  const int fd = Guarded(
      [&] { return open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, mode); });
  file->os = fd;
  return fd < 0 ? Failure() : 0;
}

int OsWriteAll(FileHandle file, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = Guarded([&] { return write(Fd(file), p, size); });
    if (n < 0) return Failure();
    // A write that stores nothing and reports nothing is a full disk.
    if (n == 0) return kDosDiskFull;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

int OsFlushFile(FileHandle file) {
  const int rc = Guarded([&] { return fsync(Fd(file)); });
  return rc != 0 ? Failure() : 0;
}

int OsReadBackStored(FileHandle file, void* buffer, std::size_t size, std::size_t* got) {
  *got = 0;
  // After the flush the cached pages are clean, so the kernel drops them on
  // this advice and the reads below go to the file system: through FUSE to
  // its server, over NFS to the server. A file system whose cache is its
  // store (tmpfs) ignores it. O_DIRECT would pass the cache by too, but wants
  // buffers and lengths aligned to the device, and some file systems refuse
  // it. posix_fadvise gives its error as its result, not in errno.
  const int advice = Guarded([&] { return posix_fadvise(Fd(file), 0, 0, POSIX_FADV_DONTNEED); });
  if (advice != 0) return DosCodeOfFailure(advice);
  char* p = static_cast<char*>(buffer);
  while (*got < size) {
    const ssize_t n = Guarded([&] { return pread(Fd(file), p + *got, size - *got, static_cast<off_t>(*got)); });
    if (n < 0) return Failure();
    if (n == 0) return 0;
    *got += static_cast<std::size_t>(n);
  }
  return 0;
}

int OsClose(FileHandle file) {
  // Linux releases the descriptor even when close reports EINTR, so it is
  // never repeated (that could close a descriptor opened meanwhile) and EINTR
  // is no failure; the data was made durable by the flush before it.
  if (close(Fd(file)) != 0 && errno != EINTR) return Failure();
  return 0;
}

int OsRename(const char* from, const char* to) {
  const int rc = Guarded([&] { return std::rename(from, to); });
  return rc != 0 ? Failure() : 0;
}

int OsRemove(const char* path) {
  const int rc = Guarded([&] { return unlink(path); });
  return rc != 0 ? Failure() : 0;
}

// A mode keeps nobody from removing a name; the directory's rights decide.
int OsRemoveLeftover(const char* name) { return OsRemove(name); }

int OsLookAtEntryToRemove(const char* name, EntryToRemove* entry) {
  *entry = EntryToRemove{};
  // One look gives the mode and, where the file system reports them there,
  // the immutable and append-only flags too. On a kernel without statx the C
  // library stands in for it with a plain look, which reports no flags; a
  // sandbox that refuses it (EPERM) gets the plain look here.
  struct statx stx {};
  const std::uint64_t sealing = STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND;
  mode_t mode = 0;
  bool flagsKnown = false;
  if (Guarded([&] { return statx(AT_FDCWD, name, AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_MODE, &stx); }) == 0) {
    mode = stx.stx_mode;
    flagsKnown = (stx.stx_attributes_mask & sealing) == sealing;
    entry->sealed = flagsKnown && S_ISREG(mode) && (stx.stx_attributes & sealing) != 0;
  } else if (errno == EPERM || errno == ENOSYS) {
    struct stat st {};
    if (Guarded([&] { return lstat(name, &st); }) != 0) return errno == ENOENT ? 0 : Failure();
    mode = st.st_mode;
  } else {
    return errno == ENOENT ? 0 : Failure();
  }
  // A link is removed itself; what it points to is no concern.
  if (S_ISLNK(mode)) return 0;
  entry->readOnly = (mode & 0222) == 0;
  if (!S_ISREG(mode) || flagsKnown) return 0;
  // Elsewhere the flags can only be read through an open file; a FIFO must
  // not block.
  const int fd = Guarded([&] { return open(name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC); });
  if (fd < 0) return errno == EACCES ? 0 : Failure();
  const int flags = SealedByFlags(fd, &entry->sealed);
  const int closeCode = OsClose(FileHandle{fd});
  return flags != 0 ? flags : closeCode;
}

int OsCheckDirectoryWritable() {
  const int rc = Guarded([] { return faccessat(AT_FDCWD, ".", W_OK | X_OK, AT_EACCESS); });
  return rc != 0 ? Failure() : 0;
}

int OsCheckRemovable(const char* name, bool* removable) {
  *removable = true;
  struct stat file {};
  struct stat dir {};
  if (Guarded([&] { return lstat(name, &file); }) != 0) return errno == ENOENT ? 0 : Failure();
  const int dirLook = LookAtDirectory(&dir);
  if (dirLook != 0) return dirLook;
  const uid_t me = Runner();
  // Root stands for the capability that overrides the sticky bit.
  *removable = (dir.st_mode & S_ISVTX) == 0 || me == 0 || file.st_uid == me || dir.st_uid == me;
  return 0;
}

}  // namespace voskel
