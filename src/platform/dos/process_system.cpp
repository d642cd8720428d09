// The primitives of the DOS program's end: function 40h on handles 1 and 2,
// and the exit that gives back the vectors the run took over.
#include "platform/process_system.h"

#include "platform/dos/dos_calls.h"
#include "platform/dos/dos_start.h"
#include "platform/plain_output.h"

namespace voskel {

// The stop line goes out as it is, after whatever plain output held back.
void SystemWriteStandardOutput(const char* data, std::size_t length) {
  FlushPlainOutput();
  static_cast<void>(dos::WriteHandle(1, data, length));
}

// The words after a stop, broken between words on the screen.
void SystemWriteStandardError(const char* data, std::size_t length) { WritePlainError({data, length}); }

void SystemBeforeEnd() {}

void SystemEndNow(int status) { VoskelDosExit(status); }

}  // namespace voskel
