// The console as every system shows it, over each system's primitives
// (console_system.h): the colour masks, and after every line and at the end
// a pending interrupt is acted on before anything else.
#include "platform/console.h"

#include "dosrules/console_line.h"
#include "platform/console_system.h"
#include "platform/interrupt.h"

namespace voskel {

namespace {

struct Colours {
  int foreground = 7;
  int background = 0;
};

Colours colours;

}  // namespace

void ConsoleStart() {
  // Interrupts are remembered from before the console is opened, so that no
  // Ctrl-C can end the run with the terminal's echo held off.
  StartInterrupts();
  SystemConsoleOpen();
}

void ConsoleSetTextColour(int foreground) {
  colours.foreground = foreground & 0x0F;
  SystemConsoleColours(colours.foreground, colours.background);
}

void ConsoleSetBackground(int background) {
  colours.background = background & 0x07;
  SystemConsoleColours(colours.foreground, colours.background);
}

void ConsoleClearScreen() { SystemConsoleClear(colours.foreground, colours.background); }

void ConsoleWriteLine(std::string_view text) {
  // A line and its end go out in one write, so no interrupt can fall between.
  char line[kConsoleLineCapacity];
  SystemConsoleWrite(line, FormatConsoleLine(text, line));
  ActOnPendingInterrupt();
}

void ConsoleEndLine() { ConsoleWriteLine({}); }

void ConsoleNote(std::string_view text) {
  if (SystemConsoleIsTerminal()) ConsoleWriteLine(text);
}

bool ConsoleIsTerminal() { return SystemConsoleIsTerminal(); }

void ConsoleAtProcessEnd() {
  ActOnPendingInterrupt();
  SystemConsoleRestore();
}

}  // namespace voskel
