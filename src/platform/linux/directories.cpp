// Named directories on Linux: the path walked one name at a time, links
// judged by their owners as the kernel's protected_symlinks judges them in
// sticky directories, and entered with fchdir; several directories each run
// by this program again, through /proc/self/exe, in a session of its own,
// its output read through pipes, killed when it stops or outlives its bound.
#include "platform/directories.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "dosrules/dos_errors.h"
#include "platform/interrupt.h"
#include "platform/linux/error_codes.h"
#include "platform/linux/user_database.h"

extern char** environ;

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
  if (UserDatabaseReady() && getpwuid_r(owner, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
      std::strlen(entry.pw_name) < sizeof linkOwner) {
    std::strcpy(linkOwner, entry.pw_name);
  } else {
    std::snprintf(linkOwner, sizeof linkOwner, "user %u", static_cast<unsigned>(owner));
  }
}

// Walks `path` from the directory `from` (which it takes over), and returns
// the directory it reaches, opened for a look only (O_PATH), or -1. Each
// name is opened without following a link; a link is read through what was
// opened, walked the same way from where it stands, and kept only when the
// system or this user owns it, or its owner owns where it led.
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
    if (++walk.links > kMostLinks) {
      walk.error = ELOOP;
      Closed(next);
      return Closed(at);
    }
    char target[PATH_MAX + 1];
    const ssize_t n = readlinkat(next, "", target, sizeof target - 1);
    Closed(next);
    if (n <= 0) {
      walk.error = n == 0 ? ENOENT : errno;
      return Closed(at);
    }
    target[n] = '\0';
    // A link's target is walked from the directory the link stands in, or
    // from the root.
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
      if (!walk.refused) NoteRefusal(path, static_cast<std::size_t>(end - path), st.st_uid);
      walk.refused = true;
      return Closed(at);
    }
    walk.followed = true;
  }
  return at;
}

void Take(int fd, char* buffer, std::size_t capacity, std::size_t* length, bool* open) {
  char scratch[512];
  const ssize_t n = read(fd, scratch, sizeof scratch);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  if (n <= 0) {
    *open = false;
    return;
  }
  for (ssize_t i = 0; i < n && *length < capacity; ++i) buffer[(*length)++] = scratch[i];
}

long long NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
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

int OsRunOwnProgram(const char* const* args, int seconds, ChildRun* run) {
  *run = ChildRun{};
  const char* argv[64];
  std::size_t n = 0;
  argv[n++] = "voskel-upgrade";
  for (const char* const* a = args; *a != nullptr && n + 1 < std::size(argv); ++a) argv[n++] = *a;
  argv[n] = nullptr;

  int outPipe[2];
  int errPipe[2];
  if (pipe2(outPipe, O_CLOEXEC) != 0) return DosCodeOfFailure(errno);
  if (pipe2(errPipe, O_CLOEXEC) != 0) {
    const int code = DosCodeOfFailure(errno);
    close(outPipe[0]);
    close(outPipe[1]);
    return code;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
  // Nothing else this process was given reaches the run, whoever may take
  // it over there.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A session of its own: no terminal, so its console writes plain text to
  // the pipe and clears no screen.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);

  HandInterruptsTo(0);
  pid_t child = -1;
  const int spawn = posix_spawn(&child, "/proc/self/exe", &actions, &attributes, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(outPipe[1]);
  close(errPipe[1]);
  if (spawn != 0) {
    close(outPipe[0]);
    close(errPipe[0]);
    return DosCodeOfFailure(spawn);
  }
  HandInterruptsTo(child);

  // Its pipes are read until they close; meanwhile it is looked at every
  // tenth of a second, and killed when it stops or runs past its time.
  const long long deadline = NowMs() + static_cast<long long>(seconds) * 1000;
  bool outOpen = true;
  bool errOpen = true;
  bool exited = false;
  int status = 0;
  while (outOpen || errOpen || !exited) {
    if (outOpen || errOpen) {
      pollfd fds[2] = {{outOpen ? outPipe[0] : -1, POLLIN, 0}, {errOpen ? errPipe[0] : -1, POLLIN, 0}};
      if (poll(fds, 2, 100) > 0) {
        if (outOpen && fds[0].revents != 0) Take(outPipe[0], run->out, kChildTextCapacity, &run->outLength, &outOpen);
        if (errOpen && fds[1].revents != 0) Take(errPipe[0], run->err, kChildTextCapacity, &run->errLength, &errOpen);
      }
    }
    if (!exited) {
      const pid_t got = waitpid(child, &status, WNOHANG | WUNTRACED);
      if (got == child && WIFSTOPPED(status)) {
        kill(child, SIGKILL);
        run->ended = true;
      } else if (got == child) {
        exited = true;
      } else if (NowMs() >= deadline) {
        kill(child, SIGKILL);
        run->ended = true;
      } else if (!outOpen && !errOpen) {
        // Both pipes closed: wait a tenth of a second for it to end.
        poll(nullptr, 0, 100);
      }
    }
  }
  close(outPipe[0]);
  close(errPipe[0]);
  HandInterruptsTo(0);
  run->interrupted = InterruptCameDuringRuns();
  run->status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return 0;
}

}  // namespace voskel
