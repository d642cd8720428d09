// The file operations of the DOS program, over INT 21h. Every DOS call sits
// in exactly one wrapper here, and a failure becomes a code only through
// DosCodeOfFailure. DOS has no owners, modes, links, locks or directory
// handles; where the other systems answer those questions, DOS answers with
// what it has: the read-only attribute, and whether it lets the file be
// opened for writing. It holds no directory: it runs one program at a time,
// seals nothing, and flushing writes all of its buffers to the disks.
#include "platform/file_ops.h"

#include <cstdint>

#include "dosrules/dos_errors.h"
#include "platform/dos/dos_calls.h"
#include "platform/dos/error_codes.h"
#include "platform/interrupt.h"

namespace voskel {

namespace {

constexpr std::uint16_t kAttrReadOnly = 0x01;
constexpr std::uint16_t kAttrHidden = 0x02;
constexpr std::uint16_t kAttrSystem = 0x04;
constexpr std::uint16_t kAttrDirectory = 0x10;
// What a search that finds no name gives, besides 2.
constexpr int kDosNoMoreFiles = 18;
// Access modes of function 3Dh: reading, while nobody else writes (where
// SHARE is loaded), and writing.
constexpr std::uint8_t kOpenReadDenyWrite = 0x20;
constexpr std::uint8_t kOpenWrite = 0x01;

// One DOS call. Before the write step a pending Ctrl-Break ends the run here,
// quietly, as nothing has been changed yet. The critical error handler's
// number is cleared first, so that it belongs to this call.
int Call(dos::Regs& r) {
  EnterFileCall();
  voskelCriticalError = 0;
  const bool failed = dos::Int21(r);
  LeaveFileCall();
  return failed ? DosCodeOfFailure(r.ax, voskelCriticalError) : 0;
}

std::uint16_t Handle(FileHandle file) { return static_cast<std::uint16_t>(file.os); }

// The search record that find first fills (the disk transfer area).
struct FoundEntry {
  std::uint8_t reserved[21];
  std::uint8_t attributes;
  std::uint16_t time;
  std::uint16_t date;
  std::uint32_t size;
  char name[13];
} __attribute__((packed));
static_assert(sizeof(FoundEntry) == 43);

FoundEntry found;

int SetSearchRecord() {
  dos::Regs r;
  r.ax = 0x1A00;
  r.dx = dos::Offset(&found);
  return Call(r);
}

// The entry of `name`, files of every kind and, with `directories`,
// directories too.
int FindFirst(const char* name, bool directories) {
  const int dta = SetSearchRecord();
  if (dta != 0) return dta;
  dos::Regs r;
  r.ax = 0x4E00;
  r.cx = kAttrReadOnly | kAttrHidden | kAttrSystem | (directories ? kAttrDirectory : 0);
  r.dx = dos::Offset(name);
  return Call(r);
}

int GetAttributes(const char* name, std::uint16_t* attributes) {
  dos::Regs r;
  r.ax = 0x4300;
  r.dx = dos::Offset(name);
  const int code = Call(r);
  *attributes = r.cx;
  return code;
}

int Open(const char* name, std::uint8_t mode, FileHandle* file) {
  dos::Regs r;
  r.ax = static_cast<std::uint16_t>(0x3D00 | mode);
  r.dx = dos::Offset(name);
  const int code = Call(r);
  file->os = code == 0 ? r.ax : -1;
  return code;
}

int Seek(FileHandle file, std::uint8_t from, std::uint32_t offset, std::uint32_t* at) {
  dos::Regs r;
  r.ax = static_cast<std::uint16_t>(0x4200 | from);
  r.bx = Handle(file);
  r.cx = static_cast<std::uint16_t>(offset >> 16);
  r.dx = static_cast<std::uint16_t>(offset & 0xFFFF);
  const int code = Call(r);
  *at = static_cast<std::uint32_t>(r.dx) << 16 | r.ax;
  return code;
}

int GetFileTime(FileHandle file, std::uint16_t* time, std::uint16_t* date) {
  dos::Regs r;
  r.ax = 0x5700;
  r.bx = Handle(file);
  const int code = Call(r);
  *time = r.cx;
  *date = r.dx;
  return code;
}

int Delete(const char* name) {
  dos::Regs r;
  r.ax = 0x4100;
  r.dx = dos::Offset(name);
  return Call(r);
}

int RenameName(const char* from, const char* to) {
  dos::Regs r;
  r.ax = 0x5600;
  r.dx = dos::Offset(from);
  r.di = dos::Offset(to);  // ES:DI; ES is the program's segment
  return Call(r);
}

// The free space of the current drive in bytes; false where DOS cannot tell.
bool FreeSpace(std::uint32_t* bytes) {
  dos::Regs r;
  r.ax = 0x3600;
  r.dx = 0;  // the current drive
  if (Call(r) != 0 || r.ax == 0xFFFF) return false;
  // Sectors per cluster, free clusters, bytes per sector.
  *bytes = static_cast<std::uint32_t>(r.ax) * r.bx * r.cx;
  return true;
}

// DOS keeps no finer times and no file numbers: the date, time and size in
// the directory stand for the file's state.
FileIdentity IdentityOf(std::uint16_t time, std::uint16_t date, std::uint32_t size) {
  FileIdentity id;
  id.size = size;
  id.modified = static_cast<std::int64_t>(date) << 16 | time;
  return id;
}

}  // namespace

// DOS has no other users.
void OsBoundRun(int, int, StopSite, std::string_view, void (*)()) {}

int OsOpenRunDirectory() { return 0; }

// DOS runs one program at a time, so no other run can hold the directory.
int OsLockRunDirectory(int, bool* busy) {
  *busy = false;
  return 0;
}

int OsLockSettings(FileHandle, int, bool* busy, bool* leased) {
  *busy = false;
  *leased = false;
  return 0;
}

// DOS seals nothing; a write-protected disk says so at the first change.
int OsRunDirectorySealed(bool* sealed) {
  *sealed = false;
  return 0;
}

// Function 0Dh writes every changed buffer of DOS, the directory's among
// them, to the disks.
int OsFlushRunDirectory() {
  dos::Regs r;
  r.ax = 0x0D00;
  return Call(r);
}

// DOS matches names in any letter case itself, and one name is one entry.
int OsFindDosNames(DosNameSearch* searches, int n) {
  ClearDosNameSearches(searches, n);
  for (int i = 0; i < n; ++i) {
    const int code = FindFirst(searches[i].name, true);
    if (code == kDosFileNotFound || code == kDosNoMoreFiles) continue;
    if (code != 0) return code;
    CountDosNameEntry(&searches[i], 1, found.name);
  }
  return 0;
}

int OsOpenForReading(const char* path, FileHandle* file) { return Open(path, kOpenReadDenyWrite, file); }

// DOS has no links, no other names for a file and no file systems inside
// others, and opens no directory as a file; what it can open besides a file
// is a device (NUL, CON, AUX under a name of its own), which IOCTL tells.
// DOS keeps nothing of who may read a file: `access` keeps nothing.
int OsOpenPlainFile(const char* name, FileHandle* file, PlainFileVerdict* verdict, FileIdentity* identity,
                    SourceAccess* access) {
  *verdict = PlainFileVerdict::kNotPlain;
  *access = SourceAccess{};
  const int open = Open(name, kOpenReadDenyWrite, file);
  if (open != 0) return open;
  dos::Regs r;
  r.ax = 0x4400;
  r.bx = Handle(*file);
  const int info = Call(r);
  if (info != 0) {
    static_cast<void>(OsClose(*file));
    return info;
  }
  *verdict = (r.dx & 0x80) != 0 ? PlainFileVerdict::kNotPlain : PlainFileVerdict::kPlain;
  return *verdict == PlainFileVerdict::kPlain ? OsIdentify(*file, identity) : 0;
}

KeptAttributes NarrowedToSource(const KeptAttributes& keep, const SourceAccess&) { return keep; }

// No owners here to tell a third user by.
bool IsThirdUsersFile(const KeptAttributes&, const SourceAccess&) { return false; }

int OsIdentify(FileHandle file, FileIdentity* identity) {
  std::uint16_t time = 0;
  std::uint16_t date = 0;
  const int stamp = GetFileTime(file, &time, &date);
  if (stamp != 0) return stamp;
  // The size is where the end is; the position is put back after.
  std::uint32_t position = 0;
  std::uint32_t size = 0;
  std::uint32_t back = 0;
  const int here = Seek(file, 1, 0, &position);
  if (here != 0) return here;
  const int end = Seek(file, 2, 0, &size);
  if (end != 0) return end;
  const int again = Seek(file, 0, position, &back);
  if (again != 0) return again;
  *identity = IdentityOf(time, date, size);
  return 0;
}

int OsIdentifyName(const char* path, FileIdentity* identity) {
  const int code = FindFirst(path, false);
  if (code == kDosNoMoreFiles) return kDosFileNotFound;
  if (code != 0) return code;
  *identity = IdentityOf(found.time, found.date, found.size);
  return 0;
}

int OsRead(FileHandle file, void* buffer, std::size_t size, std::size_t* got) {
  dos::Regs r;
  r.ax = 0x3F00;
  r.bx = Handle(file);
  r.cx = static_cast<std::uint16_t>(size > 0xFFF0 ? 0xFFF0 : size);
  r.dx = dos::Offset(buffer);
  const int code = Call(r);
  *got = code == 0 ? r.ax : 0;
  return code;
}

// DOS's file systems store every byte; there are no holes to pass over.
int OsSkipHole(FileHandle) { return 0; }

// No run here works in another user's directory, whom a growing file would serve.
void OsStopIfReadPast(FileHandle, std::uint64_t, void (*)()) {}

// Function 5Bh creates only a new name: it fails where one is there.
int OsCreateNew(const char* path, const KeptAttributes&, FileHandle* file) {
  dos::Regs r;
  r.ax = 0x5B00;
  r.cx = 0;
  r.dx = dos::Offset(path);
  const int code = Call(r);
  file->os = code == 0 ? r.ax : -1;
  return code;
}

int OsWriteAll(FileHandle file, const void* data, std::size_t size) {
  // The run writes only to new, empty files, so their first byte needs a
  // free cluster. DOSBox's own FAT code reports a write to a disk with none
  // as complete, and damages the disk's directory doing it; such a disk is
  // told before writing. A disk with some room left takes what fits, and
  // the write says so.
  std::uint32_t free = 0;
  if (size > 0 && FreeSpace(&free) && free == 0) return kDosDiskFull;
  const auto* p = static_cast<const unsigned char*>(data);
  while (size > 0) {
    const std::size_t part = size > 0x8000 ? 0x8000 : size;
    dos::Regs r;
    r.ax = 0x4000;
    r.bx = Handle(file);
    r.cx = static_cast<std::uint16_t>(part);
    r.dx = dos::Offset(p);
    const int code = Call(r);
    if (code != 0) return code;
    // DOS stores fewer bytes than asked only when the disk is full.
    if (r.ax != part) return kDosDiskFull;
    p += part;
    size -= part;
  }
  return 0;
}

// DOS keeps nothing that a replacement would have to take over.
int OsKeepAttributes(FileHandle, const KeptAttributes&) { return 0; }

// Function 68h writes the file's data and its directory entry to the disk.
int OsFlushFile(FileHandle file) {
  dos::Regs r;
  r.ax = 0x6800;
  r.bx = Handle(file);
  return Call(r);
}

// DOS keeps no copy of a file past function 68h, which wrote it out (a disk
// cache such as SMARTDRV sits below DOS, where a program cannot pass it by),
// so the file is read back through its own handle, from its start. Function
// 5Bh opened it for reading and writing.
int OsReadBackStored(FileHandle file, void* buffer, std::size_t size, std::size_t* got) {
  *got = 0;
  std::uint32_t at = 0;
  const int seek = Seek(file, 0, 0, &at);
  if (seek != 0) return seek;
  auto* p = static_cast<unsigned char*>(buffer);
  while (*got < size) {
    std::size_t n = 0;
    const int read = OsRead(file, p + *got, size - *got, &n);
    if (read != 0) return read;
    if (n == 0) return 0;
    *got += n;
  }
  return 0;
}

int OsClose(FileHandle file) {
  dos::Regs r;
  r.ax = 0x3E00;
  r.bx = Handle(file);
  return Call(r);
}

// A DOS rename never replaces a name that is there, so the old file goes
// first. Meanwhile the version-1 file is still in place, so nothing is lost.
int OsRename(const char* from, const char* to) {
  const int remove = Delete(to);
  if (remove != 0 && remove != kDosFileNotFound) return remove;
  return RenameName(from, to);
}

int OsRemove(const char* path) { return Delete(path); }

// DOS removes no read-only file; ATTRIB -R -H -S would let it. The
// attributes are cleared only on a file, and only then is it removed.
int OsRemoveLeftover(const char* name) {
  std::uint16_t attributes = 0;
  const int look = GetAttributes(name, &attributes);
  if (look != 0) return look;
  if ((attributes & kAttrDirectory) != 0) return kDosAccessDenied;
  constexpr std::uint16_t kStopsRemoval = kAttrReadOnly | kAttrHidden | kAttrSystem;
  if ((attributes & kStopsRemoval) != 0) {
    dos::Regs r;
    r.ax = 0x4301;
    r.cx = static_cast<std::uint16_t>(attributes & ~kStopsRemoval);
    r.dx = dos::Offset(name);
    const int cleared = Call(r);
    if (cleared != 0) return cleared;
  }
  return Delete(name);
}

namespace {

// Read-only is the R attribute, and also a file that DOS will not open for
// writing: a read-only host file in DOSBox has no R attribute, yet DOSBox
// would remove or replace it. Opening for writing changes nothing.
int LookAt(const char* name, bool* exists, bool* isDirectory, bool* readOnly) {
  *exists = false;
  *isDirectory = false;
  *readOnly = false;
  std::uint16_t attributes = 0;
  const int code = GetAttributes(name, &attributes);
  if (code == kDosFileNotFound) return 0;
  if (code != 0) return code;
  *exists = true;
  *isDirectory = (attributes & kAttrDirectory) != 0;
  *readOnly = (attributes & kAttrReadOnly) != 0;
  if (*isDirectory || *readOnly) return 0;
  FileHandle probe;
  const int open = Open(name, kOpenWrite, &probe);
  if (open == kDosAccessDenied) {
    *readOnly = true;
    return 0;
  }
  if (open != 0) return open;
  return OsClose(probe);
}

}  // namespace

int OsLookAtEntryToRemove(const char* name, EntryToRemove* entry) {
  *entry = EntryToRemove{};
  bool exists = false;
  bool isDirectory = false;
  return LookAt(name, &exists, &isDirectory, &entry->readOnly);
}

// DOS keeps nothing that a replacement would have to take over.
int OsLookAtEntryToReplace(const char* name, EntryToReplace* entry) {
  *entry = EntryToReplace{};
  return LookAt(name, &entry->exists, &entry->isDirectory, &entry->readOnly);
}

// DOS has no rights on directories; a disk that takes no changes says so at
// the first change, as a critical error.
int OsCheckDirectoryWritable() { return 0; }

int OsCheckRemovable(const char*, bool* removable) {
  *removable = true;
  return 0;
}

}  // namespace voskel
