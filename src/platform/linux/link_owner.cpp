// Who the owner of a link is, and what they may search, for a walk that
// follows another user's link as that user would.
#include "platform/linux/link_owner.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <iterator>

#include "platform/linux/user_database.h"

namespace voskel::linux_links {

namespace {

bool InGroups(const AsLinkOwner& owner, gid_t gid) {
  for (int i = 0; i < owner.groupCount; ++i) {
    if (owner.groups[i] == gid) return true;
  }
  return false;
}

// The user database's entry for `uid`, or nullptr; good until the next call.
const struct passwd* EntryOf(uid_t uid) {
  static char buffer[16 * 1024];
  static struct passwd entry;
  struct passwd* found = nullptr;
  if (!UserDatabaseReady() || getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) != 0) return nullptr;
  return found;
}

}  // namespace

AsLinkOwner OwnerOf(uid_t uid, const char* path, std::size_t length) {
  AsLinkOwner owner;
  owner.on = true;
  owner.uid = uid;
  owner.path = path;
  owner.length = length;
  if (const struct passwd* entry = EntryOf(uid)) {
    int count = static_cast<int>(std::size(owner.groups));
    if (getgrouplist(entry->pw_name, entry->pw_gid, owner.groups, &count) < 0) count = 0;
    owner.groupCount = count;
  }
  return owner;
}

bool Searchable(const AsLinkOwner& owner, const linux_mounts::CachedLook& dir) {
  if (dir.uid == owner.uid) return (dir.mode & S_IXUSR) != 0;
  if (InGroups(owner, dir.gid)) return (dir.mode & S_IXGRP) != 0;
  return (dir.mode & S_IXOTH) != 0;
}

void NameOfUser(uid_t uid, char* out, std::size_t capacity) {
  const struct passwd* entry = EntryOf(uid);
  if (entry != nullptr && std::strlen(entry->pw_name) < capacity) {
    std::strcpy(out, entry->pw_name);
  } else {
    std::snprintf(out, capacity, "user %u", static_cast<unsigned>(uid));
  }
}

}  // namespace voskel::linux_links
