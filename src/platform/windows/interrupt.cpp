// The keyboard interrupt on Windows. The console's control handler runs on a
// thread of its own: it remembers the interrupt and, before the write step,
// ends the process at once when the run is inside a file call (one that
// waits, for the lock or a pipe, would not return).
#include "platform/interrupt.h"

#include <windows.h>

#include <atomic>

#include "platform/console_system.h"
#include "platform/process_end.h"
#include "platform/process_system.h"

namespace voskel {

namespace {

// What the handler shares with the run is atomic, and the switch out of the
// quiet phase is made under a lock that the handler holds while it decides.
std::atomic<bool> interruptPending{false};
std::atomic<bool> inFileCall{false};
bool interruptsQuiet = true;  // guarded by quietLock
SRWLOCK quietLock = SRWLOCK_INIT;

[[noreturn]] void EndQuietly() {
  SystemConsoleRestore();
  WriteInterruptWords();
  TellProcessEnd(kInterruptedEnd);
  // Not ExitProcess: the main thread may hold the C runtime's locks, and
  // nothing of this process needs a tidy end.
  TerminateProcess(GetCurrentProcess(), kInterruptedStatus);
  ExitProcess(kInterruptedStatus);
}

BOOL WINAPI OnControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  AcquireSRWLockExclusive(&quietLock);
  interruptPending = true;
  if (interruptsQuiet && inFileCall) EndQuietly();
  ReleaseSRWLockExclusive(&quietLock);
  return TRUE;
}

std::atomic<bool> runsInterrupted{false};

// A run with no console receives no Ctrl-C: the one under way finishes by
// itself, and no further one is started.
BOOL WINAPI OnControlDuringRuns(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  runsInterrupted = true;
  return TRUE;
}

}  // namespace

// A process started with Ctrl-C ignored (a new process group, or "start /b")
// meant it; the system then calls no handler for it.
void StartInterrupts() { SetConsoleCtrlHandler(OnControl, TRUE); }

void EnterFileCall() {
  AcquireSRWLockExclusive(&quietLock);
  if (interruptPending && interruptsQuiet) EndQuietly();
  inFileCall = true;
  ReleaseSRWLockExclusive(&quietLock);
}

void LeaveFileCall() { inFileCall = false; }

void BeginWriteStep() {
  AcquireSRWLockExclusive(&quietLock);
  interruptsQuiet = false;
  ReleaseSRWLockExclusive(&quietLock);
}

void HandInterruptsTo(long long) {
  static bool installed = false;
  if (!installed) installed = SetConsoleCtrlHandler(OnControlDuringRuns, TRUE) != 0;
}

bool InterruptCameDuringRuns() { return runsInterrupted; }

bool SystemInterruptPending() { return interruptPending; }

}  // namespace voskel
