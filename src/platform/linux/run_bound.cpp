// The run's bound on Linux: a monotonic timer's SIGVTALRM sets a flag that
// every file call looks at (Guarded); the signal restarts no call, so one
// that waits returns to be ended there.
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include "platform/linux/file_calls.h"
#include "platform/process_end.h"

namespace voskel {

namespace linux_files {

Bound bound;
Watched watched;
volatile std::sig_atomic_t boundReached = 0;

void StopAtBound() {
  signal(SIGVTALRM, SIG_IGN);
  boundReached = 0;
  if (bound.discard != nullptr) bound.discard();
  FatalIoStop(bound.code, bound.site, bound.words);
}

bool TenthSecondTimer(int signo, int seconds, timer_t* timer) {
  sigevent event{};
  event.sigev_notify = SIGEV_SIGNAL;
  event.sigev_signo = signo;
  if (timer_create(CLOCK_MONOTONIC, &event, timer) != 0) return false;
  itimerspec when{};
  when.it_value.tv_sec = seconds;
  when.it_interval.tv_nsec = 100000000;
  if (timer_settime(*timer, 0, &when, nullptr) == 0) return true;
  timer_delete(*timer);
  return false;
}

bool EndTimer(timer_t timer) { return timer_delete(timer) == 0; }

}  // namespace linux_files

using namespace linux_files;

namespace {

void OnBoundReached(int) { boundReached = 1; }

}  // namespace

void OsStopIfReadPast(FileHandle file, std::uint64_t size, void (*stop)()) {
  watched = Watched{Fd(file), static_cast<off_t>(size), 0, stop};
}

void OsBoundRun(int seconds, int code, StopSite site, std::string_view words, void (*discard)()) {
  bound.discard = discard;
  bound.code = code;
  bound.site = site;
  bound.words = words;
  struct sigaction action {};
  action.sa_handler = OnBoundReached;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a call that waits must return
  sigaction(SIGVTALRM, &action, nullptr);
  timer_t timer{};
  // A run that cannot be bounded goes no further.
  if (!TenthSecondTimer(SIGVTALRM, seconds, &timer)) boundReached = 1;
}

}  // namespace voskel
