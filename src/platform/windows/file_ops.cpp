// The file operations on Windows. Every system call that can wait or fail
// runs through Guarded, and GetLastError becomes a DOS code only through
// Failure (DosCodeOfFailure). A handle that was opened only to look
// is closed unchecked: nothing was written through it.
//
// What differs from Linux, and why:
// - Read-only is the DOS attribute (FILE_ATTRIBUTE_READONLY), which even an
//   administrator must clear before changing the file.
// - There are no owners, modes or sticky directories to keep or check: a
//   replacement keeps the hidden and system attributes, and whether a name
//   may be removed is asked by opening it for deletion.
// - No immutable or append-only flags exist, so nothing is sealed.
// - The held directory is a handle, and the renames flush themselves. The
//   run lock is a named mutex for the directory's identity, not a lock on
//   the directory itself (see OsLockRunDirectory).
// - The names are found by listing the current directory by name once
//   (FindFirstFileExW), not through the held handle.
// - With no owners to trust a link by, a settings file that is a reparse
//   point is refused whoever made it (kForeignLink), and so is one with more
//   than one name (kSharedFile).
// - The new file's access is the folder's, so nothing narrows it, and the
//   holes of a sparse file are read as zeros.
#include "platform/file_ops.h"

#include <windows.h>

#include <cstring>

#include "dosrules/dos_errors.h"
#include "dosrules/dos_names.h"
#include "platform/interrupt.h"
#include "platform/opaque_token.h"
#include "platform/windows/error_codes.h"

namespace voskel {

namespace {

// The attributes a replacement takes over: the two a DOS user sets with
// ATTRIB besides read-only, which a read-only file never reaches (it is
// refused before writing). The archive bit is set on every new file anyway,
// and the rest (compression, encryption, indexing) belong to the folder.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

// Names longer than this are not among the run's; they fail as too long.
constexpr int kWideNameCapacity = MAX_PATH;

// Another program may hold the file open for a moment (a virus scanner, an
// indexer); the operation waits for it this long before failing.
constexpr DWORD kSharingWaitMs = 5000;
constexpr DWORD kSharingRetryMs = 50;

struct RunDirectory {
  HANDLE handle = INVALID_HANDLE_VALUE;
  int openError = 0;
  HANDLE lock = nullptr;  // the run lock's mutex, once made
};

RunDirectory runDirectory;

int Failure() { return DosCodeOfFailure(GetLastError()); }

HANDLE Handle(FileHandle file) { return reinterpret_cast<HANDLE>(file.os); }

// Every system call runs through here, between the interrupt's hooks, so
// that a keyboard interrupt before the write step ends the run, even while
// the call waits (interrupt.h). It returns what the call returned, with
// GetLastError as the call left it.
template <typename Call>
auto Guarded(Call call) {
  EnterFileCall();
  const auto result = call();
  const DWORD error = GetLastError();
  LeaveFileCall();
  SetLastError(error);
  return result;
}

// What this system keeps of a replaced file, inside KeptAttributes::data.
struct Kept {
  DWORD attributes;
};

Kept Unpack(const KeptAttributes& keep) { return UnpackToken<Kept>(keep); }

KeptAttributes Pack(const Kept& kept) { return PackToken<KeptAttributes>(kept); }

// Repeats a call that failed only because another program holds the file
// open without sharing it, until it clears or the wait is over.
template <typename Call>
auto WaitingOutSharing(Call call) {
  DWORD waited = 0;
  for (;;) {
    const auto result = Guarded(call);
    if (result || GetLastError() != ERROR_SHARING_VIOLATION || waited >= kSharingWaitMs) return result;
    Guarded([] {
      Sleep(kSharingRetryMs);
      return true;
    });
    waited += kSharingRetryMs;
  }
}

// The run's names are short and plain; UTF-8 like every name on Linux.
bool Widen(const char* name, wchar_t (&wide)[kWideNameCapacity]) {
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, wide, kWideNameCapacity);
  if (n == 0) SetLastError(ERROR_FILENAME_EXCED_RANGE);
  return n != 0;
}

// A listed name given back in the run's narrow spelling: only a name of
// ASCII characters can match one of the run's names.
bool NarrowAscii(const wchar_t* wide, char* out, std::size_t capacity) {
  std::size_t n = 0;
  for (; wide[n] != L'\0'; ++n) {
    if (wide[n] >= 0x80 || n + 1 >= capacity) return false;
    out[n] = static_cast<char>(wide[n]);
  }
  out[n] = '\0';
  return true;
}

HANDLE OpenName(const char* path, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
  wchar_t wide[kWideNameCapacity];
  if (!Widen(path, wide)) return INVALID_HANDLE_VALUE;
  return WaitingOutSharing([&] {
    HANDLE h = CreateFileW(wide, access, share, nullptr, disposition, flags, nullptr);
    return h == INVALID_HANDLE_VALUE ? nullptr : h;
  });
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// File times count 100-nanosecond steps.
std::int64_t Nanoseconds(std::int64_t ticks) { return ticks * 100; }

std::int64_t Ticks(const FILETIME& t) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
}

int Identify(HANDLE h, FileIdentity* identity) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!Guarded([&] { return GetFileInformationByHandle(h, &info) != 0; })) return Failure();
  FILE_BASIC_INFO basic;
  if (!Guarded([&] { return GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic) != 0; })) {
    return Failure();
  }
  identity->device = info.dwVolumeSerialNumber;
  identity->file = static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
  identity->size = static_cast<std::uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
  identity->modified = Nanoseconds(Ticks(info.ftLastWriteTime));
  identity->changed = Nanoseconds(basic.ChangeTime.QuadPart);
  return 0;
}

// An abandoned mutex is one whose run died: it is ours now.
int WaitForRunLock(int seconds, bool* busy) {
  const DWORD wait = Guarded([&] { return WaitForSingleObject(runDirectory.lock, static_cast<DWORD>(seconds) * 1000); });
  if (wait == WAIT_FAILED) return Failure();
  *busy = wait == WAIT_TIMEOUT;
  return 0;
}

wchar_t* PutHex(wchar_t* p, DWORD value) {
  for (int shift = 28; shift >= 0; shift -= 4) p[7 - shift / 4] = L"0123456789abcdef"[(value >> shift) & 0xF];
  return p + 8;
}

// A link is looked at itself: the attributes of a name are those of its own
// entry, and a reparse point stands for a link.
int LookAtName(const char* name, DWORD* attributes) {
  wchar_t wide[kWideNameCapacity];
  if (!Widen(name, wide)) return Failure();
  *attributes = Guarded([&] { return GetFileAttributesW(wide); });
  if (*attributes == INVALID_FILE_ATTRIBUTES) return GetLastError() == ERROR_FILE_NOT_FOUND ? 0 : Failure();
  return 0;
}

bool IsLink(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }

}  // namespace

// No run here works in another user's folder with rights of its own.
void OsBoundRun(int, int, StopSite, std::string_view, void (*)()) {}

int OsOpenRunDirectory() {
  const HANDLE h = OpenName(".", FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS);
  runDirectory.handle = h == nullptr ? INVALID_HANDLE_VALUE : h;
  runDirectory.openError = h == nullptr ? Failure() : 0;
  return runDirectory.openError;
}

// A lock on the directory itself would have to refuse others some access to
// it, and creating or renaming a file there asks for exactly that access, so
// the runs would lock out their own renames, and Explorer too. A mutex named
// for the directory's volume and file number is seen only by other runs, is
// the same for every path to the directory, and is released by the system
// when the process ends however it ends.
int OsLockRunDirectory(int seconds, bool* busy) {
  *busy = false;
  if (runDirectory.handle == INVALID_HANDLE_VALUE) return 0;
  if (runDirectory.lock != nullptr) return WaitForRunLock(seconds, busy);
  BY_HANDLE_FILE_INFORMATION info;
  if (!Guarded([&] { return GetFileInformationByHandle(runDirectory.handle, &info) != 0; })) return Failure();
  wchar_t name[64] = L"Global\\voskel-upgrade-";
  wchar_t* p = name + lstrlenW(name);
  p = PutHex(p, info.dwVolumeSerialNumber);
  *p++ = L'-';
  p = PutHex(p, info.nFileIndexHigh);
  p = PutHex(p, info.nFileIndexLow);
  *p = L'\0';
  runDirectory.lock = Guarded([&] { return CreateMutexW(nullptr, FALSE, name); });
  // Without the right to make the mutex the run goes on alone, as on a file
  // system that cannot lock.
  if (runDirectory.lock == nullptr) return 0;
  return WaitForRunLock(seconds, busy);
}

// Windows has no owners to tell writers from readers by: the folder's own
// lock, which other runs alone see, holds the settings too.
int OsLockSettings(FileHandle, int seconds, bool* busy, bool* leased) {
  *leased = false;
  return OsLockRunDirectory(seconds, busy);
}

int OsRunDirectorySealed(bool* sealed) {
  *sealed = false;
  return runDirectory.openError;
}

// MoveFileExW is called with MOVEFILE_WRITE_THROUGH, so the new name is on
// disk when it returns; the removal of the version-1 file needs no flush, as
// losing it in a crash only leaves the upgrade to be run again.
int OsFlushRunDirectory() { return runDirectory.openError; }

int OsFindDosNames(DosNameSearch* searches, int n) {
  ClearDosNameSearches(searches, n);
  WIN32_FIND_DATAW entry;
  const HANDLE find = Guarded([&] {
    return FindFirstFileExW(L"*", FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
  });
  if (find == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return 0;
    if (error != ERROR_ACCESS_DENIED) return Failure();
    // Without the right to list, only the names as written can be found.
    for (int i = 0; i < n; ++i) {
      wchar_t wide[kWideNameCapacity];
      if (!Widen(searches[i].name, wide)) return Failure();
      const DWORD attributes = Guarded([&] { return GetFileAttributesW(wide); });
      if (attributes == INVALID_FILE_ATTRIBUTES) {
        if (GetLastError() == ERROR_FILE_NOT_FOUND) continue;
        return Failure();
      }
      CountDosNameEntry(&searches[i], 1, searches[i].name);
    }
    return 0;
  }
  int code = 0;
  for (;;) {
    char narrow[kDosNameCapacity];
    if (NarrowAscii(entry.cFileName, narrow, sizeof narrow)) CountDosNameEntry(searches, n, narrow);
    if (!Guarded([&] { return FindNextFileW(find, &entry) != 0; })) {
      if (GetLastError() != ERROR_NO_MORE_FILES) code = Failure();
      break;
    }
  }
  FindClose(find);
  return code;
}

// Nobody may write or remove the file while the run reads it; a writer that
// holds it open is waited out for a moment.
int OsOpenForReading(const char* path, FileHandle* file) {
  const HANDLE h = OpenName(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN);
  file->os = h == nullptr ? -1 : reinterpret_cast<std::intptr_t>(h);
  return h == nullptr ? Failure() : 0;
}

// Windows has no owner here to trust a link by, so any reparse point (a
// symbolic link, a junction) is refused, and so is a file with more than one
// name: either may lead the run to someone else's file. The reparse point
// itself is opened, never followed.
// The new file gets the folder's access list, as every new file there, so
// there is nothing of the settings' file to narrow it by: `access` keeps
// nothing.
int OsOpenPlainFile(const char* name, FileHandle* file, PlainFileVerdict* verdict, FileIdentity* identity,
                    SourceAccess* access) {
  *access = SourceAccess{};
  *verdict = PlainFileVerdict::kNotPlain;
  const HANDLE h = OpenName(name, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OPEN_REPARSE_POINT);
  file->os = h == nullptr ? -1 : reinterpret_cast<std::intptr_t>(h);
  if (h == nullptr) return Failure();
  BY_HANDLE_FILE_INFORMATION info;
  if (!Guarded([&] { return GetFileInformationByHandle(h, &info) != 0; })) return Failure();
  const DWORD type = Guarded([&] { return GetFileType(h); });
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    *verdict = PlainFileVerdict::kDirectory;
  } else if (IsLink(info.dwFileAttributes)) {
    *verdict = PlainFileVerdict::kForeignLink;
  } else if (type != FILE_TYPE_DISK) {
    *verdict = PlainFileVerdict::kNotPlain;
  } else if (info.nNumberOfLinks > 1) {
    *verdict = PlainFileVerdict::kSharedFile;
  } else {
    *verdict = PlainFileVerdict::kPlain;
    return Identify(h, identity);
  }
  return 0;
}

int OsIdentify(FileHandle file, FileIdentity* identity) { return Identify(Handle(file), identity); }

KeptAttributes NarrowedToSource(const KeptAttributes& keep, const SourceAccess&) { return keep; }

// No owners here to tell a third user by.
bool IsThirdUsersFile(const KeptAttributes&, const SourceAccess&) { return false; }

int OsIdentifyName(const char* path, FileIdentity* identity) {
  const HANDLE h = OpenName(path, FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  if (h == nullptr) return Failure();
  const int code = Identify(h, identity);
  CloseHandle(h);
  return code;
}

int OsRead(FileHandle file, void* buffer, std::size_t size, std::size_t* got) {
  const DWORD ask = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
  DWORD n = 0;
  const bool ok = Guarded([&] { return ReadFile(Handle(file), buffer, ask, &n, nullptr) != 0; });
  *got = ok ? n : 0;
  // A pipe whose writer closed it has simply ended.
  if (!ok && GetLastError() == ERROR_BROKEN_PIPE) return 0;
  return ok ? 0 : Failure();
}

// A sparse file's holes are read like its data: NTFS makes a sparse file only
// for a program that asks for one, never for a seek past the end.
int OsSkipHole(FileHandle) { return 0; }

// No run here works in another user's directory, whom a growing file would serve.
void OsStopIfReadPast(FileHandle, std::uint64_t, void (*)()) {}

// CREATE_NEW fails on any existing name, a link included, so nothing is
// ever written through one. Nobody else may write it until it is complete;
// reading it is shared, for the second handle that reads it back (whoever
// else may read it may read the file it comes from as well). It may be
// removed while open, as a failed run removes it before it stops (the name
// goes when the process ends).
int OsCreateNew(const char* path, const KeptAttributes& keep, FileHandle* file) {
  const DWORD attributes = keep.any ? (Unpack(keep).attributes & kKeptAttributes) : 0;
  const HANDLE h = OpenName(path, GENERIC_WRITE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_DELETE, CREATE_NEW,
                            attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL);
  file->os = h == nullptr ? -1 : reinterpret_cast<std::intptr_t>(h);
  return h == nullptr ? Failure() : 0;
}

int OsWriteAll(FileHandle file, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const DWORD ask = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
    DWORD n = 0;
    if (!Guarded([&] { return WriteFile(Handle(file), p, ask, &n, nullptr) != 0; })) return Failure();
    // A write that stores nothing and reports nothing is a full disk.
    if (n == 0) return kDosDiskFull;
    p += n;
    size -= n;
  }
  return 0;
}

int OsKeepAttributes(FileHandle file, const KeptAttributes& keep) {
  if (!keep.any) return 0;
  FILE_BASIC_INFO basic;
  if (!Guarded([&] { return GetFileInformationByHandleEx(Handle(file), FileBasicInfo, &basic, sizeof basic); })) {
    return Failure();
  }
  const DWORD want = (basic.FileAttributes & ~kKeptAttributes) | (Unpack(keep).attributes & kKeptAttributes);
  if (want == basic.FileAttributes) return 0;
  // Zero times leave the times as they are.
  FILE_BASIC_INFO change{};
  change.FileAttributes = want;
  if (Guarded([&] { return SetFileInformationByHandle(Handle(file), FileBasicInfo, &change, sizeof change); })) {
    return 0;
  }
  // A file system that keeps no such attributes is no failure.
  const DWORD error = GetLastError();
  if (error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION) return 0;
  return Failure();
}

int OsFlushFile(FileHandle file) {
  return Guarded([&] { return FlushFileBuffers(Handle(file)) != 0; }) ? 0 : Failure();
}

// Only a handle opened without buffering reads past the system's cache, so
// the file is opened a second time, through its handle (no name that could
// be swapped meanwhile). Such a handle reads whole sectors into memory
// aligned to them; disks have sectors of 512 or 4096 bytes, and the block is
// a multiple of both, aligned to the larger. A file system that cannot read
// unbuffered (some network redirectors) refuses the flag, and the flushed
// file is read through the cache instead.
int OsReadBackStored(FileHandle file, void* buffer, std::size_t size, std::size_t* got) {
  constexpr DWORD kBlock = 8192;
  alignas(4096) static unsigned char block[kBlock];
  *got = 0;
  HANDLE h = Guarded([&] { return ReOpenFile(Handle(file), GENERIC_READ, kShareAll, FILE_FLAG_NO_BUFFERING); });
  if (h == INVALID_HANDLE_VALUE &&
      (GetLastError() == ERROR_INVALID_PARAMETER || GetLastError() == ERROR_NOT_SUPPORTED)) {
    h = Guarded([&] { return ReOpenFile(Handle(file), GENERIC_READ, kShareAll, 0); });
  }
  if (h == INVALID_HANDLE_VALUE) return Failure();
  auto* out = static_cast<unsigned char*>(buffer);
  int code = 0;
  while (*got < size) {
    DWORD n = 0;
    if (!Guarded([&] { return ReadFile(h, block, kBlock, &n, nullptr) != 0; })) {
      code = Failure();
      break;
    }
    const std::size_t take = n < size - *got ? n : size - *got;
    std::memcpy(out + *got, block, take);
    *got += take;
    // Whole blocks come until the end of the file; a shorter one is the last.
    if (n < kBlock) break;
  }
  const bool closed = Guarded([&] { return CloseHandle(h) != 0; });
  if (code == 0 && !closed) code = Failure();
  return code;
}

int OsClose(FileHandle file) { return Guarded([&] { return CloseHandle(Handle(file)) != 0; }) ? 0 : Failure(); }

// MoveFileExW, not ReplaceFileW: one rename, the same whether or not the
// old file is there, with no half-done outcomes (ReplaceFileW has three
// failure codes for states between the old file and the new one). What
// ReplaceFileW would keep besides is the old file's security descriptor; the
// new file has the folder's, as any file newly made there.
int OsRename(const char* from, const char* to) {
  wchar_t wideFrom[kWideNameCapacity];
  wchar_t wideTo[kWideNameCapacity];
  if (!Widen(from, wideFrom) || !Widen(to, wideTo)) return Failure();
  const bool ok = WaitingOutSharing(
      [&] { return MoveFileExW(wideFrom, wideTo, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0; });
  return ok ? 0 : Failure();
}

int OsRemove(const char* path) {
  wchar_t wide[kWideNameCapacity];
  if (!Widen(path, wide)) return Failure();
  return WaitingOutSharing([&] { return DeleteFileW(wide) != 0; }) ? 0 : Failure();
}

int OsRemoveLeftover(const char* name) { return OsRemove(name); }

int OsLookAtEntryToRemove(const char* name, EntryToRemove* entry) {
  *entry = EntryToRemove{};
  DWORD attributes = INVALID_FILE_ATTRIBUTES;
  const int look = LookAtName(name, &attributes);
  if (look != 0 || attributes == INVALID_FILE_ATTRIBUTES || IsLink(attributes)) return look;
  entry->readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  return 0;
}

int OsLookAtEntryToReplace(const char* name, EntryToReplace* entry) {
  *entry = EntryToReplace{};
  DWORD attributes = INVALID_FILE_ATTRIBUTES;
  const int look = LookAtName(name, &attributes);
  if (look != 0 || attributes == INVALID_FILE_ATTRIBUTES) return look;
  entry->exists = true;
  if (IsLink(attributes)) return 0;
  entry->isDirectory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  entry->readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  if ((attributes & kKeptAttributes) != 0) entry->keep = Pack(Kept{attributes & kKeptAttributes});
  return 0;
}

// Opening the folder for adding files asks the system's own access check,
// which a read-only volume also fails.
int OsCheckDirectoryWritable() {
  const HANDLE h = OpenName(".", FILE_ADD_FILE, kShareAll, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS);
  if (h == nullptr) return Failure();
  CloseHandle(h);
  return 0;
}

// Opening the name for deletion succeeds exactly when this process may
// remove it (the right on the file, or on the folder's children).
int OsCheckRemovable(const char* name, bool* removable) {
  *removable = true;
  const HANDLE h = OpenName(name, DELETE, kShareAll, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
  if (h == nullptr) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return 0;
    // Refused the right to delete it: not removable. Anything else is a look that failed.
    if (error == ERROR_ACCESS_DENIED) {
      *removable = false;
      return 0;
    }
    return Failure();
  }
  CloseHandle(h);
  return 0;
}

}  // namespace voskel
