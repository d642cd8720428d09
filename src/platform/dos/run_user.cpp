// Whose rights the run works with, in DOS: there are no users, so the run
// works with the rights every program has.
#include "platform/run_user.h"

namespace voskel {

int OsActAsDirectoryOwner(bool* another) {
  *another = false;
  return 0;
}

int OsActAsSettingsOwner(const SourceAccess&, bool* forSettings) {
  *forSettings = false;
  return 0;
}

}  // namespace voskel
