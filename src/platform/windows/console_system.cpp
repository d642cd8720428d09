// The console's primitives on Windows: the console API when there is a
// console, plain standard output when there is none (redirected to a file or
// a pipe, with no console window).
#include "platform/console_system.h"

#include <windows.h>

#include <cstddef>

namespace voskel {

namespace {

struct ConsoleState {
  HANDLE out = INVALID_HANDLE_VALUE;
  bool isConsole = false;
  WORD savedAttributes = 0x07;
};

ConsoleState console;

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode) != 0;
}

WORD Attribute(int foreground, int background) { return static_cast<WORD>(background << 4 | foreground); }

}  // namespace

void SystemConsoleOpen() {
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

void SystemConsoleWrite(const char* data, std::size_t length) {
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

void SystemConsoleColours(int foreground, int background) {
  if (console.isConsole) SetConsoleTextAttribute(console.out, Attribute(foreground, background));
}

bool SystemConsoleIsTerminal() { return console.isConsole; }

void SystemConsoleClear(int foreground, int background) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!console.isConsole || GetConsoleScreenBufferInfo(console.out, &info) == 0) return;
  SystemConsoleColours(foreground, background);
  // The whole buffer, not only the window, as a text screen has no more.
  const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
  const COORD home{0, 0};
  DWORD done = 0;
  FillConsoleOutputCharacterA(console.out, ' ', cells, home, &done);
  FillConsoleOutputAttribute(console.out, Attribute(foreground, background), cells, home, &done);
  SetConsoleCursorPosition(console.out, home);
}

void SystemConsoleDropTypedAhead() {
  if (!console.isConsole) return;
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

// The attributes the console had before the run come back at every end.
void SystemConsoleRestore() {
  if (console.isConsole) SetConsoleTextAttribute(console.out, console.savedAttributes);
}

}  // namespace voskel
