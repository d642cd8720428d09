// The settings' file opened on Linux and judged by what opened: a link
// followed by hand, so that its owner is known, and trusted by the kernel's
// rule for links in sticky directories.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>

#include "platform/linux/file_calls.h"
#include "platform/opaque_token.h"

namespace voskel {

using namespace linux_files;

namespace {

// The kernel's rule for links in sticky world-writable directories
// (protected_symlinks), here in every directory: a link is trusted when the
// runner made it, or when whoever made it owns what it leads to. Off the
// directory's file system lie /proc, /sys and /dev. A file with other names
// may be a link to someone else's file, where protected_hardlinks is off.
PlainFileVerdict Judge(const struct stat& st, const struct stat& dir, bool viaLink, uid_t linkOwner) {
  if (S_ISDIR(st.st_mode)) return PlainFileVerdict::kDirectory;
  if (!S_ISREG(st.st_mode)) return PlainFileVerdict::kNotPlain;
  if (st.st_dev != dir.st_dev) return PlainFileVerdict::kOtherFileSystem;
  const uid_t me = Runner();
  if (viaLink && linkOwner != me && linkOwner != st.st_uid) return PlainFileVerdict::kForeignLink;
  if (st.st_nlink > 1 && st.st_uid != me) return PlainFileVerdict::kSharedFile;
  return PlainFileVerdict::kPlain;
}

}  // namespace

// The entry is first opened for a look only (O_PATH: no device is opened, no
// FIFO blocks); a link is read through that descriptor, so that a link
// swapped in meanwhile cannot lend it another target, and followed by hand,
// so that its owner is known. What is then opened for reading is judged by
// its own descriptor.
int OsOpenPlainFile(const char* name, FileHandle* file, PlainFileVerdict* verdict, FileIdentity* identity,
                    SourceAccess* access) {
  file->os = -1;
  *verdict = PlainFileVerdict::kNotPlain;
  struct stat dir {};
  const int dirLook = LookAtDirectory(&dir);
  if (dirLook != 0) return dirLook;
  int look = Guarded([&] { return open(name, O_PATH | O_NOFOLLOW | O_CLOEXEC); });
  if (look < 0) return Failure();
  struct stat st {};
  if (Guarded([&] { return fstat(look, &st); }) != 0) {
    const int code = Failure();
    static_cast<void>(OsClose(FileHandle{look}));
    return code;
  }
  const bool viaLink = S_ISLNK(st.st_mode);
  const uid_t linkOwner = st.st_uid;
  const char* path = name;
  int follow = O_NOFOLLOW;
  static char target[PATH_MAX + 1];
  if (viaLink) {
    const ssize_t n = Guarded([&] { return readlinkat(look, "", target, sizeof target - 1); });
    const int readCode = n < 0 ? Failure() : 0;
    const int closeCode = OsClose(FileHandle{look});
    if (readCode != 0) return readCode;
    if (closeCode != 0) return closeCode;
    if (static_cast<std::size_t>(n) >= sizeof target - 1) return DosCodeOfFailure(ENAMETOOLONG);
    target[n] = '\0';
    path = target;
    follow = 0;
    look = Guarded([&] { return open(path, O_PATH | O_CLOEXEC); });
    if (look < 0) return Failure();
    if (Guarded([&] { return fstat(look, &st); }) != 0) {
      const int code = Failure();
      static_cast<void>(OsClose(FileHandle{look}));
      return code;
    }
  }
  *verdict = Judge(st, dir, viaLink, linkOwner);
  if (*verdict != PlainFileVerdict::kPlain) {
    // Held for the caller to close, as an opened file is.
    file->os = look;
    return 0;
  }
  const int fd = Guarded([&] { return open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | follow); });
  // A lease that another program holds on it refuses a non-blocking open
  // until that program lets go.
  if (fd < 0 && errno == EWOULDBLOCK) {
    *verdict = PlainFileVerdict::kLeased;
    file->os = look;
    return 0;
  }
  const int openCode = fd < 0 ? Failure() : 0;
  const int closeCode = OsClose(FileHandle{look});
  if (openCode != 0) return openCode;
  file->os = fd;
  if (closeCode != 0) return closeCode;
  // What opened is judged again: the name may have been swapped since the look.
  struct stat opened {};
  if (Guarded([&] { return fstat(fd, &opened); }) != 0) return Failure();
  *verdict = Judge(opened, dir, viaLink, linkOwner);
  *identity = IdentityOf(opened);
  *access = PackToken<SourceAccess>(Source{opened.st_mode & 0777, opened.st_uid});
  return 0;
}

}  // namespace voskel
