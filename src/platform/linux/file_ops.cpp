// The file operations on Linux. Every system call runs through Guarded but
// close, which must never be repeated (OsClose), and the wait for the run
// lock (WaitForLock), and errno becomes a DOS code only through
// DosCodeOfFailure.
//
// A replacement gets the old file's mode narrowed to the settings' file's,
// and its owner and group only where root runs the upgrade and the old file
// is plainly the settings' owner's; sealed means the immutable or
// append-only flag; the run lock is flock on the held directory, waited for
// with an interval timer.
//
// The held directory is a descriptor: the run lock is a lock on it, its
// flags tell whether it is sealed, and flushing it makes the names durable.
// The names are found by listing it once for all of them, or by looking up
// every spelling of each where that finds the same and costs less.
#include "platform/file_ops.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>

#include "dosrules/dos_errors.h"
#include "dosrules/dos_names.h"
#include "platform/interrupt.h"
#include "platform/opaque_token.h"
#include "platform/linux/error_codes.h"
#include "platform/process_end.h"

namespace voskel {

namespace {

// The current directory, held from the start of the run to its end, with
// what one look at it gave when it was opened: its device, size, mode and
// owner, for every check that asks about the directory, and the identity
// the run acts with, which nothing changes after that.
struct RunDirectory {
  int fd = -1;
  int openError = 0;
  struct stat st {};
  bool runnerKnown = false;
  uid_t runner = 0;
};

RunDirectory runDirectory;

int Failure() { return DosCodeOfFailure(errno); }

int Fd(FileHandle file) { return static_cast<int>(file.os); }

// The run's bound (OsBoundRun): a timer signal sets the flag, and every
// file call looks at it; the signal restarts no call, so one that waits
// returns to be ended.
struct Bound {
  int code = 0;
  StopSite site{};
  std::string_view words;
  void (*discard)() = nullptr;  // what the run made that must not outlive it
};
Bound bound;
volatile std::sig_atomic_t boundReached = 0;

void OnBoundReached(int) { boundReached = 1; }

[[noreturn]] void StopAtBound() {
  signal(SIGVTALRM, SIG_IGN);
  boundReached = 0;
  if (bound.discard != nullptr) bound.discard();
  FatalIoStop(bound.code, bound.site, bound.words);
}

uid_t Runner() { return runDirectory.runnerKnown ? runDirectory.runner : geteuid(); }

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

Kept Unpack(const KeptAttributes& keep) { return UnpackToken<Kept>(keep); }

KeptAttributes Pack(const Kept& kept) { return PackToken<KeptAttributes>(kept); }

// Who may see the settings' file, inside SourceAccess::data.
struct Source {
  mode_t mode;
  uid_t owner;
};

FileIdentity IdentityOf(const struct stat& st) {
  FileIdentity id;
  id.device = static_cast<std::uint64_t>(st.st_dev);
  id.file = static_cast<std::uint64_t>(st.st_ino);
  id.size = static_cast<std::uint64_t>(st.st_size);
  id.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  id.changed = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  return id;
}

// Whether the open entry is sealed: its immutable or append-only flag, where
// the file system has them. One that keeps no such flags answers ENOTTY or
// EOPNOTSUPP: nothing is sealed there.
int SealedByFlags(int fd, bool* sealed) {
  int flags = 0;
  *sealed = false;
  if (Guarded([&] { return ioctl(fd, FS_IOC_GETFLAGS, &flags); }) != 0) {
    if (errno == ENOTTY || errno == EOPNOTSUPP || errno == ENOSYS || errno == EINVAL) return 0;
    return Failure();
  }
  *sealed = (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0;
  return 0;
}

// Looking up every spelling of a name finds exactly the entries a listing
// would only where the file system compares names byte for byte, so that each
// hit is an entry of its own, spelled as it was looked up: ext4 (whose number
// ext2 and ext3 share), tmpfs and btrfs, in a directory without the casefold
// flag. Elsewhere (vfat, exfat, NTFS, CIFS, FUSE, NFS, overlay, XFS) a
// lookup may fold case, and the directory is listed. It pays only in a large
// directory: the 1024 lookups of the two names cost about what listing 3,000
// entries does, and 64 KiB of directory holds some 2,500. A failure of the
// calls that ask is the run's to report; a directory that keeps no flags is
// listed.
inline constexpr off_t kLookUpFromDirectorySize = 64 * 1024;
inline constexpr unsigned kMostSpellings = 1024;

int SpellingsAreEntries(int fd, const struct stat& st, bool* exact) {
  *exact = false;
  if (st.st_size < kLookUpFromDirectorySize) return 0;
  struct statfs fs {};
  if (Guarded([&] { return fstatfs(fd, &fs); }) != 0) return Failure();
  // The magic numbers are 32 bits; f_type is a signed int on 32-bit ARM.
  const auto type = static_cast<std::uint32_t>(fs.f_type);
  if (type != EXT4_SUPER_MAGIC && type != TMPFS_MAGIC && type != BTRFS_SUPER_MAGIC) return 0;
  int flags = 0;
  if (Guarded([&] { return ioctl(fd, FS_IOC_GETFLAGS, &flags); }) != 0) {
    if (errno == ENOTTY || errno == EOPNOTSUPP || errno == ENOSYS || errno == EINVAL) return 0;
    return Failure();
  }
  *exact = (flags & FS_CASEFOLD_FL) == 0;
  return 0;
}

// Every spelling of each name looked up in the held directory, the entry
// itself and never through a link. False at the first answer that is neither
// an entry nor ENOENT (no search right on the directory, say), for the
// caller to list instead.
bool LookUpSpellings(DosNameSearch* searches, int n) {
  for (int i = 0; i < n; ++i) {
    DosNameSearch& search = searches[i];
    const unsigned spellings = DosSpellingCount(search.name);
    if (spellings > kMostSpellings) return false;
    for (unsigned k = 0; k < spellings; ++k) {
      const DosName spelling = DosSpelling(search.name, k);
      struct stat st {};
      if (Guarded([&] { return fstatat(runDirectory.fd, spelling.text, &st, AT_SYMLINK_NOFOLLOW); }) != 0) {
        if (errno == ENOENT) continue;
        return false;
      }
      CountDosNameEntry(&search, 1, spelling.text);
    }
  }
  return true;
}

// The calls that change what a file keeps. A file system with no owners or
// modes (FAT, many FUSE ones) says ENOSYS or EOPNOTSUPP: nothing to keep there.
bool NotStored(int error) { return error == ENOSYS || error == EOPNOTSUPP; }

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

// The kernel's rule for links in sticky world-writable directories
// (protected_symlinks), here in every directory: a link is trusted when the
// runner made it, or when whoever made it owns what it leads to. Off the
// directory's file system lie /proc, /sys and /dev. A file with other names
// may be a link to someone else's file, where protected_hardlinks is off.
PlainFileVerdict Judge(const struct stat& st, const struct stat& dir, bool viaLink, uid_t linkOwner) {
  if (S_ISDIR(st.st_mode)) return PlainFileVerdict::kDirectory;
  if (!S_ISREG(st.st_mode)) return PlainFileVerdict::kNotPlain;
  if (st.st_dev != dir.st_dev) return PlainFileVerdict::kOtherFileSystem;
  const uid_t me = Runner();
  if (viaLink && linkOwner != me && linkOwner != st.st_uid) return PlainFileVerdict::kForeignLink;
  if (st.st_nlink > 1 && st.st_uid != me) return PlainFileVerdict::kSharedFile;
  return PlainFileVerdict::kPlain;
}

// Set by SIGALRM while the run waits for the lock; the handler does no more.
volatile std::sig_atomic_t lockWaitOver = 0;

void OnLockWaitOver(int) { lockWaitOver = 1; }

// flock has no time limit of its own, so an interval timer interrupts the
// wait: first after `seconds`, then every tenth of a second, in case its
// first signal came just before flock began to wait. The wait is not made
// again on EINTR as other calls are, so it sits outside Guarded.
int WaitForLock(int seconds, bool* busy) {
  struct sigaction action {};
  action.sa_handler = OnLockWaitOver;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: the wait must return
  struct sigaction previous {};
  if (sigaction(SIGALRM, &action, &previous) != 0) return -1;
  itimerval timer{};
  timer.it_value.tv_sec = seconds;
  timer.it_interval.tv_usec = 100000;
  if (setitimer(ITIMER_REAL, &timer, nullptr) != 0) return -1;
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
  const itimerval off{};
  if (setitimer(ITIMER_REAL, &off, nullptr) != 0) return -1;
  if (sigaction(SIGALRM, &previous, nullptr) != 0) return -1;
  errno = waitError;
  return rc;
}

}  // namespace

void OsBoundRun(int seconds, int code, StopSite site, std::string_view words, void (*discard)()) {
  bound.discard = discard;
  bound.code = code;
  bound.site = site;
  bound.words = words;
  struct sigaction action {};
  action.sa_handler = OnBoundReached;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a call that waits must return
  sigaction(SIGVTALRM, &action, nullptr);
  // Then every tenth of a second, in case the first came just before a
  // call began to wait.
  sigevent event{};
  event.sigev_notify = SIGEV_SIGNAL;
  event.sigev_signo = SIGVTALRM;
  timer_t timer{};
  if (timer_create(CLOCK_MONOTONIC, &event, &timer) != 0) {
    boundReached = 1;  // a run that cannot be bounded goes no further
    return;
  }
  itimerspec when{};
  when.it_value.tv_sec = seconds;
  when.it_interval.tv_nsec = 100000000;
  if (timer_settime(timer, 0, &when, nullptr) != 0) boundReached = 1;
}


namespace {

// The current directory's look: the one taken when it was opened, or, where
// it could not be opened, one by name.
int LookAtDirectory(struct stat* dir) {
  if (runDirectory.fd >= 0) {
    *dir = runDirectory.st;
    return 0;
  }
  return Guarded([&] { return stat(".", dir); }) != 0 ? Failure() : 0;
}

}  // namespace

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

int OsFindDosNames(DosNameSearch* searches, int n) {
  ClearDosNameSearches(searches, n);
  if (runDirectory.fd < 0) {
    if (runDirectory.openError != kDosAccessDenied) return runDirectory.openError;
    // Without the right to list, only the names as written can be found.
    for (int i = 0; i < n; ++i) {
      struct stat st {};
      if (Guarded([&] { return lstat(searches[i].name, &st); }) != 0) {
        if (errno == ENOENT) continue;
        return Failure();
      }
      CountDosNameEntry(&searches[i], 1, searches[i].name);
    }
    return 0;
  }
  bool exact = false;
  const int ask = SpellingsAreEntries(runDirectory.fd, runDirectory.st, &exact);
  if (ask != 0) return ask;
  if (exact) {
    if (LookUpSpellings(searches, n)) return 0;
    ClearDosNameSearches(searches, n);
  }
  // The held directory is read from its start; a static buffer, because
  // opendir would allocate, and an allocation is one more thing to fail.
  alignas(dirent64) static char buffer[32 * 1024];
  if (Guarded([] { return lseek(runDirectory.fd, 0, SEEK_SET); }) < 0) return Failure();
  for (;;) {
    const ssize_t got = Guarded([] { return getdents64(runDirectory.fd, buffer, sizeof buffer); });
    if (got < 0) return Failure();
    if (got == 0) return 0;
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
      at += entry->d_reclen;
      CountDosNameEntry(searches, n, entry->d_name);
    }
  }
}

int OsOpenForReading(const char* path, FileHandle* file) {
  const int fd = Guarded([&] { return open(path, O_RDONLY | O_NOCTTY | O_CLOEXEC); });
  file->os = fd;
  return fd < 0 ? Failure() : 0;
}

// The entry is first opened for a look only (O_PATH: no device is opened, no
// FIFO blocks); a link is read through that descriptor, so that a link
// swapped in meanwhile cannot lend it another target, and followed by hand,
// so that its owner is known. What is then opened for reading is judged by
// its own descriptor.
int OsOpenPlainFile(const char* name, FileHandle* file, PlainFileVerdict* verdict, FileIdentity* identity,
                    SourceAccess* access) {
  file->os = -1;
  *verdict = PlainFileVerdict::kNotPlain;
  struct stat dir {};
  const int dirLook = LookAtDirectory(&dir);
  if (dirLook != 0) return dirLook;
  int look = Guarded([&] { return open(name, O_PATH | O_NOFOLLOW | O_CLOEXEC); });
  if (look < 0) return Failure();
  struct stat st {};
  if (Guarded([&] { return fstat(look, &st); }) != 0) {
    const int code = Failure();
    static_cast<void>(OsClose(FileHandle{look}));
    return code;
  }
  const bool viaLink = S_ISLNK(st.st_mode);
  const uid_t linkOwner = st.st_uid;
  const char* path = name;
  int follow = O_NOFOLLOW;
  static char target[PATH_MAX + 1];
  if (viaLink) {
    const ssize_t n = Guarded([&] { return readlinkat(look, "", target, sizeof target - 1); });
    const int readCode = n < 0 ? Failure() : 0;
    const int closeCode = OsClose(FileHandle{look});
    if (readCode != 0) return readCode;
    if (closeCode != 0) return closeCode;
    if (static_cast<std::size_t>(n) >= sizeof target - 1) return DosCodeOfFailure(ENAMETOOLONG);
    target[n] = '\0';
    path = target;
    follow = 0;
    look = Guarded([&] { return open(path, O_PATH | O_CLOEXEC); });
    if (look < 0) return Failure();
    if (Guarded([&] { return fstat(look, &st); }) != 0) {
      const int code = Failure();
      static_cast<void>(OsClose(FileHandle{look}));
      return code;
    }
  }
  *verdict = Judge(st, dir, viaLink, linkOwner);
  if (*verdict != PlainFileVerdict::kPlain) {
    // Held for the caller to close, as an opened file is.
    file->os = look;
    return 0;
  }
  const int fd = Guarded([&] { return open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | follow); });
  const int openCode = fd < 0 ? Failure() : 0;
  const int closeCode = OsClose(FileHandle{look});
  if (openCode != 0) return openCode;
  file->os = fd;
  if (closeCode != 0) return closeCode;
  // What opened is judged again: the name may have been swapped since the look.
  struct stat opened {};
  if (Guarded([&] { return fstat(fd, &opened); }) != 0) return Failure();
  *verdict = Judge(opened, dir, viaLink, linkOwner);
  *identity = IdentityOf(opened);
  *access = PackToken<SourceAccess>(Source{opened.st_mode & 0777, opened.st_uid});
  return 0;
}

int OsIdentify(FileHandle file, FileIdentity* identity) {
  struct stat st {};
  if (Guarded([&] { return fstat(Fd(file), &st); }) != 0) return Failure();
  *identity = IdentityOf(st);
  return 0;
}


int OsIdentifyName(const char* path, FileIdentity* identity) {
  struct stat st {};
  if (Guarded([&] { return stat(path, &st); }) != 0) return Failure();
  *identity = IdentityOf(st);
  return 0;
}

int OsRead(FileHandle file, void* buffer, std::size_t size, std::size_t* got) {
  const ssize_t n = Guarded([&] { return read(Fd(file), buffer, size); });
  *got = n < 0 ? 0 : static_cast<std::size_t>(n);
  return n < 0 ? Failure() : 0;
}

int OsSkipHole(FileHandle file) {
  const off_t at = Guarded([&] { return lseek(Fd(file), 0, SEEK_CUR); });
  if (at < 0) return Failure();
  if (Guarded([&] { return lseek(Fd(file), at, SEEK_DATA); }) >= 0) return 0;
  // No data after the position: the file ends in this hole, and the next
  // read is to find that end.
  if (errno == ENXIO) return Guarded([&] { return lseek(Fd(file), 0, SEEK_END); }) < 0 ? Failure() : 0;
  // A file system that cannot tell, or a file that has no holes at all.
  if (errno == EINVAL || errno == EOPNOTSUPP || errno == ESPIPE) return 0;
  return Failure();
}

// A replaced file's mode and the settings' own, whichever allows less, and
// no set-id or sticky bit; 0666 less the umask where nothing is replaced. The
// owner is given back only where the replaced file, of one name, is the
// settings' owner's: another's file, or a hard link to one, chooses nothing.
KeptAttributes NarrowedToSource(const KeptAttributes& keep, const SourceAccess& source) {
  Kept kept = keep.any ? Unpack(keep) : Kept{0666, 0, 0, false, false, false};
  kept.mode &= 0777;
  if (!source.any) return Pack(kept);
  const auto from = UnpackToken<Source>(source);
  kept.mode &= from.mode & 0777;
  kept.keepOwner = keep.any && kept.singleName && kept.owner == from.owner;
  return Pack(kept);
}

int OsCreateNew(const char* path, const KeptAttributes& keep, FileHandle* file) {
  // No wider than the mode it will get, so that nobody can open it meanwhile
  // who could not open the file it replaces or the settings it will hold.
  const mode_t mode = keep.any ? (Unpack(keep).mode & 0777) : 0666;
  const int fd = Guarded(
      [&] { return open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, mode); });
  file->os = fd;
  return fd < 0 ? Failure() : 0;
}

int OsWriteAll(FileHandle file, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = Guarded([&] { return write(Fd(file), p, size); });
    if (n < 0) return Failure();
    // A write that stores nothing and reports nothing is a full disk.
    if (n == 0) return kDosDiskFull;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

int OsKeepAttributes(FileHandle file, const KeptAttributes& keep) {
  if (!keep.any) return 0;
  const Kept kept = Unpack(keep);
  struct stat st {};
  if (Guarded([&] { return fstat(Fd(file), &st); }) != 0) return Failure();
  // The owner first, then the mode. Only root may give a file away.
  if (kept.keepOwner && Runner() == 0 && (st.st_uid != kept.owner || st.st_gid != kept.group)) {
    if (Guarded([&] { return fchown(Fd(file), kept.owner, kept.group); }) != 0 && !NotStored(errno)) {
      return Failure();
    }
    if (Guarded([&] { return fstat(Fd(file), &st); }) != 0) return Failure();
  }
  const mode_t mode = kept.mode & 0777;
  if (kept.exactMode && (st.st_mode & 07777) != mode) {
    if (Guarded([&] { return fchmod(Fd(file), mode); }) != 0 && !NotStored(errno)) return Failure();
  }
  return 0;
}

int OsFlushFile(FileHandle file) {
  const int rc = Guarded([&] { return fsync(Fd(file)); });
  return rc != 0 ? Failure() : 0;
}

int OsReadBackStored(FileHandle file, void* buffer, std::size_t size, std::size_t* got) {
  *got = 0;
  // After the flush the cached pages are clean, so the kernel drops them on
  // this advice and the reads below go to the file system: through FUSE to
  // its server, over NFS to the server. A file system whose cache is its
  // store (tmpfs) ignores it. O_DIRECT would pass the cache by too, but wants
  // buffers and lengths aligned to the device, and some file systems refuse
  // it. posix_fadvise gives its error as its result, not in errno.
  const int advice = Guarded([&] { return posix_fadvise(Fd(file), 0, 0, POSIX_FADV_DONTNEED); });
  if (advice != 0) return DosCodeOfFailure(advice);
  char* p = static_cast<char*>(buffer);
  while (*got < size) {
    const ssize_t n = Guarded([&] { return pread(Fd(file), p + *got, size - *got, static_cast<off_t>(*got)); });
    if (n < 0) return Failure();
    if (n == 0) return 0;
    *got += static_cast<std::size_t>(n);
  }
  return 0;
}

int OsClose(FileHandle file) {
  // Linux releases the descriptor even when close reports EINTR, so it is
  // never repeated (that could close a descriptor opened meanwhile) and EINTR
  // is no failure; the data was made durable by the flush before it.
  if (close(Fd(file)) != 0 && errno != EINTR) return Failure();
  return 0;
}

int OsRename(const char* from, const char* to) {
  const int rc = Guarded([&] { return std::rename(from, to); });
  return rc != 0 ? Failure() : 0;
}

int OsRemove(const char* path) {
  const int rc = Guarded([&] { return unlink(path); });
  return rc != 0 ? Failure() : 0;
}

// A mode keeps nobody from removing a name; the directory's rights decide.
int OsRemoveLeftover(const char* name) { return OsRemove(name); }

int OsLookAtEntryToRemove(const char* name, EntryToRemove* entry) {
  *entry = EntryToRemove{};
  // One look gives the mode and, where the file system reports them there,
  // the immutable and append-only flags too. On a kernel without statx the C
  // library stands in for it with a plain look, which reports no flags; a
  // sandbox that refuses it (EPERM) gets the plain look here.
  struct statx stx {};
  const std::uint64_t sealing = STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND;
  mode_t mode = 0;
  bool flagsKnown = false;
  if (Guarded([&] { return statx(AT_FDCWD, name, AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_MODE, &stx); }) == 0) {
    mode = stx.stx_mode;
    flagsKnown = (stx.stx_attributes_mask & sealing) == sealing;
    entry->sealed = flagsKnown && S_ISREG(mode) && (stx.stx_attributes & sealing) != 0;
  } else if (errno == EPERM || errno == ENOSYS) {
    struct stat st {};
    if (Guarded([&] { return lstat(name, &st); }) != 0) return errno == ENOENT ? 0 : Failure();
    mode = st.st_mode;
  } else {
    return errno == ENOENT ? 0 : Failure();
  }
  // A link is removed itself; what it points to is no concern.
  if (S_ISLNK(mode)) return 0;
  entry->readOnly = (mode & 0222) == 0;
  if (!S_ISREG(mode) || flagsKnown) return 0;
  // Elsewhere the flags can only be read through an open file; a FIFO must
  // not block.
  const int fd = Guarded([&] { return open(name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC); });
  if (fd < 0) return errno == EACCES ? 0 : Failure();
  const int flags = SealedByFlags(fd, &entry->sealed);
  const int closeCode = OsClose(FileHandle{fd});
  return flags != 0 ? flags : closeCode;
}

int OsLookAtEntryToReplace(const char* name, EntryToReplace* entry) {
  *entry = EntryToReplace{};
  struct stat st {};
  if (Guarded([&] { return lstat(name, &st); }) != 0) return errno == ENOENT ? 0 : Failure();
  entry->exists = true;
  // A link is replaced itself; what it points to is no concern.
  if (S_ISLNK(st.st_mode)) return 0;
  entry->isDirectory = S_ISDIR(st.st_mode);
  entry->readOnly = (st.st_mode & 0222) == 0;
  if (S_ISREG(st.st_mode)) {
    entry->keep = Pack(Kept{st.st_mode & 0777, st.st_uid, st.st_gid, true, false, st.st_nlink == 1});
  }
  return 0;
}

int OsCheckDirectoryWritable() {
  const int rc = Guarded([] { return faccessat(AT_FDCWD, ".", W_OK | X_OK, AT_EACCESS); });
  return rc != 0 ? Failure() : 0;
}

int OsCheckRemovable(const char* name, bool* removable) {
  *removable = true;
  struct stat file {};
  struct stat dir {};
  if (Guarded([&] { return lstat(name, &file); }) != 0) return errno == ENOENT ? 0 : Failure();
  const int dirLook = LookAtDirectory(&dir);
  if (dirLook != 0) return dirLook;
  const uid_t me = Runner();
  // Root stands for the capability that overrides the sticky bit.
  *removable = (dir.st_mode & S_ISVTX) == 0 || me == 0 || file.st_uid == me || dir.st_uid == me;
  return 0;
}

}  // namespace voskel
