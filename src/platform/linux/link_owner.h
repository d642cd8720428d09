// Another user's link, followed as that user would follow it
// (directories.cpp): who they are, with their groups from the user
// database, and what they may search.
#pragma once

#include <sys/types.h>

#include <cstddef>

#include "platform/linux/mounts.h"

namespace voskel::linux_links {

// While another user's link is followed, its target is walked as that user
// would walk it: each directory on the way must be one they may search, and
// no step (".." included) leads out of a directory owned by one user into
// one owned by another unless root owns the first. So whether a name exists
// in a directory its owner keeps private shows in no outcome.
struct AsLinkOwner {
  bool on = false;
  uid_t uid = 0;
  gid_t groups[64] = {};
  int groupCount = 0;
  const char* path = nullptr;  // the link, as the named path spells it
  std::size_t length = 0;
};

// Whose link it is, with their groups from the user database; a user it
// does not know searches with their own number and group only.
AsLinkOwner OwnerOf(uid_t uid, const char* path, std::size_t length);

// The kernel's search permission, for the link's owner.
bool Searchable(const AsLinkOwner& owner, const linux_mounts::CachedLook& dir);

// The user's name from the user database, or "user N" where it has none
// that fits in `capacity`.
void NameOfUser(uid_t uid, char* out, std::size_t capacity);

}  // namespace voskel::linux_links
