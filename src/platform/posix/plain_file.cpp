// Opening the settings file on Linux: the entry is first opened for a look
// only (O_PATH: no device is opened, no FIFO blocks), a link is followed by
// hand so that its owner is known, and the file opened for reading is judged
// by its own descriptor.
#include "platform/plain_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/dos_errors.h"
#include "platform/posix/errno_errors.h"
#include "platform/posix/interrupt.h"

namespace voskel {

namespace {

int Failure() { return DosCodeFromErrno(errno); }

template <typename Call>
auto Resumed(Call call) {
  decltype(call()) rc;
  do {
    EndIfQuietInterrupt();
    rc = call();
  } while (rc < 0 && errno == EINTR);
  return rc;
}

// The kernel's own rule for links in sticky directories (protected_symlinks),
// here in every directory: a link is trusted when the runner made it, or when
// whoever made it owns what it leads to. Following one off the directory's
// file system would reach /proc, /sys or /dev. A file with other names may be
// a link to someone else's file made where protected_hardlinks is off.
PlainFileVerdict Judge(const struct stat& st, const struct stat& dir, bool viaLink, uid_t linkOwner) {
  if (S_ISDIR(st.st_mode)) return PlainFileVerdict::kDirectory;
  if (!S_ISREG(st.st_mode)) return PlainFileVerdict::kNotPlain;
  if (st.st_dev != dir.st_dev) return PlainFileVerdict::kOtherFileSystem;
  const uid_t me = geteuid();
  if (viaLink && linkOwner != me && linkOwner != st.st_uid) return PlainFileVerdict::kForeignLink;
  if (st.st_nlink > 1 && st.st_uid != me) return PlainFileVerdict::kSharedFile;
  return PlainFileVerdict::kPlain;
}

// Closes a descriptor that was only looked at; see OsClose for EINTR.
int CloseLook(int fd) { return close(fd) != 0 && errno != EINTR ? Failure() : 0; }

}  // namespace

int OsOpenPlainFile(const char* name, FileHandle* file, PlainFileVerdict* verdict) {
  file->os = -1;
  *verdict = PlainFileVerdict::kNotPlain;
  struct stat dir {};
  if (Resumed([&] { return stat(".", &dir); }) != 0) return Failure();
  int look = Resumed([&] { return open(name, O_PATH | O_NOFOLLOW | O_CLOEXEC); });
  if (look < 0) return Failure();
  struct stat st {};
  if (Resumed([&] { return fstat(look, &st); }) != 0) {
    const int code = Failure();
    static_cast<void>(CloseLook(look));
    return code;
  }
  const bool viaLink = S_ISLNK(st.st_mode);
  const uid_t linkOwner = st.st_uid;
  const char* path = name;
  int follow = O_NOFOLLOW;
  // The link that was looked at is read through its descriptor, so a link
  // swapped in meanwhile cannot lend it another target.
  static char target[PATH_MAX + 1];
  if (viaLink) {
    const ssize_t n = Resumed([&] { return readlinkat(look, "", target, sizeof target - 1); });
    const int readCode = n < 0 ? Failure() : 0;
    const int closeCode = CloseLook(look);
    if (readCode != 0) return readCode;
    if (closeCode != 0) return closeCode;
    if (static_cast<std::size_t>(n) >= sizeof target - 1) return DosCodeFromErrno(ENAMETOOLONG);
    target[n] = '\0';
    path = target;
    follow = 0;
    look = Resumed([&] { return open(path, O_PATH | O_CLOEXEC); });
    if (look < 0) return Failure();
    if (Resumed([&] { return fstat(look, &st); }) != 0) {
      const int code = Failure();
      static_cast<void>(CloseLook(look));
      return code;
    }
  }
  *verdict = Judge(st, dir, viaLink, linkOwner);
  if (*verdict != PlainFileVerdict::kPlain) {
    // Held for the caller to close, as an opened file is.
    file->os = look;
    return 0;
  }
  const int fd = Resumed([&] { return open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | follow); });
  const int openCode = fd < 0 ? Failure() : 0;
  const int closeCode = CloseLook(look);
  if (openCode != 0) return openCode;
  file->os = fd;
  if (closeCode != 0) return closeCode;
  // What opened is judged again: the name may have been swapped since the look.
  struct stat opened {};
  if (Resumed([&] { return fstat(fd, &opened); }) != 0) return Failure();
  *verdict = Judge(opened, dir, viaLink, linkOwner);
  return 0;
}

int OsSkipHole(FileHandle file) {
  const int fd = static_cast<int>(file.os);
  const off_t at = Resumed([&] { return lseek(fd, 0, SEEK_CUR); });
  if (at < 0) return Failure();
  if (Resumed([&] { return lseek(fd, at, SEEK_DATA); }) >= 0) return 0;
  // No data after the position: the file ends in this hole, and the next
  // read is to find that end.
  if (errno == ENXIO) return Resumed([&] { return lseek(fd, 0, SEEK_END); }) < 0 ? Failure() : 0;
  // A file system that cannot tell, or no file that has holes at all.
  if (errno == EINVAL || errno == EOPNOTSUPP || errno == ESPIPE) return 0;
  return Failure();
}

}  // namespace voskel
