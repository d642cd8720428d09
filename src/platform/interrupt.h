// The keyboard interrupt (Ctrl-C; on Windows and DOS Ctrl-Break too), decided
// here and in one file per system (linux/, windows/ and dos/interrupt.cpp);
// the act on a pending one is written once, with the ends of the process
// (process_end.cpp).
//
// The handler only remembers the interrupt. Until the write step nothing has
// been changed, so a pending interrupt ends the process quietly (status
// kInterruptedStatus, no "^C" and no console line, only the line in words on
// standard error) at the next file call, or during one that waits (for the
// run lock, a pipe, a sharing program). From the write step on it waits for
// the console's next line, or for the end of the process: the process then
// ends with that status after a "^C" line, then the line in words. The words
// are those set last (SetInterruptWords).
#pragma once

namespace voskel {

// The exit status of a process that an interrupt ended, however it ended.
inline constexpr int kInterruptedStatus = 255;

// What an interrupt's end says on standard error, a line of its own (the
// program's name before it and the system's line end after it are added):
// what is true of the files at that moment. The run sets it as it goes;
// `words` must stay as they are until the next call.
// None is written before the first.
void SetInterruptWords(const char* words);

// Writes those words; for each system's quiet end before the write step.
void WriteInterruptWords();

// Starts remembering interrupts; the console calls it first thing. A process
// started with interrupts ignored (a background job) keeps ignoring them.
void StartInterrupts();

// Every file call of the platform code sits between these two. The first
// ends the process quietly when an interrupt is pending before the write
// step. Neither changes the system's error of the call (errno, GetLastError).
void EnterFileCall();
void LeaveFileCall();

// From here on an interrupt no longer ends a file call; it waits for the
// console's next line.
void BeginWriteStep();

// Called after each console line and at every end of the process: a pending
// interrupt ends the process here, with the "^C" line and
// kInterruptedStatus, and this does not return. Returns otherwise.
void ActOnPendingInterrupt();

// While the runs of several directories go on, each a process of its own
// with no terminal to receive the key from: an interrupt is remembered and
// handed to the run under way where the system can (Linux: SIGINT to
// `process`, 0 for none), and the caller starts no further run.
void HandInterruptsTo(long long process);
bool InterruptCameDuringRuns();

}  // namespace voskel
