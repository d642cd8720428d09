// The file operations on Linux. Every system call sits in exactly one wrapper
// here, and errno is turned into a DOS code only through DosCodeFromErrno.
#include "platform/file_ops.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/dos_errors.h"

namespace voskel {

namespace {

int Failure() { return DosCodeFromErrno(errno); }

// Repeats a system call that a signal interrupted before it did anything; it
// returns what the call finally returned, with errno as the call left it.
template <typename Call>
auto Resumed(Call call) {
  decltype(call()) rc;
  do {
    rc = call();
  } while (rc < 0 && errno == EINTR);
  return rc;
}

}  // namespace

int OsOpenForReading(const char* path, int* fd) {
  *fd = Resumed([&] { return open(path, O_RDONLY | O_NOCTTY | O_CLOEXEC); });
  return *fd < 0 ? Failure() : 0;
}

int OsIsDirectory(int fd, bool* isDirectory) {
  struct stat st {};
  if (Resumed([&] { return fstat(fd, &st); }) != 0) return Failure();
  *isDirectory = S_ISDIR(st.st_mode);
  return 0;
}

int OsRead(int fd, void* buffer, std::size_t size, std::size_t* got) {
  const ssize_t n = Resumed([&] { return read(fd, buffer, size); });
  *got = n < 0 ? 0 : static_cast<std::size_t>(n);
  return n < 0 ? Failure() : 0;
}

int OsCreateNew(const char* path, int* fd) {
  *fd = Resumed([&] { return open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666); });
  return *fd < 0 ? Failure() : 0;
}

int OsWriteAll(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = Resumed([&] { return write(fd, p, size); });
    if (n < 0) return Failure();
    // A write that stores nothing and reports nothing is a full disk.
    if (n == 0) return kDosDiskFull;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

int OsTakeOverOwnerAndMode(int fd, const FileInfo& like) {
  // The owner first: a change of owner may clear set-id bits that the mode
  // then puts back.
  if (geteuid() == 0) {
    const auto owner = static_cast<uid_t>(like.owner);
    const auto group = static_cast<gid_t>(like.group);
    if (Resumed([&] { return fchown(fd, owner, group); }) != 0) return Failure();
  }
  const int rc = Resumed([&] { return fchmod(fd, static_cast<mode_t>(like.mode)); });
  return rc != 0 ? Failure() : 0;
}

int OsFlushFile(int fd) {
  const int rc = Resumed([&] { return fsync(fd); });
  return rc != 0 ? Failure() : 0;
}

int OsClose(int fd) {
  // Linux releases the descriptor even when close reports EINTR, so it is
  // never repeated (that could close a descriptor opened meanwhile) and EINTR
  // is no failure; the data was made durable by the flush before it.
  if (close(fd) != 0 && errno != EINTR) return Failure();
  return 0;
}

int OsRename(const char* from, const char* to) {
  const int rc = Resumed([&] { return std::rename(from, to); });
  return rc != 0 ? Failure() : 0;
}

int OsRemove(const char* path) {
  const int rc = Resumed([&] { return unlink(path); });
  return rc != 0 ? Failure() : 0;
}

int OsFlushDirectory(const char* path) {
  const int fd = Resumed([&] { return open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (fd < 0) return Failure();
  const int rc = Resumed([&] { return fsync(fd); });
  // Some file systems cannot flush a directory and say EINVAL; their names
  // are as durable as they will get.
  const int syncCode = rc != 0 && errno != EINVAL ? Failure() : 0;
  const int closeCode = OsClose(fd);
  return syncCode != 0 ? syncCode : closeCode;
}

int OsLookUp(const char* path, FileInfo* info) {
  struct stat st {};
  const int rc = Resumed([&] { return stat(path, &st); });
  *info = FileInfo{};
  if (rc != 0) return errno == ENOENT ? 0 : Failure();
  info->exists = true;
  info->isDirectory = S_ISDIR(st.st_mode);
  info->anyWriteBit = (st.st_mode & 0222) != 0;
  info->mode = static_cast<unsigned>(st.st_mode & 07777);
  info->owner = static_cast<unsigned>(st.st_uid);
  info->group = static_cast<unsigned>(st.st_gid);
  return 0;
}

int OsCheckDirectoryWritable(const char* path) {
  const int rc = Resumed([&] { return faccessat(AT_FDCWD, path, W_OK | X_OK, AT_EACCESS); });
  return rc != 0 ? Failure() : 0;
}

int OsCheckRemovable(const char* name) {
  struct stat file {};
  struct stat dir {};
  if (Resumed([&] { return lstat(name, &file); }) != 0) return errno == ENOENT ? 0 : Failure();
  if (Resumed([&] { return stat(".", &dir); }) != 0) return Failure();
  const uid_t me = geteuid();
  // Root stands for the capability that overrides the sticky bit.
  if ((dir.st_mode & S_ISVTX) != 0 && me != 0 && file.st_uid != me && dir.st_uid != me) {
    return DosCodeFromErrno(EPERM);
  }
  return 0;
}

}  // namespace voskel
