// Plain standard output and standard error in DOS: function 40h on handles
// 1 and 2. Our texts have LF line ends; DOS's console and its text files
// want CR LF. On the screen, where DOS breaks a line at the
// right edge wherever it falls, our own lines are broken between words
// instead; into a file or a device they go as they are.
#include "platform/plain_output.h"

#include <cstdint>

#include "platform/dos/dos_calls.h"
#include "platform/dos/dos_start.h"

namespace voskel {

namespace {

// The BIOS keeps the screen's width in columns at 0040:004A, the page shown
// at 0040:0062 and each page's cursor, column first, from 0040:0050.
constexpr dos::FarAddress kScreenColumns{0x004A, 0x0040};
constexpr dos::FarAddress kShownPage{0x0062, 0x0040};
constexpr std::uint16_t kCursors = 0x0050;

bool Write(std::uint16_t handle, const char* data, std::size_t length) {
  return dos::WriteHandle(handle, data, length);
}

// A handle is the screen when IOCTL calls it a character device that is
// the console's output.
bool IsScreen(std::uint16_t handle) {
  dos::Regs r;
  r.ax = 0x4400;
  r.bx = handle;
  if (dos::Int21(r)) return false;
  return (r.dx & 0x80) != 0 && (r.dx & 0x02) != 0;
}

// Where our text stands on the screen: the column after what was written,
// whether the line was broken there (by us or by the edge) rather than
// ended by the text, and the word not yet written, as it may go on in the
// next text. A word is written once it ends; it goes to the next line first
// when it would cross the right edge. A word as wide as the screen is broken
// where it must be.
struct ScreenLine {
  bool looked[3] = {};
  bool screen[3] = {};
  std::uint16_t columns = 0;
  std::uint16_t column = 0;
  bool broken = false;
  std::uint16_t handle = 0;  // whose word it holds
  char word[132] = {};
  std::uint16_t length = 0;
};

ScreenLine line;

bool ToScreen(std::uint16_t handle) {
  if (!line.looked[handle]) {
    line.looked[handle] = true;
    line.screen[handle] = IsScreen(handle);
    if (line.columns == 0) {
      line.columns = dos::PeekByte(kScreenColumns);
      if (line.columns == 0 || line.columns > sizeof line.word) line.columns = 80;
      const auto page = dos::PeekByte(kShownPage);
      line.column = dos::PeekByte(dos::FarAddress{static_cast<std::uint16_t>(kCursors + 2 * page), 0x0040});
    }
  }
  return line.screen[handle];
}

// `n` more cells written on the line; the screen goes on to the next line
// itself after its last column.
void Advance(std::uint16_t n) {
  line.column = static_cast<std::uint16_t>(line.column + n);
  line.broken = line.column >= line.columns;
  line.column = static_cast<std::uint16_t>(line.column % line.columns);
}

bool FlushWord() {
  if (line.length == 0) return true;
  bool ok = true;
  if (line.column > 0 && line.column + line.length > line.columns) {
    ok = Write(line.handle, "\r\n", 2);
    line.column = 0;
  }
  ok = ok && Write(line.handle, line.word, line.length);
  Advance(line.length);
  line.length = 0;
  return ok;
}

bool WriteToScreen(std::uint16_t handle, std::string_view text) {
  if (handle != line.handle && !FlushWord()) return false;
  line.handle = handle;
  for (const char c : text) {
    if (c == '\r' || c == '\n') {
      if (!FlushWord()) return false;
      if (c == '\n' && !Write(handle, "\r", 1)) return false;
      if (!Write(handle, &c, 1)) return false;
      line.column = 0;
      line.broken = false;
    } else if (c == ' ') {
      if (!FlushWord()) return false;
      // A blank where a line was broken would start the next one.
      if (line.broken) continue;
      if (!Write(handle, " ", 1)) return false;
      Advance(1);
    } else {
      line.word[line.length++] = c;
      if (line.length == line.columns && !FlushWord()) return false;
    }
  }
  return true;
}

}  // namespace

void FlushPlainOutput() { static_cast<void>(FlushWord()); }

namespace {

// Our texts end their lines in LF on both handles (the user's conventions
// say so for DOS); each goes out as CR LF.
void WritePlain(std::uint16_t handle, std::string_view text) {
  if (ToScreen(handle)) {
    static_cast<void>(WriteToScreen(handle, text));
    return;
  }
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    const std::string_view part = text.substr(0, lf);
    if (!Write(handle, part.data(), part.size())) return;
    if (lf == std::string_view::npos) return;
    if (!Write(handle, "\r\n", 2)) return;
    text.remove_prefix(lf + 1);
  }
}

}  // namespace

void WritePlainOutput(std::string_view text) { WritePlain(1, text); }

void WritePlainError(std::string_view text) { WritePlain(2, text); }

}  // namespace voskel
