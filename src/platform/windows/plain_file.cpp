// Opening the settings file on Windows. Windows has no owners here to trust a
// link by, so any reparse point (a symbolic link, a junction) is refused, and
// so is a file with more than one name: either may lead the run to a file of
// someone else's. The reparse point itself is opened, never followed.
#include "platform/plain_file.h"

#include <windows.h>

#include "platform/windows/interrupt.h"
#include "platform/windows/win_errors.h"

namespace voskel {

namespace {

constexpr int kWideNameCapacity = MAX_PATH;

int Failure() { return DosCodeFromWindowsError(GetLastError()); }

template <typename Call>
auto Guarded(Call call) {
  EnterFileOperation();
  const auto result = call();
  const DWORD error = GetLastError();
  LeaveFileOperation();
  SetLastError(error);
  return result;
}

}  // namespace

int OsOpenPlainFile(const char* name, FileHandle* file, PlainFileVerdict* verdict) {
  file->os = -1;
  *verdict = PlainFileVerdict::kNotPlain;
  wchar_t wide[kWideNameCapacity];
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, wide, kWideNameCapacity) == 0) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return Failure();
  }
  // Nobody may write or remove the file while the run reads it.
  const HANDLE h = Guarded([&] {
    return CreateFileW(wide, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                       FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  });
  if (h == INVALID_HANDLE_VALUE) return Failure();
  file->os = reinterpret_cast<std::intptr_t>(h);
  BY_HANDLE_FILE_INFORMATION info;
  if (!Guarded([&] { return GetFileInformationByHandle(h, &info) != 0; })) return Failure();
  const DWORD type = Guarded([&] { return GetFileType(h); });
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    *verdict = PlainFileVerdict::kDirectory;
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    *verdict = PlainFileVerdict::kForeignLink;
  } else if (type != FILE_TYPE_DISK) {
    *verdict = PlainFileVerdict::kNotPlain;
  } else if (info.nNumberOfLinks > 1) {
    *verdict = PlainFileVerdict::kSharedFile;
  } else {
    *verdict = PlainFileVerdict::kPlain;
  }
  return 0;
}

// A sparse file's holes are read like its data: NTFS sparse files are made on
// purpose, by programs that set the flag, not by a seek past the end.
int OsSkipHole(FileHandle) { return 0; }

}  // namespace voskel
