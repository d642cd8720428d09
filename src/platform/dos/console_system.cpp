// The console primitives of the DOS program: the screen through the video
// BIOS, in the run's colours, or plain text on standard output when that is
// not the console (a file or another device, as DOS's IOCTL tells).
#include "platform/console_system.h"

#include <cstdint>

#include "platform/dos/dos_calls.h"

namespace voskel {

namespace {

struct ConsoleState {
  bool toScreen = false;
  std::uint8_t attribute = 0x07;
  std::uint8_t page = 0;
  std::uint8_t columns = 80;
  std::uint8_t rows = 25;
};

ConsoleState console;

// Standard output is the console when IOCTL calls it a character device
// that is the console's output.
bool StandardOutputIsConsole() {
  dos::Regs r;
  r.ax = 0x4400;
  r.bx = 1;
  if (dos::Int21(r)) return false;
  return (r.dx & 0x80) != 0 && (r.dx & 0x02) != 0;
}

// Text modes are 0 to 3 (colour) and 7 (monochrome); anything else shows
// no text as this console writes it.
bool IsTextMode(std::uint8_t mode) { return mode <= 3 || mode == 7; }

void ReadVideoState() {
  dos::Regs r;
  r.ax = 0x0F00;
  dos::Int10(r);
  if (!IsTextMode(static_cast<std::uint8_t>(r.ax & 0xFF))) {
    // 80-column colour text; setting the mode clears the screen.
    dos::Regs set;
    set.ax = 0x0003;
    dos::Int10(set);
    r = dos::Regs{};
    r.ax = 0x0F00;
    dos::Int10(r);
  }
  console.columns = static_cast<std::uint8_t>(r.ax >> 8);
  console.page = static_cast<std::uint8_t>(r.bx >> 8);
  // EGA and later BIOSes keep the last row's number at 0040:0084; older
  // ones leave it 0, and have 25 rows.
  const std::uint8_t lastRow = dos::PeekByte(dos::FarAddress{0x0084, 0x0040});
  console.rows = lastRow != 0 ? static_cast<std::uint8_t>(lastRow + 1) : 25;
  if (console.columns == 0) console.columns = 80;
}

struct Cursor {
  std::uint8_t row;
  std::uint8_t column;
};

Cursor GetCursor() {
  dos::Regs r;
  r.ax = 0x0300;
  r.bx = static_cast<std::uint16_t>(console.page << 8);
  dos::Int10(r);
  return Cursor{static_cast<std::uint8_t>(r.dx >> 8), static_cast<std::uint8_t>(r.dx & 0xFF)};
}

void SetCursor(Cursor at) {
  dos::Regs r;
  r.ax = 0x0200;
  r.bx = static_cast<std::uint16_t>(console.page << 8);
  r.dx = static_cast<std::uint16_t>(at.row << 8 | at.column);
  dos::Int10(r);
}

void PutCell(char c) {
  dos::Regs r;
  r.ax = static_cast<std::uint16_t>(0x0900 | static_cast<unsigned char>(c));
  r.bx = static_cast<std::uint16_t>(console.page << 8 | console.attribute);
  r.cx = 1;
  dos::Int10(r);
}

// Scrolls the whole screen up by `lines` (0: blanks all of it); the new
// rows are blanks in the current colours.
void ScrollUp(std::uint8_t lines) {
  dos::Regs r;
  r.ax = static_cast<std::uint16_t>(0x0600 | lines);
  r.bx = static_cast<std::uint16_t>(console.attribute << 8);
  r.cx = 0;
  r.dx = static_cast<std::uint16_t>((console.rows - 1) << 8 | (console.columns - 1));
  dos::Int10(r);
}

// The bytes at the cursor: CR to the row's start, LF a row down, every other
// byte a cell in the current colours; the text wraps at the right edge and
// the screen scrolls at the bottom.
void WriteToScreen(const char* data, std::size_t length) {
  Cursor at = GetCursor();
  for (std::size_t i = 0; i < length; ++i) {
    const char c = data[i];
    if (c == '\r') {
      at.column = 0;
    } else if (c == '\n') {
      ++at.row;
    } else {
      SetCursor(at);
      PutCell(c);
      if (++at.column >= console.columns) {
        at.column = 0;
        ++at.row;
      }
    }
    if (at.row >= console.rows) {
      ScrollUp(1);
      at.row = static_cast<std::uint8_t>(console.rows - 1);
    }
  }
  SetCursor(at);
}

std::uint8_t Attribute(int foreground, int background) {
  return static_cast<std::uint8_t>((background & 0x07) << 4 | (foreground & 0x0F));
}

}  // namespace

void SystemConsoleOpen() {
  console.toScreen = StandardOutputIsConsole();
  if (console.toScreen) ReadVideoState();
}

bool SystemConsoleIsTerminal() { return console.toScreen; }

void SystemConsoleWrite(const char* data, std::size_t length) {
  if (console.toScreen) {
    WriteToScreen(data, length);
  } else {
    // Best effort, as on every system: a full disk under the redirection
    // must not turn a finished upgrade into a failure.
    static_cast<void>(dos::WriteStandardOutput(data, length));
  }
}

void SystemConsoleColours(int foreground, int background) { console.attribute = Attribute(foreground, background); }

void SystemConsoleClear(int foreground, int background) {
  if (!console.toScreen) return;
  console.attribute = Attribute(foreground, background);
  ScrollUp(0);
  SetCursor(Cursor{0, 0});
}

// The keys typed ahead, the Ctrl-Break's own empty key among them, are
// thrown away.
void SystemConsoleDropTypedAhead() {
  for (;;) {
    dos::Regs check;
    check.ax = 0x0100;
    if (dos::Int16(check)) return;
    dos::Regs take;
    take.ax = 0x0000;
    dos::Int16(take);
  }
}

// A DOS program leaves the screen in the colours it wrote; the next one
// sets its own.
void SystemConsoleRestore() {}

}  // namespace voskel
