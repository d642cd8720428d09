// The keyboard interrupt of the DOS program. INT 1Bh, the BIOS's
// Ctrl-Break, and INT 23h, DOS's own Ctrl-C check, are taken over in
// start.S; their handlers only set a flag, which the run acts on here.
#include "platform/interrupt.h"

#include "platform/console_system.h"
#include "platform/process_system.h"
#include "platform/dos/dos_calls.h"
#include "platform/dos/dos_start.h"

namespace voskel {

void StartInterrupts() { TakeBreakVector(); }

void EnterFileCall() {
  if (voskelBreakPending == 0 || voskelWriteStep != 0) return;
  SystemConsoleDropTypedAhead();
  WriteInterruptWords();
  VoskelDosExit(kInterruptedStatus);
}

void LeaveFileCall() {}

// From here INT 23h too only remembers.
void BeginWriteStep() { voskelWriteStep = 1; }

void HandInterruptsTo(long long) {}

bool InterruptCameDuringRuns() { return voskelBreakPending != 0; }

bool SystemInterruptPending() { return voskelBreakPending != 0; }

}  // namespace voskel
