// A console window that the program owns alone: the one Windows opened for a
// double-click, or for a folder dropped onto the program. It closes the
// moment the program ends, so the program waits for a key first.
#pragma once

namespace voskel {

// True when this process is the only one on its console and reads its keys
// from it: the window closes when it ends.
bool ConsoleOwnedAlone();

// When this process is the only one on its console and reads its keys from
// it, says so and waits for a key; otherwise (started from cmd, a script, or
// with input redirected) returns at once.
void WaitIfConsoleOwnedAlone();

}  // namespace voskel
