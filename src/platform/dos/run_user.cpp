// Whose rights the run works with, in DOS: there are no users, so the run
// works with the rights every program has.
#include "platform/run_user.h"

namespace voskel {

int OsActAsDirectoryOwner() { return 0; }

}  // namespace voskel
