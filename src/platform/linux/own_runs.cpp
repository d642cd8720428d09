// The runs of several directories on Linux, several at once but never two
// for one owner, each a process of its own (run_process.cpp). Each run is
// watched through a pidfd beside its three pipes, so that its end wakes the
// sweep at once and nothing sleeps; a run that outlives its bound is killed
// through its pidfd (which no reused pid can mislead), and one that is still
// there two seconds after the kill (a process in a wait that no signal ends,
// such as a file system that never answers) is left behind, reported, and
// the sweep goes on.
#include "platform/directories.h"

#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/types.h>
#include <time.h>

#include <initializer_list>

#include "platform/interrupt.h"
#include "platform/linux/run_process.h"
#include "platform/linux/walk.h"

namespace voskel {

namespace {

using linux_run::Finish;
using linux_run::Kill;
using linux_run::LookAt;
using linux_run::Over;
using linux_run::Signal;
using linux_run::Slot;
using linux_run::Start;
using linux_run::TakeFrom;

// How many runs may be under way or done but not yet reported: a run that
// takes long holds back the reports of those after it, never their starts
// beyond this.
inline constexpr int kWindow = 64;
inline constexpr int kMostJobs = kWindow / 2;
// After the sweep's own interrupt, the runs under way have this long to
// finish as they would on their own (one in its write step completes),
// then they are killed; with the grace the sweep ends within 5 seconds.
inline constexpr long long kInterruptedMs = 2500;
// Stops are no event of a pidfd: they are looked for this often.
inline constexpr int kStopLookMs = 1000;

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

}  // namespace voskel
