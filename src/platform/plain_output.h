// Plain text on standard output and standard error, outside the console: no
// colours, no clearing, no terminal modes. For the texts of --help and
// --version, of --check, the lines of several directories, and the usage line
// of a refused command line.
#pragma once

#include <string_view>

namespace voskel {

// Writes every byte of `text` to standard output, as it is, except that DOS
// gets its own line end, CR LF, for each LF. Best effort: a closed or full
// output loses the text, and nothing else depends on it.
void WritePlainOutput(std::string_view text);

// The same on standard error.
void WritePlainError(std::string_view text);

}  // namespace voskel
