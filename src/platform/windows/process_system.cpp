// The primitives of the process's end on Windows: WriteFile on the standard
// handles, which also takes a console, and ExitProcess.
#include "platform/process_system.h"

#include <windows.h>

#include "platform/windows/console_owner.h"

namespace voskel {

namespace {

void WriteAll(HANDLE out, const char* data, std::size_t length) {
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return;
  while (length > 0) {
    DWORD n = 0;
    if (!WriteFile(out, data, static_cast<DWORD>(length), &n, nullptr) || n == 0) return;
    data += n;
    length -= n;
  }
}

}  // namespace

void SystemWriteStandardOutput(const char* data, std::size_t length) {
  WriteAll(GetStdHandle(STD_OUTPUT_HANDLE), data, length);
}

void SystemWriteStandardError(const char* data, std::size_t length) {
  WriteAll(GetStdHandle(STD_ERROR_HANDLE), data, length);
}

// A window of its own would close with the lines unread.
void SystemBeforeEnd() { WaitIfConsoleOwnedAlone(); }

void SystemEndNow(int status) { ExitProcess(static_cast<UINT>(status)); }

}  // namespace voskel
