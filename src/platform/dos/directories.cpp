// Named directories in DOS: a drive and a directory on it made current. DOS
// runs one program at a time, and this one cannot start itself again here,
// so several directories are not run one after another.
#include "platform/directories.h"

#include <cstdint>

#include "dosrules/dos_errors.h"
#include "platform/dos/dos_calls.h"

namespace voskel {

namespace {

// DOS's code for a function it does not offer.
constexpr int kDosInvalidFunction = 1;

}  // namespace

int OsChangeDirectory(const char* path, DirectoryWay*) {
  // A drive letter first: CHDIR changes the directory of a drive, not which
  // drive is current.
  if (path[0] != '\0' && path[1] == ':') {
    const auto letter = static_cast<std::uint8_t>(path[0] & 0xDF);
    if (letter < 'A' || letter > 'Z') return kDosPathNotFound;
    dos::Regs select;
    select.ax = 0x0E00;
    select.dx = static_cast<std::uint16_t>(letter - 'A');
    dos::Int21(select);
    dos::Regs current;
    current.ax = 0x1900;
    dos::Int21(current);
    if ((current.ax & 0xFF) != letter - 'A') return kDosPathNotFound;
    if (path[2] == '\0') return 0;
  }
  dos::Regs r;
  r.ax = 0x3B00;
  r.dx = dos::Offset(path);
  if (!dos::Int21(r)) return 0;
  return r.ax == kDosFileNotFound ? kDosPathNotFound : r.ax;
}

int OsRunOwnProgram(const char* const*, int, ChildRun* run) {
  *run = ChildRun{};
  return kDosInvalidFunction;
}

}  // namespace voskel
