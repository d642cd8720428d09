// Plain standard output in DOS: function 40h on handle 1. The texts have LF
// line ends; DOS's console and its text files want CR LF.
#include "platform/plain_output.h"

#include <cstdint>

#include "platform/dos/dos_calls.h"

namespace voskel {

namespace {

// False when the output takes no more.
bool WriteAll(const char* data, std::size_t length) {
  while (length > 0) {
    dos::Regs r;
    r.ax = 0x4000;
    r.bx = 1;
    r.cx = static_cast<std::uint16_t>(length > 0x8000 ? 0x8000 : length);
    r.dx = dos::Offset(data);
    if (dos::Int21(r) || r.ax == 0) return false;
    data += r.ax;
    length -= r.ax;
  }
  return true;
}

}  // namespace

void WritePlainOutput(std::string_view text) {
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    const std::string_view line = text.substr(0, lf);
    if (!WriteAll(line.data(), line.size())) return;
    if (lf == std::string_view::npos) return;
    if (!WriteAll("\r\n", 2)) return;
    text.remove_prefix(lf + 1);
  }
}

}  // namespace voskel
