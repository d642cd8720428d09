// Whose rights the run works with, on Windows: the folder's access list
// decides what a run may do there, and a run has no other identity to take,
// so it works with the rights it was started with.
#include "platform/run_user.h"

namespace voskel {

int OsActAsDirectoryOwner(bool* another) {
  *another = false;
  return 0;
}

// A folder's access list, not an owner, decides who may write there, and the
// run has no other identity to take.
int OsActAsSettingsOwner(const SourceAccess&, bool* forSettings) {
  *forSettings = false;
  return 0;
}

}  // namespace voskel
