// What the start of the DOS program shares with the rest of its platform code.
#pragma once

namespace voskel {

// Takes over INT 1Bh, the BIOS's Ctrl-Break; the process end gives it back,
// as DOS does not.
void TakeBreakVector();

// Makes the drive and the directories current again that were current
// before the run changed them (directories.cpp); at every process end.
void GiveBackDrives();

// Writes the word that plain output holds back on the screen, as the next
// text could go on with it (plain_output.cpp); before any other output.
void FlushPlainOutput();

}  // namespace voskel
