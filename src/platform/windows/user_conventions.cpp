// A Windows user's conventions: CR LF, "/?" besides the GNU options, attrib,
// and the README.txt beside the program instead of a manual page.
#include "platform/user_conventions.h"

namespace voskel {

const UserConventions& OsUserConventions() {
  // A folder is not made writable by attrib: no command is shown for it.
  static constexpr UserConventions kWindows{"\r\n", true, false, "attrib -r", nullptr, '"', '\\'};
  return kWindows;
}

}  // namespace voskel
