// What the start of the DOS program shares with the rest of its platform code.
#pragma once

namespace voskel {

// Takes over INT 1Bh, the BIOS's Ctrl-Break; the process end gives it back,
// as DOS does not.
void TakeBreakVector();

// Makes the drive and the directories current again that were current
// before the run changed them (directories.cpp); at every process end.
void GiveBackDrives();

}  // namespace voskel
