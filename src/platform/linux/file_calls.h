// What the Linux file operations share (file_ops.cpp, run_bound.cpp,
// run_lock.cpp, name_search.cpp, plain_file.cpp, kept_attributes.cpp): the
// held directory, the wrapper every system call runs through, and the few
// answers more than one of them gives. Every system call runs through
// Guarded but close, which must never be repeated (OsClose), and the wait
// for the run lock (run_lock.cpp), and errno becomes a DOS code only through
// DosCodeOfFailure.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string_view>

#include "platform/file_ops.h"
#include "platform/interrupt.h"
#include "platform/linux/error_codes.h"
#include "platform/opaque_token.h"

namespace voskel::linux_files {

// The current directory, held from the start of the run to its end, with
// what one look at it gave when it was opened: its device, size, mode and
// owner, for every check that asks about the directory, and the identity
// the run acts with, which changes after that only where root takes the
// identity of the settings' owner (OsActAsSettingsOwner).
struct RunDirectory {
  int fd = -1;
  int openError = 0;
  struct stat st {};
  bool runnerKnown = false;
  uid_t runner = 0;
  // Root's run in a directory that others may write, which replaces no file
  // but the runner's.
  bool othersWrite = false;
};

extern RunDirectory runDirectory;

inline int Failure() { return DosCodeOfFailure(errno); }

inline int Fd(FileHandle file) { return static_cast<int>(file.os); }

inline uid_t Runner() { return runDirectory.runnerKnown ? runDirectory.runner : geteuid(); }

// The run's bound (OsBoundRun, run_bound.cpp): a timer signal sets the
// flag, and every file call looks at it; the signal restarts no call, so one
// that waits returns to be ended.
struct Bound {
  int code = 0;
  StopSite site{};
  std::string_view words;
  void (*discard)() = nullptr;  // what the run made that must not outlive it
};
extern Bound bound;

// The settings' file while it is read (OsStopIfReadPast): where reading it
// has got to, and the size past which it has grown.
struct Watched {
  int fd = -1;
  off_t size = 0;
  off_t position = 0;
  void (*stop)() = nullptr;
};
extern Watched watched;
extern volatile std::sig_atomic_t boundReached;
[[noreturn]] void StopAtBound();

// Every system call runs through here, between the interrupt's hooks, so
// that a keyboard interrupt before the write step ends the run (interrupt.h),
// and so does the run's bound. A call that a signal interrupted before it
// did anything is made again; it returns what the call finally returned,
// with errno as the call left it.
template <typename Call>
auto Guarded(Call call) {
  decltype(call()) rc;
  do {
    if (boundReached != 0) StopAtBound();
    EnterFileCall();
    rc = call();
    LeaveFileCall();
  } while (rc < 0 && errno == EINTR);
  return rc;
}

// The current directory's look: the one taken when it was opened, or,
// where it could not be opened, one by name.
inline int LookAtDirectory(struct stat* dir) {
  if (runDirectory.fd >= 0) {
    *dir = runDirectory.st;
    return 0;
  }
  return Guarded([&] { return stat(".", dir); }) != 0 ? Failure() : 0;
}

// What this system keeps of a replaced file, inside KeptAttributes::data:
// the mode the new file is created with, and whether it is then given that
// mode exactly (a replaced file's, whatever the umask) and the owner and
// group (which only root can give).
struct Kept {
  mode_t mode;
  uid_t owner;
  gid_t group;
  bool exactMode;
  bool keepOwner;
  bool singleName;  // the replaced file had no other name
};

inline Kept Unpack(const KeptAttributes& keep) { return UnpackToken<Kept>(keep); }

inline KeptAttributes Pack(const Kept& kept) { return PackToken<KeptAttributes>(kept); }

// Who may see the settings' file, inside SourceAccess::data.
struct Source {
  mode_t mode;
  uid_t owner;
};

// The answers of FS_IOC_GETFLAGS on a file system that keeps no flags
// (ENOTTY, EOPNOTSUPP, and ENOSYS or EINVAL from some FUSE and network
// ones): nothing is sealed there, and no directory folds case.
inline bool KeepsNoFlags(int error) {
  return error == ENOTTY || error == EOPNOTSUPP || error == ENOSYS || error == EINVAL;
}

// Arms a timer on the monotonic clock that sends `signo` after `seconds`,
// then every tenth of a second, in case its first signal came just before a
// call began to wait. False when it could not be made.
bool TenthSecondTimer(int signo, int seconds, timer_t* timer);
// Deletes a timer that TenthSecondTimer made; false when that failed.
bool EndTimer(timer_t timer);

// Whether the open entry is sealed (kept_attributes.cpp).
int SealedByFlags(int fd, bool* sealed);

FileIdentity IdentityOf(const struct stat& st);

}  // namespace voskel::linux_files
