// The keyboard interrupt on Linux: SIGINT sets a flag, and the run acts on it
// at its next file call (before the write step) or console line.
#include "platform/interrupt.h"

#include <signal.h>
#include <unistd.h>

#include <csignal>

#include "platform/console_system.h"
#include "platform/process_end.h"
#include "platform/process_system.h"

namespace voskel {

namespace {

volatile std::sig_atomic_t interruptPending = 0;
// Before the write step an interrupt ends the run inside a file call.
bool interruptsQuiet = true;

void OnInterrupt(int) { interruptPending = 1; }

volatile std::sig_atomic_t runsInterrupted = 0;
volatile std::sig_atomic_t runUnderWay = 0;

void OnInterruptDuringRuns(int) {
  runsInterrupted = 1;
  if (runUnderWay > 0) kill(static_cast<pid_t>(runUnderWay), SIGINT);
}

}  // namespace

void StartInterrupts() {
  struct sigaction current {};
  sigaction(SIGINT, nullptr, &current);
  // A shell that started us with interrupts ignored (a background job) meant it.
  if (current.sa_handler == SIG_IGN) return;
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a blocked open, read or lock must return, to be ended.
  action.sa_flags = 0;
  sigaction(SIGINT, &action, nullptr);
}

// The handler restarts no call, so one that blocks returns with EINTR, and
// the file wrapper enters again, to be ended here.
void EnterFileCall() {
  if (interruptPending == 0 || !interruptsQuiet) return;
  SystemConsoleDropTypedAhead();
  SystemConsoleRestore();
  WriteInterruptWords();
  TellProcessEnd(kInterruptedEnd);
  _exit(kInterruptedStatus);
}

void LeaveFileCall() {}

void BeginWriteStep() { interruptsQuiet = false; }

void HandInterruptsTo(long long process) {
  static bool installed = false;
  if (!installed) {
    installed = true;
    struct sigaction current {};
    sigaction(SIGINT, nullptr, &current);
    if (current.sa_handler != SIG_IGN) {
      struct sigaction action {};
      action.sa_handler = OnInterruptDuringRuns;
      sigemptyset(&action.sa_mask);
      action.sa_flags = SA_RESTART;
      sigaction(SIGINT, &action, nullptr);
    }
  }
  runUnderWay = static_cast<std::sig_atomic_t>(process);
  // An interrupt that came before the run was there to take it.
  if (process > 0 && runsInterrupted != 0) kill(static_cast<pid_t>(process), SIGINT);
}

bool InterruptCameDuringRuns() { return runsInterrupted != 0; }

bool SystemInterruptPending() { return interruptPending != 0; }

}  // namespace voskel
