// The ends of the process on Windows. The fatal stop formats into a fixed
// buffer and writes once, so it works however little of the process is left
// in order.
#include "platform/process_end.h"

#include <windows.h>

#include "platform/console.h"

namespace voskel {

void EndProcess(int status) {
  ConsoleAtProcessEnd();
  ExitProcess(static_cast<UINT>(status));
}

void FatalIoStop(int code, StopSite site) {
  // The console's own attributes come back first: the line is no console text.
  ConsoleAtProcessEnd();
  char line[kStopLineCapacity];
  const std::size_t length = FormatStopLine(code, site, line);
  // WriteFile takes a console handle too; there is nothing left to do about a
  // failure to report a failure.
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, static_cast<DWORD>(length), &written, nullptr);
  ExitProcess(static_cast<UINT>(code & 0xFF));
}

}  // namespace voskel
