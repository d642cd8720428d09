// Where users and groups are looked up. A static program (the Raspberry Pi
// build) cannot load the system's modules for the user database: glibc
// would load a module of the system's own C library into it, which may be
// of another build or another float ABI. So that build keeps every look-up
// to the files service built into the C library, /etc/passwd and
// /etc/group, whatever /etc/nsswitch.conf names; a user known only to a
// directory service (LDAP, sssd) is then a user the database does not know.
#pragma once

#if defined(VOSKEL_USERS_FROM_FILES)
#include <nss.h>
#endif

namespace voskel {

// Whether the look-ups may be made; false only where keeping them to the
// files failed.
inline bool UserDatabaseReady() {
#if defined(VOSKEL_USERS_FROM_FILES)
  static const bool ready = __nss_configure_lookup("passwd", "files") == 0 &&
                            __nss_configure_lookup("group", "files") == 0 &&
                            __nss_configure_lookup("initgroups", "files") == 0;
  return ready;
#else
  return true;
#endif
}

}  // namespace voskel
