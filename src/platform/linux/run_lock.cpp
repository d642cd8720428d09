// The run lock on Linux: flock on the held directory, waited for with an
// interval timer; and the held directory itself, opened once, looked at,
// flushed.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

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

// Set by SIGALRM while the run waits for the lock; the handler does no more.
volatile std::sig_atomic_t lockWaitOver = 0;

void OnLockWaitOver(int) { lockWaitOver = 1; }

// flock has no time limit of its own, so a timer interrupts the wait
// (TenthSecondTimer). The wait is not made again on EINTR as other calls
// are, so it sits outside Guarded.
int WaitForLock(int seconds, bool* busy) {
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
    rc = flock(runDirectory.fd, LOCK_EX);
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
    rc = WaitForLock(seconds, busy);
  }
  // Some network and FUSE file systems take no locks; the run goes on alone.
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
