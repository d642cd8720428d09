// Plain standard output in DOS: function 40h on handle 1, nothing between.
#include "platform/plain_output.h"

#include <cstdint>

#include "platform/dos/dos_calls.h"

namespace voskel {

void WritePlainOutput(std::string_view text) {
  const char* data = text.data();
  std::size_t length = text.size();
  while (length > 0) {
    dos::Regs r;
    r.ax = 0x4000;
    r.bx = 1;
    r.cx = static_cast<std::uint16_t>(length > 0x8000 ? 0x8000 : length);
    r.dx = dos::Offset(data);
    if (dos::Int21(r) || r.ax == 0) return;
    data += r.ax;
    length -= r.ax;
  }
}

}  // namespace voskel
