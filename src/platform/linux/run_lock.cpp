// The run lock on Linux, and the held directory itself, opened once, looked
// at, flushed. The lock is a write lock (an open file description's, which
// goes with the last descriptor of it, so no stale lock can be left) on the
// settings' file opened for writing: only those who may write voskel.cfg can
// take it, and they could change the settings anyway; a mere reader of the
// directory cannot hold a run. Where this user may not write the file (it is
// read-only, which stops the run before the write step, or another's in this
// user's directory), the lock is flock on the held directory instead. A
// wait is bounded by a timer.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "platform/linux/file_calls.h"

namespace voskel {

using namespace linux_files;

namespace {

// The answers of a file system that takes no lock on a directory, for the
// run to go on unlocked. NFS turns flock into a byte-range lock, which for
// an exclusive lock wants a file open for writing, and refuses it on this
// read-only descriptor with EBADF (flock(2), fcntl(2)); EINVAL is
// POSIX's error for a file that does not support locking, as LOCK_EX itself
// is valid; ENOLCK is a lock protocol that failed or a server without one.
// Anything else (EIO, EACCES from a security module, EDEADLK) stops the run.
bool TakesNoLock(int error) {
  return error == EBADF || error == EINVAL || error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS;
}

// "/proc/self/fd/N" for `fd`, after the prefix `path` holds: by hand, as
// snprintf takes more stack than a run under a small limit has to spare.
void ProcFdPath(int fd, char (&path)[40]) {
  char digits[12];
  int n = 0;
  unsigned value = static_cast<unsigned>(fd);
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  std::size_t at = std::strlen(path);
  while (n > 0) path[at++] = digits[--n];
  path[at] = '\0';
}

// Set by SIGALRM while the run waits for the lock; the handler does no more.
volatile std::sig_atomic_t lockWaitOver = 0;

void OnLockWaitOver(int) { lockWaitOver = 1; }

// flock has no time limit of its own, so a timer interrupts the wait
// (TenthSecondTimer). The wait is not made again on EINTR as other calls
// are, so it sits outside Guarded.
template <typename Take>
int WaitForLock(int seconds, bool* busy, Take take) {
  struct sigaction action {};
  action.sa_handler = OnLockWaitOver;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: the wait must return
  struct sigaction previous {};
  if (sigaction(SIGALRM, &action, &previous) != 0) return -1;
  timer_t timer{};
  if (!TenthSecondTimer(SIGALRM, seconds, &timer)) return -1;
  int rc;
  for (;;) {
    EnterFileCall();
    rc = take();
    LeaveFileCall();
    if (rc == 0 || errno != EINTR) break;
    if (boundReached != 0) StopAtBound();
    if (lockWaitOver != 0) {
      *busy = true;
      rc = 0;
      break;
    }
  }
  const int waitError = errno;
  if (!EndTimer(timer)) return -1;
  if (sigaction(SIGALRM, &previous, nullptr) != 0) return -1;
  errno = waitError;
  return rc;
}

}  // namespace

namespace linux_files {

RunDirectory runDirectory;

}  // namespace linux_files

int OsOpenRunDirectory() {
  runDirectory.runner = geteuid();
  runDirectory.runnerKnown = true;
  const int fd = Guarded([] { return open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (fd < 0) {
    runDirectory.openError = Failure();
    return runDirectory.openError;
  }
  if (Guarded([&] { return fstat(fd, &runDirectory.st); }) != 0) {
    runDirectory.openError = Failure();
    static_cast<void>(OsClose(FileHandle{fd}));
    return runDirectory.openError;
  }
  runDirectory.fd = fd;
  return 0;
}

int OsLockRunDirectory(int seconds, bool* busy) {
  *busy = false;
  if (runDirectory.fd < 0) return 0;
  int rc;
  if (seconds <= 0) {
    rc = Guarded([] { return flock(runDirectory.fd, LOCK_EX | LOCK_NB); });
    if (rc != 0 && errno == EWOULDBLOCK) {
      *busy = true;
      return 0;
    }
  } else {
    rc = WaitForLock(seconds, busy, [] { return flock(runDirectory.fd, LOCK_EX); });
  }
  // Some network and FUSE file systems take no locks; the run goes on alone.
  if (rc != 0 && TakesNoLock(errno)) return 0;
  return rc != 0 ? Failure() : 0;
}

int OsLockSettings(FileHandle settings, int seconds, bool* busy, bool* leased) {
  *busy = false;
  *leased = false;
  // The same file opened again for writing, through what is open, never by
  // its name; without /proc, or without the right to write it, the
  // directory's lock stands in. A file another program holds a lease on
  // answers EWOULDBLOCK.
  char path[40] = "/proc/self/fd/";
  ProcFdPath(Fd(settings), path);
  const int fd = Guarded([&] { return open(path, O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); });
  if (fd < 0) {
    if (errno == EWOULDBLOCK) {
      *leased = true;
      return 0;
    }
    if (errno == EACCES || errno == EPERM || errno == EROFS || errno == ETXTBSY || errno == ENOENT) {
      return OsLockRunDirectory(seconds, busy);
    }
    return Failure();
  }
  struct stat held {};
  struct stat opened {};
  if (Guarded([&] { return fstat(Fd(settings), &held); }) != 0 || Guarded([&] { return fstat(fd, &opened); }) != 0) {
    const int code = Failure();
    close(fd);
    return code;
  }
  // Only what was judged is locked.
  if (held.st_dev != opened.st_dev || held.st_ino != opened.st_ino) {
    close(fd);
    return OsLockRunDirectory(seconds, busy);
  }
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  int rc;
  if (seconds <= 0) {
    rc = Guarded([&] { return fcntl(fd, F_OFD_SETLK, &whole); });
    if (rc != 0 && (errno == EAGAIN || errno == EACCES)) {
      *busy = true;
      rc = 0;
    }
  } else {
    rc = WaitForLock(seconds, busy, [&] { return fcntl(fd, F_OFD_SETLKW, &whole); });
  }
  // The descriptor is held to the process's end, and the lock with it; one
  // that was not taken is let go.
  if (rc != 0 || *busy) {
    const int error = errno;
    close(fd);
    errno = error;
  }
  if (rc != 0 && TakesNoLock(errno)) return 0;
  return rc != 0 ? Failure() : 0;
}

int OsRunDirectorySealed(bool* sealed) {
  *sealed = false;
  if (runDirectory.fd < 0) return runDirectory.openError;
  return SealedByFlags(runDirectory.fd, sealed);
}

int OsFlushRunDirectory() {
  if (runDirectory.fd < 0) return runDirectory.openError;
  const int rc = Guarded([] { return fsync(runDirectory.fd); });
  // Some file systems cannot flush a directory and say EINVAL; their names
  // are as durable as they will get.
  return rc != 0 && errno != EINVAL ? Failure() : 0;
}

}  // namespace voskel
