// The walk to a named directory on Linux (directories.cpp), for the sweep
// (own_runs.cpp) to know which directory a name leads to, by the same rules
// as the run that enters it, before it starts that run.
#pragma once

#include <sys/types.h>

namespace voskel::linux_walk {

// Which directory `path` leads to, walked as OsChangeDirectory walks it,
// and whose it is; false where the walk would not enter it.
bool WalkedIdentity(const char* path, dev_t* device, ino_t* inode, uid_t* owner);

}  // namespace voskel::linux_walk
