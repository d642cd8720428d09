// The names in the held directory on Linux, found in any letter case: by
// listing it once for all of them, or by looking up every spelling of each
// where that finds the same and costs less.
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "dosrules/dos_errors.h"
#include "dosrules/dos_names.h"
#include "platform/linux/file_calls.h"

namespace voskel {

using namespace linux_files;

namespace {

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
    if (KeepsNoFlags(errno)) return 0;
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

}  // namespace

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

}  // namespace voskel
