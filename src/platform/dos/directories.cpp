// Named directories in DOS: a drive and a directory on it made current. DOS
// runs one program at a time, and this one cannot start itself again here,
// so several directories are not run one after another.
//
// The current drive, and each drive's current directory, are the shell's:
// DOS keeps them for the whole machine, not for the process, so whatever the
// run changed is given back at its end, however it ends.
#include "platform/directories.h"

#include <cstddef>
#include <cstdint>

#include "dosrules/dos_errors.h"
#include "platform/dos/dos_calls.h"
#include "platform/dos/dos_start.h"

namespace voskel {

namespace {

// DOS's code for a function it does not offer.
constexpr int kDosInvalidFunction = 1;

// What the run found before it changed anything: the current drive (0 is
// A:), and the drive whose directory it changes with that directory, as
// "X:\" and the path function 47h gives (64 bytes at most).
struct FoundPlace {
  bool taken = false;
  std::uint8_t drive = 0;
  bool directoryTaken = false;
  char directory[3 + 64] = {};
};

FoundPlace found;

std::uint8_t CurrentDrive() {
  dos::Regs r;
  r.ax = 0x1900;
  dos::Int21(r);
  return static_cast<std::uint8_t>(r.ax & 0xFF);
}

void SelectDrive(std::uint8_t drive) {
  dos::Regs r;
  r.ax = 0x0E00;
  r.dx = drive;
  dos::Int21(r);
}

// Notes the current drive, and the current directory of `drive`, before the
// first change; a drive that does not answer has nothing to give back.
void NoteFoundPlace(std::uint8_t drive) {
  if (found.taken) return;
  found.taken = true;
  found.drive = CurrentDrive();
  found.directory[0] = static_cast<char>('A' + drive);
  found.directory[1] = ':';
  found.directory[2] = '\\';
  dos::Regs r;
  r.ax = 0x4700;
  r.dx = static_cast<std::uint16_t>(drive + 1);
  r.si = dos::Offset(found.directory + 3);
  found.directoryTaken = !dos::Int21(r);
}

}  // namespace

void GiveBackDrives() {
  if (!found.taken) return;
  if (found.directoryTaken) {
    dos::Regs r;
    r.ax = 0x3B00;
    r.dx = dos::Offset(found.directory);
    dos::Int21(r);
  }
  SelectDrive(found.drive);
}

int OsChangeDirectory(const char* path, DirectoryWay*) {
  // A drive letter first: CHDIR changes the directory of a drive, not which
  // drive is current.
  const bool hasDrive = path[0] != '\0' && path[1] == ':';
  const auto letter = static_cast<std::uint8_t>(path[0] & 0xDF);
  if (hasDrive && (letter < 'A' || letter > 'Z')) return kDosPathNotFound;
  NoteFoundPlace(hasDrive ? static_cast<std::uint8_t>(letter - 'A') : CurrentDrive());
  if (hasDrive) {
    SelectDrive(static_cast<std::uint8_t>(letter - 'A'));
    if (CurrentDrive() != letter - 'A') return kDosPathNotFound;
    if (path[2] == '\0') return 0;
  }
  // MS-DOS refuses a directory with a separator at its end ("C:\GAME\"),
  // where its users type one; one is dropped, but for a root's ("C:\", "\").
  char directory[128];
  std::size_t n = 0;
  for (; path[n] != '\0'; ++n) {
    if (n + 1 >= sizeof directory) return kDosPathNotFound;
    directory[n] = path[n];
  }
  const std::size_t root = hasDrive ? 3 : 1;
  if (n > root && (directory[n - 1] == '\\' || directory[n - 1] == '/')) --n;
  directory[n] = '\0';
  dos::Regs r;
  r.ax = 0x3B00;
  r.dx = dos::Offset(directory);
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

int OsRunOwnPrograms(const char* const*, const char* const*, int, int, int, const char*, OwnRunReport, void*) {
  return 0;
}

bool OsTakeOwnRunChannel(const char*) { return false; }

void OsWriteOwnRunChannel(const char*, std::size_t) {}

}  // namespace voskel
