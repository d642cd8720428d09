// Every place in the upgrade that can end the run through FatalIoStop, with
// the location its error line names. The numbers are part of what users see
// and are listed for them; keep them stable.
#pragma once

#include "dosrules/stop_line.h"

namespace voskel::sites {

// The run itself.
inline constexpr StopSite kListDirectory{0x0001, 0x0001};       // listing the directory for the names
inline constexpr StopSite kOldConfigTwice{0x0001, 0x0002};      // two spellings of "voskel.cfg"
inline constexpr StopSite kRunLock{0x0001, 0x0003};             // waiting for another run in the directory
inline constexpr StopSite kRunUser{0x0001, 0x0004};             // root taking the identity of the directory's owner
inline constexpr StopSite kRunLockTimedOut{0x0001, 0x0005};     // another run held the directory too long
inline constexpr StopSite kExistsClose{0x0001, 0x0010};         // closing after the existence test
inline constexpr StopSite kExistsTest{0x0001, 0x0011};          // the existence test failed, not for absence
// A "voskel.cfg" that is not read, each for its own reason (see PlainFileVerdict).
inline constexpr StopSite kOldConfigNotPlain{0x0001, 0x0012};        // a FIFO, a device, a socket
inline constexpr StopSite kOldConfigForeignLink{0x0001, 0x0013};     // another's link to what is not theirs
inline constexpr StopSite kOldConfigOtherFileSystem{0x0001, 0x0014}; // a link off the directory's file system
inline constexpr StopSite kOldConfigSharedFile{0x0001, 0x0015};      // other names too, and not the runner's
inline constexpr StopSite kOldConfigLookUp{0x0001, 0x0020};     // looking at "voskel.cfg" before writing
inline constexpr StopSite kOldConfigReadOnly{0x0001, 0x0021};   // "voskel.cfg" is read-only
inline constexpr StopSite kDirectoryWritable{0x0001, 0x0022};   // the directory takes no new names
inline constexpr StopSite kOldConfigRemovable{0x0001, 0x0023};  // another's "voskel.cfg" in a sticky directory
inline constexpr StopSite kDirectoryOpen{0x0001, 0x0024};       // the directory cannot be opened to be flushed
inline constexpr StopSite kOldConfigSealed{0x0001, 0x0025};     // "voskel.cfg" is sealed (immutable or append-only)
inline constexpr StopSite kDirectorySealed{0x0001, 0x0026};     // the directory is sealed (immutable or append-only)
inline constexpr StopSite kOldConfigChangedBeforeRename{0x0001, 0x0028};
inline constexpr StopSite kOldConfigChangedBeforeRemove{0x0001, 0x0029};
inline constexpr StopSite kOldConfigRemove{0x0001, 0x0030};     // removing "voskel.cfg"
inline constexpr StopSite kRemoveFlushDir{0x0001, 0x0031};      // flushing the directory after it

// Writing "voskel2.cfg".
inline constexpr StopSite kNewConfigLookUp{0x0002, 0x0010};     // looking at the old "voskel2.cfg"
inline constexpr StopSite kNewConfigIsDirectory{0x0002, 0x0011};
inline constexpr StopSite kNewConfigReadOnly{0x0002, 0x0012};
inline constexpr StopSite kNewConfigRemovable{0x0002, 0x0013};  // another's "voskel2.cfg" in a sticky directory
inline constexpr StopSite kNewConfigTwice{0x0002, 0x0014};      // two spellings of "voskel2.cfg"
inline constexpr StopSite kTempClearStale{0x0002, 0x0020};      // removing a temporary file left behind
inline constexpr StopSite kTempCreate{0x0002, 0x0021};
inline constexpr StopSite kTempTakeOver{0x0002, 0x0022};     // giving it the old file's owner and mode
inline constexpr StopSite kTempWrite{0x0002, 0x0030};
inline constexpr StopSite kTempFlush{0x0002, 0x0031};
inline constexpr StopSite kTempClose{0x0002, 0x0032};
inline constexpr StopSite kTempReadBack{0x0002, 0x0033};         // reading it back from the disk
inline constexpr StopSite kTempReadBackDiffers{0x0002, 0x0034};  // the disk kept less, or other bytes
inline constexpr StopSite kTempRename{0x0002, 0x0040};
inline constexpr StopSite kRenameFlushDir{0x0002, 0x0041};

// Reading "voskel.cfg": opening, each item by its line number (0003:0001 for
// line 1 to 0003:003F for line 63), and closing.
inline constexpr StopSite kOldConfigOpen{0x0003, 0x0000};
constexpr StopSite OldConfigItem(int line) { return StopSite{0x0003, static_cast<std::uint16_t>(line)}; }
inline constexpr StopSite kOldConfigClose{0x0003, 0x0100};

}  // namespace voskel::sites
