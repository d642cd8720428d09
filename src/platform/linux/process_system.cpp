// The primitives of the process's end on Linux: write(2) on descriptors 1
// and 2, and _exit, which runs nothing of the C library's own end.
#include "platform/process_system.h"

#include <unistd.h>

#include "platform/linux/best_effort_write.h"

namespace voskel {

void SystemWriteStandardOutput(const char* data, std::size_t length) { WriteBestEffort(STDOUT_FILENO, data, length); }

void SystemWriteStandardError(const char* data, std::size_t length) { WriteBestEffort(STDERR_FILENO, data, length); }

void SystemBeforeEnd() {}

void SystemEndNow(int status) { _exit(status); }

}  // namespace voskel
