// Plain standard output in DOS: function 40h on handle 1. The texts have LF
// line ends; DOS's console and its text files want CR LF.
#include "platform/plain_output.h"

#include "platform/dos/dos_calls.h"
#include "platform/process_system.h"

namespace voskel {

void WritePlainOutput(std::string_view text) {
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    const std::string_view line = text.substr(0, lf);
    if (!dos::WriteStandardOutput(line.data(), line.size())) return;
    if (lf == std::string_view::npos) return;
    if (!dos::WriteStandardOutput("\r\n", 2)) return;
    text.remove_prefix(lf + 1);
  }
}

// Standard error as it comes: the words after a stop end their line with
// CR LF already.
void WritePlainError(std::string_view text) { SystemWriteStandardError(text.data(), text.size()); }

}  // namespace voskel
