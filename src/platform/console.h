// The text console: colours, clearing and lines of text. After each line,
// and at the end, a pending keyboard interrupt ends the process (interrupt.h).
// Written once (console.cpp) over each system's primitives (console_system.h).
//
// With a terminal (/dev/tty opens) the console writes to it with ANSI/VT
// sequences. Without one (a pipe under cron or CI) console text goes to
// standard output as plain text and clearing writes nothing. Either way the
// texts and their CR LF line ends are the same bytes.
#pragma once

#include <string_view>

namespace voskel {

// Starts remembering keyboard interrupts, then makes the console ready.
void ConsoleStart();

void ConsoleSetTextColour(int foreground);  // 0 to 15
void ConsoleSetBackground(int background);  // 0 to 7

// Every cell becomes a blank in the current colours; the cursor goes to the
// top-left corner. This is no write of text, so it does not act on an interrupt.
void ConsoleClearScreen();

// Writes `text` and a line end at the cursor, then acts on a pending interrupt.
void ConsoleWriteLine(std::string_view text);

// Ends the current line; also a write, so it acts on a pending interrupt.
void ConsoleEndLine();

// On a terminal, a line as ConsoleWriteLine writes it, for the person
// watching; without one nothing, so that what a run writes to a pipe or a
// log stays the same whatever it met on the way.
void ConsoleNote(std::string_view text);
// Whether the console is a terminal that someone watches, who could interrupt a wait.
bool ConsoleIsTerminal();

// Called at every end of the process (process_end.h): acts on a pending
// interrupt (the caret and C line, status 255; this does not return),
// otherwise gives the terminal back its own colours.
void ConsoleAtProcessEnd();

}  // namespace voskel
