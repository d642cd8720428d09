// The console on Windows: the console API when there is a console, plain
// standard output when there is none (redirected to a file or a pipe, with no
// console window). The keyboard interrupt comes through a control handler.
#include "platform/console.h"

#include <windows.h>

#include <atomic>
#include <cstddef>

#include "dosrules/console_line.h"
#include "platform/windows/interrupt.h"

namespace voskel {

namespace {

// The control handler runs on a thread the system starts for it, so what it
// shares with the run is atomic, and the switch out of the quiet phase is
// made under a lock that the handler holds while it decides.
std::atomic<bool> interruptPending{false};
std::atomic<bool> inFileOperation{false};
bool interruptsQuiet = true;  // guarded by quietLock
SRWLOCK quietLock = SRWLOCK_INIT;

struct ConsoleState {
  HANDLE out = INVALID_HANDLE_VALUE;
  bool isConsole = false;
  WORD savedAttributes = 0x07;
  int foreground = 7;
  int background = 0;
};

ConsoleState console;

// The attributes the console had before the run come back at every end; a
// handler that ends the process may do so from its own thread.
void RestoreConsole() {
  if (console.isConsole) SetConsoleTextAttribute(console.out, console.savedAttributes);
}

[[noreturn]] void EndQuietly() {
  RestoreConsole();
  // Not ExitProcess: the main thread may hold the C runtime's locks, and
  // nothing of this process needs a tidy end.
  TerminateProcess(GetCurrentProcess(), 255);
  ExitProcess(255);
}

BOOL WINAPI OnControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  AcquireSRWLockExclusive(&quietLock);
  interruptPending = true;
  if (interruptsQuiet && inFileOperation) EndQuietly();
  ReleaseSRWLockExclusive(&quietLock);
  return TRUE;
}

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode) != 0;
}

// Console output is best effort: a console or pipe that went away must not
// turn a finished upgrade into a failure.
void WriteRaw(const char* data, std::size_t length) {
  while (length > 0) {
    DWORD n = 0;
    const DWORD chunk = static_cast<DWORD>(length);
    const BOOL ok = console.isConsole ? WriteConsoleA(console.out, data, chunk, &n, nullptr)
                                      : WriteFile(console.out, data, chunk, &n, nullptr);
    if (!ok || n == 0) return;
    data += n;
    length -= n;
  }
}

WORD Attribute() { return static_cast<WORD>(console.background << 4 | console.foreground); }

void SendColours() {
  if (console.isConsole) SetConsoleTextAttribute(console.out, Attribute());
}

// Keys typed ahead belong to the one who pressed Ctrl-C.
void DropTypedAhead() {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  if (IsConsole(in)) {
    FlushConsoleInputBuffer(in);
    return;
  }
  in = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                   OPEN_EXISTING, 0, nullptr);
  if (in == INVALID_HANDLE_VALUE) return;
  FlushConsoleInputBuffer(in);
  CloseHandle(in);
}

[[noreturn]] void EndOnInterrupt() {
  if (console.isConsole) DropTypedAhead();
  WriteRaw("^C\r\n", 4);
  RestoreConsole();
  ExitProcess(255);
}

void CheckInterrupt() {
  if (interruptPending) EndOnInterrupt();
}

}  // namespace

void EnterFileOperation() {
  AcquireSRWLockExclusive(&quietLock);
  if (interruptPending && interruptsQuiet) EndQuietly();
  inFileOperation = true;
  ReleaseSRWLockExclusive(&quietLock);
}

void LeaveFileOperation() { inFileOperation = false; }

void StopQuietInterrupts() {
  AcquireSRWLockExclusive(&quietLock);
  interruptsQuiet = false;
  ReleaseSRWLockExclusive(&quietLock);
}

void ConsoleStart() {
  // A process started with Ctrl-C ignored (a new process group, or "start
  // /b") meant it; the system then calls no handler for it.
  SetConsoleCtrlHandler(OnControl, TRUE);
  // Like the terminal on Linux: the console even when standard output is
  // redirected, and standard output only when there is no console at all.
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (!IsConsole(out)) {
    HANDLE conout = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    if (IsConsole(conout)) {
      out = conout;
    } else if (conout != INVALID_HANDLE_VALUE) {
      CloseHandle(conout);
    }
  }
  console.out = out;
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (IsConsole(out) && GetConsoleScreenBufferInfo(out, &info) != 0) {
    console.isConsole = true;
    console.savedAttributes = info.wAttributes;
  }
}

void ConsoleSetTextColour(int foreground) {
  console.foreground = foreground & 0x0F;
  SendColours();
}

void ConsoleSetBackground(int background) {
  console.background = background & 0x07;
  SendColours();
}

void ConsoleClearScreen() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!console.isConsole || GetConsoleScreenBufferInfo(console.out, &info) == 0) return;
  SendColours();
  // The whole buffer, not only the window, as a text screen has no more.
  const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
  const COORD home{0, 0};
  DWORD done = 0;
  FillConsoleOutputCharacterA(console.out, ' ', cells, home, &done);
  FillConsoleOutputAttribute(console.out, Attribute(), cells, home, &done);
  SetConsoleCursorPosition(console.out, home);
}

void ConsoleWriteLine(std::string_view text) {
  // A line and its end go out in one write, so no interrupt can fall between.
  char line[kConsoleLineCapacity];
  WriteRaw(line, FormatConsoleLine(text, line));
  CheckInterrupt();
}

void ConsoleEndLine() { ConsoleWriteLine({}); }

void ConsoleAtProcessEnd() {
  CheckInterrupt();
  RestoreConsole();
}

}  // namespace voskel
