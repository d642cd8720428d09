// What each system's console code gives the shared console (console.cpp)
// and the interrupt: the terminal, or standard output without one. Every
// write is best effort: a terminal or pipe that went away must not turn a
// finished upgrade into a failure.
#pragma once

#include <cstddef>

namespace voskel {

// Finds the terminal (or the console window), else uses standard output.
void SystemConsoleOpen();
// Whether there is a terminal (or a console window) to show things on.
bool SystemConsoleIsTerminal();
// Writes all `length` bytes, as far as the output takes them.
void SystemConsoleWrite(const char* data, std::size_t length);
// Colours 0 to 15 on 0 to 7; plain output has none.
void SystemConsoleColours(int foreground, int background);
// Blanks every cell in the given colours and puts the cursor top-left;
// plain output writes nothing.
void SystemConsoleClear(int foreground, int background);
// Drops the keys typed ahead: they belong to the one who pressed Ctrl-C.
void SystemConsoleDropTypedAhead();
// Gives the terminal back its own colours and modes. It may be called from
// the interrupt's own thread, where the system has one.
void SystemConsoleRestore();

}  // namespace voskel
