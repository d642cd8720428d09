// What may be read as settings: only a plain file, reached safely. The run
// may be started by root or by a user in a directory others can write to,
// so whatever stands under the name may have been planted to make the run
// read, and copy into a file of its own, something its planter may not read.
#pragma once

#include "platform/file_ops.h"

namespace voskel {

// What opened under the name, judged by the open file itself, never by a
// look taken before, which a swap between the two would fool.
enum class PlainFileVerdict {
  kPlain,           // a regular file, reached safely: it may be read
  kDirectory,       // no file at all, as if there were none
  kNotPlain,        // a FIFO, a device or a socket, which could block or never end
  kOtherFileSystem, // a link that leads off the directory's file system (/proc, /sys, /dev)
  kForeignLink,     // a link of another user's to what is not theirs (Windows: any link)
  kSharedFile,      // a file with other names too, not the runner's (Windows: any)
};

// Opens `name` in the current directory for reading, without blocking and
// without following a link blindly: a link is followed only when the runner
// owns it or its owner also owns what it leads to. A failure to open gives
// its code. Otherwise 0, with the file open and `*verdict` saying whether it
// may be read; nothing has been read from it either way.
int OsOpenPlainFile(const char* name, FileHandle* file, PlainFileVerdict* verdict);

// Moves the read position of `file` past a hole that it stands in: a part of
// a sparse file that the file system stores no data for, which reads as zero
// bytes. A system or file system without holes leaves the position as it is.
int OsSkipHole(FileHandle file);

}  // namespace voskel
