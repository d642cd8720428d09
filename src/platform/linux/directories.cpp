// Named directories on Linux: the path walked one name at a time, links
// judged by their owners as the kernel's protected_symlinks judges them in
// sticky directories (link_owner.cpp), and entered with fchdir. The runs of
// several directories are own_runs.cpp's.
#include "platform/directories.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "dosrules/dos_errors.h"
#include "platform/linux/error_codes.h"
#include "platform/linux/link_owner.h"
#include "platform/linux/mounts.h"
#include "platform/linux/walk.h"

namespace voskel {

namespace {

using linux_links::AsLinkOwner;
using linux_links::OwnerOf;
using linux_links::Searchable;

// As the kernel counts links in one path.
inline constexpr int kMostLinks = 40;

struct Walk {
  uid_t me = 0;
  int links = 0;
  int error = 0;  // errno of the first failure
  bool refused = false;
  bool followed = false;
  bool closedMount = false;  // a file system that the walk does not enter
  // The sweep's own look, which nothing bounds: it enters no FUSE mount,
  // even one it trusts, as a server that never answers would hold the
  // whole sweep. The run, which the sweep can kill, walks there itself.
  bool sweepsLook = false;
  AsLinkOwner owner;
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
  linux_links::NameOfUser(owner, linkOwner, sizeof linkOwner);
}

int WalkFrom(Walk& walk, int from, const char* path);

// Refuses the walk as another's link that may not lead there.
int RefuseLink(Walk& walk, int at) {
  if (!walk.refused) NoteRefusal(walk.owner.path, walk.owner.length, walk.owner.uid);
  walk.refused = true;
  return Closed(at);
}

// Whether the step from the directory `from` into `into` may be taken, as
// far as who owns them and where they lie: one that may not ends the walk
// (-1, `at` closed).
bool StepAllowed(Walk& walk, const linux_mounts::CachedLook& from, const linux_mounts::CachedLook& into) {
  if (into.mountKnown && (!from.mountKnown || into.mount != from.mount) &&
      (linux_mounts::TrustOfMount(into.mount, walk.me) != linux_mounts::MountTrust::kEntered ||
       (walk.sweepsLook && linux_mounts::MayNeverAnswer(into.mount, walk.me)))) {
    walk.closedMount = true;
    return false;
  }
  if (walk.owner.on && from.uid != 0 && from.uid != into.uid) {
    if (!walk.refused) NoteRefusal(walk.owner.path, walk.owner.length, walk.owner.uid);
    walk.refused = true;
    return false;
  }
  return true;
}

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
  const AsLinkOwner outer = walk.owner;
  if (st.st_uid != 0 && st.st_uid != walk.me) walk.owner = OwnerOf(st.st_uid, path, length);
  at = WalkFrom(walk, base, target);
  walk.owner = outer;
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
    linux_mounts::CachedLook here;
    if (!linux_mounts::LookCached(at, &here)) {
      walk.error = errno;
      return Closed(at);
    }
    // Not even looked up where the link's owner could not look.
    if (walk.owner.on && !Searchable(walk.owner, here)) return RefuseLink(walk, at);
    const int next = openat(at, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    linux_mounts::CachedLook look;
    if (next < 0 || !linux_mounts::LookCached(next, &look)) {
      walk.error = errno;
      Closed(next);
      return Closed(at);
    }
    if (S_ISDIR(look.mode)) {
      if (!StepAllowed(walk, here, look)) {
        Closed(next);
        return Closed(at);
      }
      close(at);
      at = next;
      continue;
    }
    struct stat st {};
    st.st_mode = look.mode;
    st.st_uid = look.uid;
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

namespace linux_walk {

bool WalkedIdentity(const char* path, dev_t* device, ino_t* inode, uid_t* owner) {
  if (path[0] == '\0') return false;
  Walk walk{};
  walk.me = geteuid();
  walk.sweepsLook = true;
  const int start = open(path[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (start < 0) return false;
  // A relative name from a directory on such a mount crosses no mount.
  linux_mounts::CachedLook here;
  if (!linux_mounts::LookCached(start, &here) || (here.mountKnown && linux_mounts::MayNeverAnswer(here.mount, walk.me))) {
    return Closed(start) == 0;
  }
  const int found = WalkFrom(walk, start, path);
  if (found < 0 || walk.refused || walk.closedMount) return Closed(found) == 0;
  struct stat st {};
  const bool looked = fstat(found, &st) == 0;
  close(found);
  *device = st.st_dev;
  *inode = st.st_ino;
  *owner = st.st_uid;
  return looked;
}

}  // namespace linux_walk

int OsChangeDirectory(const char* path, DirectoryWay* way) {
  *way = DirectoryWay{};
  if (path[0] == '\0') return kDosPathNotFound;
  Walk walk{};
  walk.me = geteuid();
  const int start = open(path[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (start < 0) return DosCodeOfFailure(errno);
  const int found = WalkFrom(walk, start, path);
  if (walk.refused) {
    way->refusedLink = refusedLink;
    way->linkOwner = linkOwner;
    return kDosAccessDenied;
  }
  if (walk.closedMount) {
    way->closedFileSystem = true;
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
