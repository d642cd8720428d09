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

int OsChangeDirectory(const char* path) {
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

bool OsNamesFile(const char* path) {
  // Function 4300h gives the attributes of a file or a directory.
  dos::Regs r;
  r.ax = 0x4300;
  r.dx = dos::Offset(path);
  return !dos::Int21(r) && (r.cx & 0x10) == 0;
}

bool OsCurrentDirectory(char* out, std::size_t capacity) {
  // DOS gives the current drive, and the directory without it: at most 64 bytes.
  if (capacity < 3 + 64) return false;
  dos::Regs drive;
  drive.ax = 0x1900;
  dos::Int21(drive);
  out[0] = static_cast<char>('A' + (drive.ax & 0xFF));
  out[1] = ':';
  out[2] = '\\';
  dos::Regs r;
  r.ax = 0x4700;
  r.si = dos::Offset(out + 3);
  return !dos::Int21(r);
}

int OsRunOwnProgram(const char* const*, ChildRun* run) {
  *run = ChildRun{};
  return kDosInvalidFunction;
}

}  // namespace voskel
