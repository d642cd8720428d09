// Plain standard output and error on Linux: write(2) on descriptor 1 or 2,
// nothing between.
#include "platform/plain_output.h"

#include <unistd.h>

#include <cerrno>

#include "platform/linux/best_effort_write.h"
#include "platform/process_system.h"

namespace voskel {

void WriteBestEffort(int fd, const char* data, std::size_t length) {
  while (length > 0) {
    const ssize_t n = write(fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    length -= static_cast<std::size_t>(n);
  }
}

void WritePlainOutput(std::string_view text) { SystemWriteStandardOutput(text.data(), text.size()); }

void WritePlainError(std::string_view text) { SystemWriteStandardError(text.data(), text.size()); }

}  // namespace voskel
