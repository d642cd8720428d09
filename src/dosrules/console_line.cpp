// The bytes of a console line, the same on every system.
#include "dosrules/console_line.h"

namespace voskel {

std::size_t FormatConsoleLine(std::string_view text, char (&out)[kConsoleLineCapacity]) {
  std::size_t n = 0;
  for (const char c : text.substr(0, kConsoleLineCapacity - 2)) out[n++] = c;
  out[n++] = '\r';
  out[n++] = '\n';
  return n;
}

}  // namespace voskel
