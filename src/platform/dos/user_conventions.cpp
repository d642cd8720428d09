// A DOS user's conventions: CR LF, "/?" and "/x" options, ATTRIB, and the
// README.TXT beside the program instead of a manual page.
#include "platform/user_conventions.h"

namespace voskel {

const UserConventions& OsUserConventions() {
  // DOS has no command that makes a directory writable. Lines end in LF
  // here: DOS's plain output turns each into CR LF.
  static constexpr UserConventions kDos{"\n", true, false, "ATTRIB -R", nullptr, '"', '\\'};
  return kDos;
}

}  // namespace voskel
