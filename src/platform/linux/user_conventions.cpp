// A Linux user's conventions: LF, GNU options, chmod, the manual page.
#include "platform/user_conventions.h"

namespace voskel {

const UserConventions& OsUserConventions() {
  static constexpr UserConventions kLinux{"\n", false, true, "chmod u+w", "chmod u+w", '\'', '/'};
  return kLinux;
}

}  // namespace voskel
