// Plain standard error on Linux: write(2) on descriptor 2, nothing between.
#include "platform/error_output.h"

#include <unistd.h>

#include <cerrno>

namespace voskel {

void WritePlainError(std::string_view text) {
  const char* data = text.data();
  std::size_t length = text.size();
  while (length > 0) {
    const ssize_t n = write(STDERR_FILENO, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    length -= static_cast<std::size_t>(n);
  }
}

}  // namespace voskel
