// The primitives of the DOS program's end: function 40h on handles 1 and 2,
// and the exit that gives back the vectors the run took over.
#include "platform/process_system.h"

#include "platform/dos/dos_calls.h"

namespace voskel {

void SystemWriteStandardOutput(const char* data, std::size_t length) {
  static_cast<void>(dos::WriteHandle(1, data, length));
}

void SystemWriteStandardError(const char* data, std::size_t length) {
  static_cast<void>(dos::WriteHandle(2, data, length));
}

void SystemBeforeEnd() {}

void SystemEndNow(int status) { VoskelDosExit(status); }

}  // namespace voskel
