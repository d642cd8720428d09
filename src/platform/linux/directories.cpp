// Named directories on Linux: the path walked one name at a time, links
// judged by their owners as the kernel's protected_symlinks judges them in
// sticky directories, and entered with fchdir. The runs of several
// directories are own_runs.cpp's.
#include "platform/directories.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "dosrules/dos_errors.h"
#include "platform/linux/error_codes.h"

namespace voskel {

namespace {

// As the kernel counts links in one path.
inline constexpr int kMostLinks = 40;

struct Walk {
  uid_t me;
  int links = 0;
  int error = 0;  // errno of the first failure
  bool refused = false;
  bool followed = false;
};

// What the refusal names, and where the way led.
char refusedLink[PATH_MAX + 1];
char linkOwner[64];
char ledTo[PATH_MAX + 1];

int Closed(int fd) {
  if (fd >= 0) close(fd);
  return -1;
}

void NoteRefusal(const char* path, std::size_t length, uid_t owner) {
  if (length > PATH_MAX) length = PATH_MAX;
  std::memcpy(refusedLink, path, length);
  refusedLink[length] = '\0';
  static char buffer[16 * 1024];
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (getpwuid_r(owner, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
      std::strlen(entry.pw_name) < sizeof linkOwner) {
    std::strcpy(linkOwner, entry.pw_name);
  } else {
    std::snprintf(linkOwner, sizeof linkOwner, "user %u", static_cast<unsigned>(owner));
  }
}

int WalkFrom(Walk& walk, int from, const char* path);

// The step through the link `link` (opened for a look only, which it takes
// over) that stands in the directory `at` (which it takes over too), named
// by the first `length` bytes of `path`: its target walked from where it
// stands, or from the root, and kept only when the system or this user owns
// the link, or its owner owns where it led. The directory reached, or -1.
int FollowLink(Walk& walk, int at, int link, const struct stat& st, const char* path, std::size_t length) {
  if (++walk.links > kMostLinks) {
    walk.error = ELOOP;
    Closed(link);
    return Closed(at);
  }
  char target[PATH_MAX + 1];
  const ssize_t n = readlinkat(link, "", target, sizeof target - 1);
  Closed(link);
  if (n <= 0) {
    walk.error = n == 0 ? ENOENT : errno;
    return Closed(at);
  }
  target[n] = '\0';
  const int base = target[0] == '/' ? open("/", O_PATH | O_DIRECTORY | O_CLOEXEC) : at;
  if (base != at) close(at);
  at = WalkFrom(walk, base, target);
  if (at < 0) return -1;
  struct stat led {};
  if (fstat(at, &led) != 0) {
    walk.error = errno;
    return Closed(at);
  }
  if (st.st_uid != 0 && st.st_uid != walk.me && st.st_uid != led.st_uid) {
    if (!walk.refused) NoteRefusal(path, length, st.st_uid);
    walk.refused = true;
    return Closed(at);
  }
  walk.followed = true;
  return at;
}

// Walks `path` from the directory `from` (which it takes over), and returns
// the directory it reaches, opened for a look only (O_PATH), or -1. Each
// name is opened without following a link; a link is followed by
// FollowLink.
int WalkFrom(Walk& walk, int from, const char* path) {
  int at = from;
  const char* p = path;
  while (*p != '\0') {
    while (*p == '/') ++p;
    const char* end = p;
    while (*end != '\0' && *end != '/') ++end;
    const std::size_t length = static_cast<std::size_t>(end - p);
    if (length == 0) break;
    if (length > NAME_MAX) {
      walk.error = ENAMETOOLONG;
      return Closed(at);
    }
    char name[NAME_MAX + 1];
    std::memcpy(name, p, length);
    name[length] = '\0';
    p = end;
    if (std::strcmp(name, ".") == 0) continue;
    const int next = openat(at, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    if (next < 0 || fstat(next, &st) != 0) {
      walk.error = errno;
      Closed(next);
      return Closed(at);
    }
    if (S_ISDIR(st.st_mode)) {
      close(at);
      at = next;
      continue;
    }
    if (!S_ISLNK(st.st_mode)) {
      walk.error = ENOTDIR;
      Closed(next);
      return Closed(at);
    }
    at = FollowLink(walk, at, next, st, path, static_cast<std::size_t>(end - path));
    if (at < 0) return -1;
  }
  return at;
}

}  // namespace

int OsChangeDirectory(const char* path, DirectoryWay* way) {
  *way = DirectoryWay{};
  if (path[0] == '\0') return kDosPathNotFound;
  Walk walk{geteuid()};
  const int start = open(path[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (start < 0) return DosCodeOfFailure(errno);
  const int found = WalkFrom(walk, start, path);
  if (walk.refused) {
    way->refusedLink = refusedLink;
    way->linkOwner = linkOwner;
    return kDosAccessDenied;
  }
  if (found < 0) {
    if (walk.error == ENOENT || walk.error == ENOTDIR) return kDosPathNotFound;
    return DosCodeOfFailure(walk.error);
  }
  const int entered = fchdir(found);
  const int error = errno;
  close(found);
  if (entered != 0) return DosCodeOfFailure(error);
  if (walk.followed && OsCurrentDirectory(ledTo, sizeof ledTo)) way->ledTo = ledTo;
  return 0;
}

bool OsNamesFile(const char* path) {
  struct stat st {};
  return stat(path, &st) == 0 && !S_ISDIR(st.st_mode);
}

// The system call itself: where the kernel cannot name the directory from
// this process's root (one reached through /proc/PID/root), the C library's
// getcwd would walk up and list every directory above it instead.
bool OsCurrentDirectory(char* out, std::size_t capacity) {
  const long length = syscall(SYS_getcwd, out, capacity);
  return length > 0 && out[0] == '/';
}

}  // namespace voskel
