// Root acting as another user on Linux, as logrotate's su does: the
// groups, then the effective group and user change, and the real and saved
// ids stay root's. Files are opened and made with the effective ids, and
// root's capabilities leave the effective set with the effective user; the
// kernel lets a user signal or trace only a process whose real or saved id
// is theirs, so the user the run acts as can neither stop, interrupt nor end
// it. Each call is checked where it is made.
#include "platform/run_user.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "dosrules/dos_errors.h"
#include "platform/linux/error_codes.h"
#include "platform/linux/file_calls.h"
#include "platform/linux/user_database.h"
#include "platform/opaque_token.h"

namespace voskel {

namespace {

int Failure() { return DosCodeOfFailure(errno); }

// Whether the run was started by root, whose rights it may take back while
// it acts as a user (the real and saved ids stay root's).
bool rootRun = false;

// Takes `user`'s groups from the user database, their primary group, then
// the user, as the effective ids only; the process must hold root's rights.
int ActAs(uid_t user) {
  // The entry is read into a static buffer: an allocation is one more thing
  // to fail, and a user database entry is far shorter.
  static char buffer[16 * 1024];
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (!UserDatabaseReady()) return kDosAccessDenied;
  const int lookUp = getpwuid_r(user, &entry, buffer, sizeof buffer, &found);
  if (lookUp != 0) return DosCodeOfFailure(lookUp);
  // A user the database does not know (a removed account): whose groups,
  // nobody can say, so root does not guess them.
  if (found == nullptr) return kDosAccessDenied;
  if (initgroups(entry.pw_name, entry.pw_gid) != 0) return Failure();
  if (setresgid(static_cast<gid_t>(-1), entry.pw_gid, static_cast<gid_t>(-1)) != 0) return Failure();
  if (setresuid(static_cast<uid_t>(-1), entry.pw_uid, static_cast<uid_t>(-1)) != 0) return Failure();
  // Every id as meant: the effective ones the user's, the others root's.
  uid_t real = 0, effective = 0, saved = 0;
  if (getresuid(&real, &effective, &saved) != 0) return Failure();
  if (real != 0 || effective != entry.pw_uid || saved != 0) return kDosAccessDenied;
  gid_t greal = 0, geffective = 0, gsaved = 0;
  if (getresgid(&greal, &geffective, &gsaved) != 0) return Failure();
  if (geffective != entry.pw_gid) return kDosAccessDenied;
  return 0;
}

}  // namespace

int OsActAsDirectoryOwner(bool* another) {
  *another = false;
  rootRun = geteuid() == 0;
  if (!rootRun) return 0;
  struct stat dir {};
  if (stat(".", &dir) != 0) return Failure();
  if (dir.st_uid == 0) return 0;
  const int taken = ActAs(dir.st_uid);
  // Acting as another from the first change on, even when a later one failed.
  *another = taken == 0 || geteuid() != 0;
  return taken;
}

// Group- or world-writable, sticky or not: a sticky bit keeps others from
// removing each other's files, not from putting their own there. A FAT
// disk shows every directory so, owned by the user it is mounted for, who
// then owns every file too, so the run there stays that user's.
int OsActAsSettingsOwner(const SourceAccess& source, bool* forSettings) {
  *forSettings = false;
  if (!rootRun || !source.any) return 0;
  struct stat dir {};
  const int dirLook = linux_files::LookAtDirectory(&dir);
  if (dirLook != 0) return dirLook;
  if ((dir.st_mode & (S_IWGRP | S_IWOTH)) == 0) return 0;
  const uid_t owner = UnpackToken<linux_files::Source>(source).owner;
  const uid_t now = geteuid();
  linux_files::runDirectory.othersWrite = true;
  *forSettings = true;
  // Root's own file in a user's directory: root's rights are not taken back
  // there, and the run goes on as the directory's owner.
  if (owner == now || owner == 0) return 0;
  // Root's rights back first, which the saved id allows, to take the owner's.
  if (now != 0 && setresuid(static_cast<uid_t>(-1), 0, static_cast<uid_t>(-1)) != 0) return Failure();
  const int taken = ActAs(owner);
  if (taken != 0) return taken;
  linux_files::runDirectory.runner = owner;
  return 0;
}

}  // namespace voskel
