// The ends of the DOS program. The fatal stop formats into a fixed buffer
// and writes once, through DOS, so that it follows a redirection.
#include "platform/process_end.h"

#include "platform/console.h"
#include "platform/dos/dos_calls.h"

namespace voskel {

void EndProcess(int status) {
  ConsoleAtProcessEnd();
  VoskelDosExit(status);
}

void FatalIoStop(int code, StopSite site) {
  ConsoleAtProcessEnd();
  char line[kStopLineCapacity];
  const std::size_t length = FormatStopLine(code, site, line);
  // There is nothing left to do about a failure to report a failure.
  static_cast<void>(dos::WriteStandardOutput(line, length));
  VoskelDosExit(code & 0xFF);
}

}  // namespace voskel
