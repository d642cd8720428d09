// The ends of the process on Linux. The fatal stop formats into a fixed
// buffer and writes once, so it works however little of the process is left
// in order.
#include "platform/process_end.h"

#include <unistd.h>

#include <cerrno>

#include "platform/console.h"

namespace voskel {

void EndProcess(int status) {
  ConsoleAtProcessEnd();
  _exit(status);
}

void FatalIoStop(int code, StopSite site) {
  ConsoleAtProcessEnd();
  char line[kStopLineCapacity];
  const std::size_t length = FormatStopLine(code, site, line);
  // There is nothing left to do about a failure to report a failure.
  while (write(STDOUT_FILENO, line, length) < 0 && errno == EINTR) {
  }
  _exit(code & 0xFF);
}

}  // namespace voskel
