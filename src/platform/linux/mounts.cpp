// The mounts a walk meets, judged from /proc/self/mountinfo: each line is
// "ID PARENT MAJ:MIN ROOT POINT OPTIONS [TAGS...] - TYPE SOURCE SUPER", and a
// FUSE mount's super options name the user who mounted it (user_id=).
#include "platform/linux/mounts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace voskel::linux_mounts {

namespace {

// The word after `n` spaces from `line`'s start, or after " - " for the
// fields after the separator.
std::string_view Field(std::string_view line, int n) {
  for (int i = 0; i < n; ++i) {
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos) return {};
    line.remove_prefix(space + 1);
  }
  return line.substr(0, line.find(' '));
}

// What follows " - " in `line`, none where it has none. (remove_prefix, not
// substr: substr's range check would link the C++ library's exceptions, and
// with them a newer C library, into the program.)
std::string_view AfterSeparator(std::string_view line) {
  const std::size_t separator = line.find(" - ");
  if (separator == std::string_view::npos) return {};
  line.remove_prefix(separator + 3);
  return line;
}

std::string_view TypeOfLine(std::string_view line) { return Field(AfterSeparator(line), 0); }

MountTrust TrustOfLine(std::string_view line, uid_t me) {
  const std::string_view after = AfterSeparator(line);
  if (after.empty()) return MountTrust::kEntered;
  const std::string_view type = Field(after, 0);
  if (type == "proc") return MountTrust::kProc;
  if (type.substr(0, 4) != "fuse") return MountTrust::kEntered;
  const std::string_view super = Field(after, 2);
  const std::size_t at = super.find("user_id=");
  // A FUSE mount that does not say whose it is is taken for a user's.
  if (at == std::string_view::npos) return MountTrust::kUsersMount;
  const unsigned long owner = std::strtoul(super.data() + at + 8, nullptr, 10);
  return owner == 0 || owner == me ? MountTrust::kEntered : MountTrust::kUsersMount;
}

}  // namespace

bool LookCached(int fd, CachedLook* look) {
  struct statx stx {};
  // AT_STATX_DONT_SYNC: a FUSE server is not asked; its last answer stands.
  if (statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC,
            STATX_TYPE | STATX_MODE | STATX_UID | STATX_GID | STATX_MNT_ID, &stx) != 0) {
    return false;
  }
  look->mode = stx.stx_mode;
  look->uid = stx.stx_uid;
  look->gid = stx.stx_gid;
  look->mountKnown = (stx.stx_mask & STATX_MNT_ID) != 0;
  look->mount = stx.stx_mnt_id;
  return true;
}

namespace {

// The mounts judged already, as a sweep walks many names over the same few.
struct Judged {
  std::uint64_t mount;
  uid_t me;
  MountTrust trust;
  bool fuse;
};
Judged judged[16];
int judgedCount = 0;

Judged ReadTrustOfMount(std::uint64_t mount, uid_t me);

const Judged& Judge(std::uint64_t mount, uid_t me) {
  for (int i = 0; i < judgedCount; ++i) {
    if (judged[i].mount == mount && judged[i].me == me) return judged[i];
  }
  Judged& slot = judged[judgedCount % 16];
  slot = ReadTrustOfMount(mount, me);
  if (judgedCount < 16) ++judgedCount;
  return slot;
}

}  // namespace

MountTrust TrustOfMount(std::uint64_t mount, uid_t me) { return Judge(mount, me).trust; }

bool MayNeverAnswer(std::uint64_t mount, uid_t me) { return Judge(mount, me).fuse; }

namespace {

Judged ReadTrustOfMount(std::uint64_t mount, uid_t me) {
  Judged judgedHere{mount, me, MountTrust::kEntered, false};
  const int fd = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return judgedHere;
  // Line by line through a buffer; a line longer than it is passed over.
  static char buffer[16 * 1024];
  std::size_t held = 0;
  MountTrust trust = MountTrust::kEntered;
  bool found = false;
  for (;;) {
    const ssize_t n = read(fd, buffer + held, sizeof buffer - held);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    held += static_cast<std::size_t>(n);
    std::string_view rest(buffer, held);
    for (std::size_t end; !found && (end = rest.find('\n')) != std::string_view::npos;) {
      const std::string_view line = rest.substr(0, end);
      rest.remove_prefix(end + 1);
      if (std::strtoull(line.data(), nullptr, 10) == mount) {
        trust = TrustOfLine(line, me);
        judgedHere.fuse = TypeOfLine(line).substr(0, 4) == "fuse";
        found = true;
      }
    }
    if (found) break;
    // What is left is the start of a line; a line that fills the buffer is dropped.
    held = rest.size() < sizeof buffer ? rest.size() : 0;
    std::memmove(buffer, rest.data(), held);
  }
  close(fd);
  judgedHere.trust = trust;
  return judgedHere;
}

}  // namespace

}  // namespace voskel::linux_mounts
