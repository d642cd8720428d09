// The one write loop of the Linux console and of plain output.
#pragma once

#include <cstddef>

namespace voskel {

// Writes all `length` bytes to `fd`, repeating after a signal; a descriptor
// that takes no more (closed, full) ends it quietly.
void WriteBestEffort(int fd, const char* data, std::size_t length);

}  // namespace voskel
