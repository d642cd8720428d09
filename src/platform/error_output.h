// Plain text on standard error: the usage line of a refused command line and
// the words after a stop's line.
#pragma once

#include <string_view>

namespace voskel {

// Writes every byte of `text` to standard error, as it is. Best effort, like
// the plain output.
void WritePlainError(std::string_view text);

}  // namespace voskel
