// The runs of several directories on Linux: this program again, through
// /proc/self/exe, in a session of its own, several at once but never two for
// one owner. Each run is watched through a pidfd beside its three pipes (its
// output, its error and its channel, descriptor 3 there), so
// that its end wakes the sweep at once and nothing sleeps; a run that outlives
// its bound is killed through its pidfd (which no reused pid can mislead),
// and one that is still there two seconds after the kill (a process in a
// wait that no signal ends, such as a file system that never answers) is
// left behind, reported, and the sweep goes on.
#include "platform/directories.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>

#include "platform/interrupt.h"
#include "platform/linux/error_codes.h"
#include "platform/linux/walk.h"

extern char** environ;

namespace voskel {

namespace {

// How many runs may be under way or done but not yet reported: a run that
// takes long holds back the reports of those after it, never their starts
// beyond this.
inline constexpr int kWindow = 64;
inline constexpr int kMostJobs = kWindow / 2;
// After its kill a run has this long to go.
inline constexpr long long kGraceMs = 2000;
// After the sweep's own interrupt, the runs under way have this long to
// finish as they would on their own (one in its write step completes),
// then they are killed; with the grace the sweep ends within 5 seconds.
inline constexpr long long kInterruptedMs = 2500;
// Stops are no event of a pidfd: they are looked for this often.
inline constexpr int kStopLookMs = 1000;

struct Slot {
  int index = -1;
  pid_t pid = -1;
  int pidfd = -1;
  int out = -1;
  int err = -1;
  int channel = -1;
  long long deadline = 0;  // when it is killed
  long long graceEnd = 0;  // when a killed run is left, 0 before its kill
  bool started = false;
  bool exited = false;
  bool hasKeeper = false;
  uid_t keeper = 0;
  ChildRun run;
};

Slot slots[kWindow];

long long NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

int ProcessorsToUse() {
  cpu_set_t set;
  CPU_ZERO(&set);
  const int n = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
  return n < 1 ? 1 : n;
}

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

// What each run takes as its channel: the same number in every run.
inline constexpr int kChannelFd = 3;

// The three pipes of a run, read ends first: output, error, channel.
struct RunPipes {
  int ends[3][2] = {{-1, -1}, {-1, -1}, {-1, -1}};
};

void ClosePipes(RunPipes& pipes, int end) {
  for (auto& pipe : pipes.ends) CloseFd(&pipe[end]);
}

// The run as a process of its own: output, error and its channel into three
// pipes that the sweep reads without waiting, nothing else of the sweep's.
// 0, or the code of the failure to start it.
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

// Collects a run that ended or stopped, without waiting.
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

// Whatever the run's pipe `fd` (any of them, when -1) holds now.
void TakeFrom(Slot& slot, int fd) {
  ChildRun& run = slot.run;
  if (slot.out >= 0 && (fd < 0 || fd == slot.out)) Take(&slot.out, run.out, kChildTextCapacity, &run.outLength, false);
  if (slot.err >= 0 && (fd < 0 || fd == slot.err)) Take(&slot.err, run.err, kChildTextCapacity, &run.errLength, false);
  if (slot.channel >= 0 && (fd < 0 || fd == slot.channel)) {
    Take(&slot.channel, run.channel, kChildChannelCapacity, &run.channelLength, true);
  }
}

// A run that is over, or given up: its descriptors are closed; one that
// could not be ended keeps its pid, and is no child the sweep waits for.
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

// The directories met so far, by identity, to run each once; past this
// many, later ones are run however often they are named.
struct Identity {
  dev_t device;
  ino_t inode;
  int index;
};
inline constexpr int kMostIdentities = 8192;
Identity identities[kMostIdentities];
int identityCount = 0;

// The index of an earlier directory with this identity, or -1 (and it is
// noted).
int Seen(dev_t device, ino_t inode, int index) {
  for (int i = 0; i < identityCount; ++i) {
    if (identities[i].device == device && identities[i].inode == inode) return identities[i].index;
  }
  if (identityCount < kMostIdentities) identities[identityCount++] = Identity{device, inode, index};
  return -1;
}

struct Sweep {
  const char* const* lead;
  const char* const* directories;
  const char* channelOption;
  int count;
  int jobs;
  int seconds;
  int prepared = 0;  // the directories up to here have a slot
  int reported = 0;  // the first directory not yet reported
  bool interrupted = false;
  long long interruptedAt = 0;
};

Slot& SlotOf(int index) { return slots[index % kWindow]; }

// Started, and neither over nor given up.
bool Running(const Slot& slot) { return slot.started && !Over(slot) && !slot.run.unended; }

bool KeeperBusy(const Sweep& sweep, const Slot& candidate) {
  if (!candidate.hasKeeper) return false;
  for (int i = sweep.reported; i < sweep.prepared; ++i) {
    const Slot& slot = SlotOf(i);
    if (Running(slot) && slot.graceEnd == 0 && slot.hasKeeper && slot.keeper == candidate.keeper) return true;
  }
  return false;
}

int UnderWay(const Sweep& sweep) {
  int n = 0;
  for (int i = sweep.reported; i < sweep.prepared; ++i) n += Running(SlotOf(i)) ? 1 : 0;
  return n;
}

// Starts what may start: in order, within the window, passing over a
// directory whose keeper has a run under way for one whose keeper has none.
void StartWhatMay(Sweep& sweep, long long now) {
  if (sweep.interrupted) return;
  while (sweep.prepared < sweep.count && sweep.prepared - sweep.reported < kWindow) {
    Slot& slot = SlotOf(sweep.prepared);
    slot = Slot{};
    slot.index = sweep.prepared++;
    // Which directory it is and whose, walked as its run will walk it:
    // one directory named twice is run once, and one owner's runs are kept
    // apart. The run itself judges the way there again.
    dev_t device = 0;
    ino_t inode = 0;
    if (linux_walk::WalkedIdentity(sweep.directories[slot.index], &device, &inode, &slot.keeper)) {
      slot.hasKeeper = true;
      slot.run.sameAs = Seen(device, inode, slot.index);
      if (slot.run.sameAs >= 0) {
        slot.started = true;
        slot.exited = true;
      }
    }
  }
  int underWay = UnderWay(sweep);
  for (int i = sweep.reported; i < sweep.prepared && underWay < sweep.jobs; ++i) {
    Slot& slot = SlotOf(i);
    if (slot.started || KeeperBusy(sweep, slot)) continue;
    slot.started = true;
    slot.run.startFailure = Start(sweep.lead, sweep.directories[i], sweep.channelOption, slot);
    if (slot.run.startFailure != 0) {
      slot.exited = true;
      continue;
    }
    slot.deadline = now + static_cast<long long>(sweep.seconds) * 1000;
    ++underWay;
  }
}

// One wait for whatever comes first: output, an end, a deadline.
void WaitOnce(Sweep& sweep) {
  pollfd fds[kWindow * 4];
  Slot* owners[kWindow * 4];
  int n = 0;
  long long now = NowMs();
  long long wake = now + kStopLookMs;
  bool withoutPidfd = false;
  for (int i = sweep.reported; i < sweep.prepared; ++i) {
    Slot& slot = SlotOf(i);
    if (!Running(slot)) continue;
    for (int fd : {slot.out, slot.err, slot.channel, slot.exited ? -1 : slot.pidfd}) {
      if (fd < 0) continue;
      fds[n] = pollfd{fd, POLLIN, 0};
      owners[n++] = &slot;
    }
    if (!slot.exited && slot.pidfd < 0) withoutPidfd = true;
    const long long due = slot.graceEnd != 0 ? slot.graceEnd : slot.deadline;
    if (due < wake) wake = due;
  }
  if (sweep.interrupted && sweep.interruptedAt + kInterruptedMs < wake) wake = sweep.interruptedAt + kInterruptedMs;
  long long timeout = wake - now;
  if (withoutPidfd && timeout > 20) timeout = 20;
  if (timeout < 0) timeout = 0;
  const int ready = poll(fds, static_cast<nfds_t>(n), static_cast<int>(timeout));
  for (int k = 0; ready > 0 && k < n; ++k) {
    if (fds[k].revents == 0) continue;
    TakeFrom(*owners[k], fds[k].fd);
  }
}

// After the wait: ends collected, deadlines acted on, the sweep's own
// interrupt passed on.
void ActOnTime(Sweep& sweep) {
  const long long now = NowMs();
  if (!sweep.interrupted && InterruptCameDuringRuns()) {
    sweep.interrupted = true;
    sweep.interruptedAt = now;
  }
  for (int i = sweep.reported; i < sweep.prepared; ++i) {
    Slot& slot = SlotOf(i);
    if (!Running(slot)) continue;
    if (sweep.interrupted && !slot.run.interrupted) {
      slot.run.interrupted = true;
      if (!slot.exited) Signal(slot, SIGINT);
    }
    LookAt(slot, now);
    if (slot.exited) {
      // An end with its pipes still held (by what it left) waits no longer.
      if (slot.out >= 0 || slot.err >= 0 || slot.channel >= 0) Finish(slot, slot.run.interrupted);
      continue;
    }
    if (slot.graceEnd != 0 && now >= slot.graceEnd) {
      Finish(slot, slot.run.interrupted);
    } else if (now >= slot.deadline || (sweep.interrupted && now >= sweep.interruptedAt + kInterruptedMs)) {
      Kill(slot, now);
    }
  }
}

}  // namespace

int OsRunOwnPrograms(const char* const* lead, const char* const* directories, int count, int jobs, int seconds,
                     const char* channelOption, OwnRunReport report, void* context) {
  Sweep sweep{lead, directories, channelOption, count, jobs > 0 ? jobs : ProcessorsToUse(), seconds};
  if (sweep.jobs > kMostJobs) sweep.jobs = kMostJobs;
  // The interrupt is only noted: it is passed on here, to every run.
  HandInterruptsTo(0);
  int started = 0;
  while (sweep.reported < sweep.count) {
    StartWhatMay(sweep, NowMs());
    // After an interrupt nothing more starts: what had not started is
    // reported as such, in its place.
    if (sweep.reported >= sweep.prepared) {
      static ChildRun never;
      never = ChildRun{};
      never.notStarted = true;
      report(sweep.reported++, never, context);
      continue;
    }
    Slot& first = SlotOf(sweep.reported);
    if (!first.started && sweep.interrupted) first.run.notStarted = true;
    if (first.run.notStarted || (first.started && !Running(first))) {
      if (first.started && first.run.startFailure == 0 && !first.run.unended) Finish(first, first.run.interrupted);
      started += first.started ? 1 : 0;
      report(sweep.reported++, first.run, context);
      continue;
    }
    WaitOnce(sweep);
    ActOnTime(sweep);
  }
  return started;
}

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
