// Root acting as the owner of the directory, on Linux, as logrotate's su
// does: the groups, then the effective group and user change, and the
// real and saved ids stay root's. Files are opened and made with the
// effective ids, and root's capabilities leave the effective set with the
// effective user; the kernel lets a user signal or trace only a process
// whose real or saved id is theirs, so the user the run acts as can neither
// stop, interrupt nor end it. Each call is checked where it is made.
#include "platform/run_user.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "dosrules/dos_errors.h"
#include "platform/linux/error_codes.h"
#include "platform/linux/user_database.h"

namespace voskel {

namespace {

int Failure() { return DosCodeOfFailure(errno); }

}  // namespace

int OsActAsDirectoryOwner(bool* another) {
  *another = false;
  if (geteuid() != 0) return 0;
  struct stat dir {};
  if (stat(".", &dir) != 0) return Failure();
  if (dir.st_uid == 0) return 0;
  // The entry is read into a static buffer: an allocation is one more thing
  // to fail, and a user database entry is far shorter.
  static char buffer[16 * 1024];
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (!UserDatabaseReady()) return kDosAccessDenied;
  const int lookUp = getpwuid_r(dir.st_uid, &entry, buffer, sizeof buffer, &found);
  if (lookUp != 0) return DosCodeOfFailure(lookUp);
  // A directory of a user the database does not know: whose groups, nobody
  // can say, so root does not guess them.
  if (found == nullptr) return kDosAccessDenied;
  if (initgroups(entry.pw_name, entry.pw_gid) != 0) return Failure();
  if (setresgid(static_cast<gid_t>(-1), entry.pw_gid, static_cast<gid_t>(-1)) != 0) return Failure();
  if (setresuid(static_cast<uid_t>(-1), entry.pw_uid, static_cast<uid_t>(-1)) != 0) return Failure();
  *another = true;
  // Every id as meant: the effective ones the user's, the others root's.
  uid_t real = 0, effective = 0, saved = 0;
  if (getresuid(&real, &effective, &saved) != 0) return Failure();
  if (real != 0 || effective != entry.pw_uid || saved != 0) return kDosAccessDenied;
  gid_t greal = 0, geffective = 0, gsaved = 0;
  if (getresgid(&greal, &geffective, &gsaved) != 0) return Failure();
  if (geffective != entry.pw_gid) return kDosAccessDenied;
  return 0;
}

}  // namespace voskel
