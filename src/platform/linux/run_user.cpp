// Root acting as the owner of the directory, on Linux. Each call is checked
// where it is made, and the identity is taken in the only order that works:
// groups while still root, then the group, then the user, after which root's
// rights are gone and cannot come back.
#include "platform/run_user.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "dosrules/dos_errors.h"
#include "platform/linux/error_codes.h"

namespace voskel {

namespace {

int Failure() { return DosCodeFromErrno(errno); }

}  // namespace

int OsActAsDirectoryOwner() {
  if (geteuid() != 0) return 0;
  struct stat dir {};
  if (stat(".", &dir) != 0) return Failure();
  if (dir.st_uid == 0) return 0;
  // The entry is read into a static buffer: an allocation is one more thing
  // to fail, and a user database entry is far shorter.
  static char buffer[16 * 1024];
  struct passwd entry {};
  struct passwd* found = nullptr;
  const int lookUp = getpwuid_r(dir.st_uid, &entry, buffer, sizeof buffer, &found);
  if (lookUp != 0) return DosCodeFromErrno(lookUp);
  // A directory of a user the database does not know: whose groups, nobody
  // can say, so root does not guess them.
  if (found == nullptr) return kDosAccessDenied;
  if (initgroups(entry.pw_name, entry.pw_gid) != 0) return Failure();
  if (setgid(entry.pw_gid) != 0) return Failure();
  if (setuid(entry.pw_uid) != 0) return Failure();
  // setuid as root changes every user id; one left behind would be a way back.
  uid_t real = 0, effective = 0, saved = 0;
  if (getresuid(&real, &effective, &saved) != 0) return Failure();
  if (real != entry.pw_uid || effective != entry.pw_uid || saved != entry.pw_uid) return kDosAccessDenied;
  gid_t greal = 0, geffective = 0, gsaved = 0;
  if (getresgid(&greal, &geffective, &gsaved) != 0) return Failure();
  if (greal != entry.pw_gid || geffective != entry.pw_gid || gsaved != entry.pw_gid) return kDosAccessDenied;
  return 0;
}

}  // namespace voskel
