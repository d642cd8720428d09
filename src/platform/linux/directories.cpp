// Named directories on Linux: chdir, and this program again through
// /proc/self/exe in a session of its own, its output read through pipes.
#include "platform/directories.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>

#include "dosrules/dos_errors.h"
#include "platform/interrupt.h"
#include "platform/linux/error_codes.h"

extern char** environ;

namespace voskel {

namespace {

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

}  // namespace

int OsChangeDirectory(const char* path) {
  if (chdir(path) == 0) return 0;
  if (errno == ENOENT || errno == ENOTDIR) return kDosPathNotFound;
  return DosCodeFromErrno(errno);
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

int OsRunOwnProgram(const char* const* args, ChildRun* run) {
  *run = ChildRun{};
  const char* argv[64];
  std::size_t n = 0;
  argv[n++] = "voskel-upgrade";
  for (const char* const* a = args; *a != nullptr && n + 1 < std::size(argv); ++a) argv[n++] = *a;
  argv[n] = nullptr;

  int outPipe[2];
  int errPipe[2];
  if (pipe2(outPipe, O_CLOEXEC) != 0) return DosCodeFromErrno(errno);
  if (pipe2(errPipe, O_CLOEXEC) != 0) {
    const int code = DosCodeFromErrno(errno);
    close(outPipe[0]);
    close(outPipe[1]);
    return code;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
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
    return DosCodeFromErrno(spawn);
  }
  HandInterruptsTo(child);

  bool outOpen = true;
  bool errOpen = true;
  while (outOpen || errOpen) {
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (outOpen && fds[0].revents != 0) Take(outPipe[0], run->out, kChildTextCapacity, &run->outLength, &outOpen);
    if (errOpen && fds[1].revents != 0) Take(errPipe[0], run->err, kChildTextCapacity, &run->errLength, &errOpen);
  }
  close(outPipe[0]);
  close(errPipe[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  HandInterruptsTo(0);
  run->interrupted = InterruptCameDuringRuns();
  run->status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return 0;
}

}  // namespace voskel
