// Plain standard output in DOS: function 40h on handle 1. The texts have LF
// line ends; DOS's console and its text files want CR LF.
#include "platform/plain_output.h"

#include <cstdint>

#include "platform/dos/dos_calls.h"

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

}  // namespace voskel

namespace voskel {

// Standard error is handle 2, written with function 40h as it comes: the
// words after a stop end their line with CR LF already.
void WritePlainError(std::string_view text) {
  while (!text.empty()) {
    dos::Regs r;
    r.ax = 0x4000;
    r.bx = 2;
    r.cx = static_cast<std::uint16_t>(text.size() > 0x4000 ? 0x4000 : text.size());
    r.dx = dos::Offset(text.data());
    if (dos::Int21(r) || r.ax == 0) return;
    text.remove_prefix(r.ax);
  }
}

}  // namespace voskel
