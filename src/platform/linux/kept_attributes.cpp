// What a replacement keeps on Linux: the old file's mode narrowed to the
// settings' file's, and its owner and group only where root runs the
// upgrade and the old file is plainly the settings' owner's; and whether a
// file is sealed (the immutable or append-only flag).
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/linux/file_calls.h"
#include "platform/opaque_token.h"

namespace voskel {

using namespace linux_files;

namespace {

// The calls that change what a file keeps. A file system with no owners or
// modes (FAT, many FUSE ones) says ENOSYS or EOPNOTSUPP: nothing to keep there.
bool NotStored(int error) { return error == ENOSYS || error == EOPNOTSUPP; }

}  // namespace

namespace linux_files {

// Whether the open entry is sealed: its immutable or append-only flag, where
// the file system has them. One that keeps no such flags answers ENOTTY or
// EOPNOTSUPP: nothing is sealed there.
int SealedByFlags(int fd, bool* sealed) {
  int flags = 0;
  *sealed = false;
  if (Guarded([&] { return ioctl(fd, FS_IOC_GETFLAGS, &flags); }) != 0) {
    if (KeepsNoFlags(errno)) return 0;
    return Failure();
  }
  *sealed = (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0;
  return 0;
}


}  // namespace linux_files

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

bool IsThirdUsersFile(const KeptAttributes& keep, const SourceAccess& source) {
  if (!keep.any || !source.any) return false;
  const uid_t owner = Unpack(keep).owner;
  // Where root works for the settings' owner in a directory others may
  // write, that owner's file alone is theirs to replace.
  if (runDirectory.othersWrite) return owner != Runner();
  return owner != Runner() && owner != UnpackToken<Source>(source).owner;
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

}  // namespace voskel
