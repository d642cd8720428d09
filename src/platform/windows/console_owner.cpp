// The wait before a console window of the program's own closes.
#include "platform/windows/console_owner.h"

#include <windows.h>

namespace voskel {

bool ConsoleOwnedAlone() {
  // cmd, PowerShell or a batch file share the console: two processes at least.
  DWORD processes[2];
  if (GetConsoleProcessList(processes, 2) != 1) return false;
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  return in != nullptr && in != INVALID_HANDLE_VALUE && GetConsoleMode(in, &mode) != 0;
}

void WaitIfConsoleOwnedAlone() {
  if (!ConsoleOwnedAlone()) return;
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  GetConsoleMode(in, &mode);
  HANDLE out = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
  if (out == INVALID_HANDLE_VALUE) return;
  static constexpr char kPrompt[] = "\r\nPress any key to close this window.";
  DWORD written = 0;
  WriteConsoleA(out, kPrompt, sizeof kPrompt - 1, &written, nullptr);
  // Keys typed during the run are no answer; Ctrl-C is a key like any other.
  FlushConsoleInputBuffer(in);
  SetConsoleMode(in, 0);
  for (;;) {
    INPUT_RECORD record;
    DWORD got = 0;
    if (ReadConsoleInputA(in, &record, 1, &got) == 0 || got == 0) break;
    if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) break;
  }
  SetConsoleMode(in, mode);
  WriteConsoleA(out, "\r\n", 2, &written, nullptr);
  CloseHandle(out);
}

}  // namespace voskel
