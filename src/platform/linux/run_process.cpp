// One run of a sweep on Linux as a process of its own: this program again,
// through /proc/self/exe, in a session of its own, with its output, error
// and channel (descriptor 3 there) in pipes of the sweep's; and the run's
// own end of that channel.
#include "platform/linux/run_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>

#include "platform/linux/error_codes.h"

extern char** environ;

namespace voskel {

namespace linux_run {

namespace {

// After its kill a run has this long to go.
inline constexpr long long kGraceMs = 2000;

void CloseFd(int* fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

// Whatever the pipe holds now, without waiting; the pipe is closed at its
// end. Bytes past `capacity` are dropped, or with `countPast` counted.
void Take(int* fd, char* buffer, std::size_t capacity, std::size_t* length, bool countPast) {
  char scratch[4096];
  for (;;) {
    const ssize_t n = read(*fd, scratch, sizeof scratch);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return;
    if (n <= 0) {
      CloseFd(fd);
      return;
    }
    for (ssize_t i = 0; i < n && (countPast || *length < capacity); ++i, ++*length) {
      if (*length < capacity) buffer[*length] = scratch[i];
    }
  }
}

// What each run takes as its channel: the same number in every run.
inline constexpr int kChannelFd = 3;

// The three pipes of a run, read ends first: output, error, channel.
struct RunPipes {
  int ends[3][2] = {{-1, -1}, {-1, -1}, {-1, -1}};
};

void ClosePipes(RunPipes& pipes, int end) {
  for (auto& pipe : pipes.ends) CloseFd(&pipe[end]);
}

}  // namespace

void Signal(const Slot& slot, int signo) {
  if (slot.pidfd >= 0) {
    syscall(SYS_pidfd_send_signal, slot.pidfd, signo, nullptr, 0);
  } else {
    kill(slot.pid, signo);
  }
}

void Kill(Slot& slot, long long now) {
  if (slot.graceEnd != 0) return;
  Signal(slot, SIGKILL);
  slot.run.ended = true;
  slot.graceEnd = now + kGraceMs;
}

int Start(const char* const* lead, const char* directory, const char* channelOption, Slot& slot) {
  static char channelArgument[64];
  std::size_t c = 0;
  for (const char* p = channelOption; *p != '\0' && c + 2 < sizeof channelArgument; ++p) channelArgument[c++] = *p;
  channelArgument[c++] = static_cast<char>('0' + kChannelFd);
  channelArgument[c] = '\0';
  const char* argv[16];
  std::size_t n = 0;
  argv[n++] = "voskel-upgrade";
  argv[n++] = channelArgument;
  for (const char* const* a = lead; *a != nullptr && n + 2 < std::size(argv); ++a) argv[n++] = *a;
  argv[n++] = directory;
  argv[n] = nullptr;
  RunPipes pipes;
  for (auto& pipe : pipes.ends) {
    if (pipe2(pipe, O_CLOEXEC | O_NONBLOCK) == 0) continue;
    const int code = DosCodeOfFailure(errno);
    ClosePipes(pipes, 0);
    ClosePipes(pipes, 1);
    return code;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipes.ends[0][1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipes.ends[1][1], STDERR_FILENO);
  // The channel's pipe was made after the other two, so it is none of 0 to
  // 3 here, and dup2 puts it there without its close-on-exec.
  posix_spawn_file_actions_adddup2(&actions, pipes.ends[2][1], kChannelFd);
  // Nothing else this process was given reaches the run, whoever may take
  // it over there.
  posix_spawn_file_actions_addclosefrom_np(&actions, kChannelFd + 1);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A session of its own: no terminal, so its console writes plain text to
  // the pipe and clears no screen; and its interrupts come from the sweep.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  const int spawn =
      posix_spawn(&slot.pid, "/proc/self/exe", &actions, &attributes, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ClosePipes(pipes, 1);
  if (spawn != 0) {
    ClosePipes(pipes, 0);
    return DosCodeOfFailure(spawn);
  }
  slot.out = pipes.ends[0][0];
  slot.err = pipes.ends[1][0];
  slot.channel = pipes.ends[2][0];
  // Until it is waited for, its pid names it; a kernel without pidfds
  // (before 5.3) has it looked at often instead.
  slot.pidfd = static_cast<int>(syscall(SYS_pidfd_open, slot.pid, 0));
  return 0;
}

void LookAt(Slot& slot, long long now) {
  if (slot.exited) return;
  int status = 0;
  const pid_t got = waitpid(slot.pid, &status, WNOHANG | WUNTRACED);
  if (got != slot.pid) return;
  if (WIFSTOPPED(status)) {
    Kill(slot, now);
    return;
  }
  slot.exited = true;
  slot.run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool Over(const Slot& slot) { return slot.exited && slot.out < 0 && slot.err < 0 && slot.channel < 0; }

void TakeFrom(Slot& slot, int fd) {
  ChildRun& run = slot.run;
  if (slot.out >= 0 && (fd < 0 || fd == slot.out)) Take(&slot.out, run.out, kChildTextCapacity, &run.outLength, false);
  if (slot.err >= 0 && (fd < 0 || fd == slot.err)) Take(&slot.err, run.err, kChildTextCapacity, &run.errLength, false);
  if (slot.channel >= 0 && (fd < 0 || fd == slot.channel)) {
    Take(&slot.channel, run.channel, kChildChannelCapacity, &run.channelLength, true);
  }
}

void Finish(Slot& slot, bool interrupted) {
  if (slot.exited) {
    // Its pipes may still be held by what it left behind; what they hold
    // now is taken, and no more.
    TakeFrom(slot, -1);
  } else {
    slot.run.unended = true;
    slot.run.status = 128 + SIGKILL;
  }
  CloseFd(&slot.out);
  CloseFd(&slot.err);
  CloseFd(&slot.channel);
  CloseFd(&slot.pidfd);
  slot.run.interrupted = interrupted;
}

}  // namespace linux_run

namespace {

int channelTaken = -1;

}  // namespace

bool OsTakeOwnRunChannel(const char* number) {
  int fd = 0;
  for (const char* p = number; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9' || fd > 1000000) return false;
    fd = fd * 10 + (*p - '0');
  }
  // Only a pipe: a terminal or a file given by mistake gets no record.
  struct stat about {};
  if (*number == '\0' || fd <= STDERR_FILENO || fstat(fd, &about) != 0 || !S_ISFIFO(about.st_mode)) return false;
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  channelTaken = fd;
  return true;
}

void OsWriteOwnRunChannel(const char* data, std::size_t length) {
  if (channelTaken < 0) return;
  // A sweep that is gone must not turn the end into a SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  while (write(channelTaken, data, length) < 0 && errno == EINTR) {
  }
}

}  // namespace voskel
