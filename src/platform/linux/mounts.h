// Which file systems a walk may enter on Linux. A file system that a user
// mounted (FUSE, whose server is that user's program) can claim any owner for
// its files and can leave a process waiting in the kernel for ever on a look
// that it never answers, so root's walk and run stay out of it, as the
// kernel itself keeps everyone but its user out of it by default
// (allow_other) and as updatedb prunes such mounts. /proc is no place a
// settings directory lies, and its links are no links (/proc/PID/cwd leads
// into another process's view).
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace voskel::linux_mounts {

enum class MountTrust {
  kEntered,     // a file system of the system's, or this user's own FUSE mount
  kUsersMount,  // FUSE or the like, mounted by another user than this one and root
  kProc,        // procfs
};

// A look at `fd` (O_PATH will do) that the file system's server is never
// asked for: the kernel's cached attributes, and the mount it lies on.
struct CachedLook {
  mode_t mode = 0;
  uid_t uid = 0;
  gid_t gid = 0;
  std::uint64_t mount = 0;
  bool mountKnown = false;
};

// False with errno where the look failed.
bool LookCached(int fd, CachedLook* look);

// What the mount `mount` is to a walk by `me`; one that cannot be found in
// /proc/self/mountinfo is entered (the kernel keeps a FUSE mount that
// allows no others closed anyway).
MountTrust TrustOfMount(std::uint64_t mount, uid_t me);

// Whether the mount `mount` is FUSE or the like, whoever mounted it: its
// server may leave a look-up there unanswered for ever, which no signal ends.
bool MayNeverAnswer(std::uint64_t mount, uid_t me);

}  // namespace voskel::linux_mounts
