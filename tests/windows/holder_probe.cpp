// Holds, for the end-to-end cases, what another program would hold while a
// run goes on in the current folder, then lets go:
//   holder_probe lock MILLISECONDS       the run lock, as a run takes it
//   holder_probe hold NAME MILLISECONDS  NAME, created if need be and open
//                                        with no sharing, as an editor might
// It writes "ready" once it holds it. Holding the run lock, it also writes
// "opened" once another process has opened the lock too: a run that has come
// to it, and waits there.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/file_ops.h"

namespace {

// NtQueryObject's answers, as ntdll gives them.
struct BasicInformation {
  ULONG attributes;
  ACCESS_MASK grantedAccess;
  ULONG handleCount;
  ULONG pointerCount;
  ULONG reserved[10];
};
struct TypeInformation {
  USHORT length;
  USHORT maximumLength;
  PWSTR buffer;
  ULONG reserved[22];
};
using QueryObject = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
constexpr int kObjectBasicInformation = 0;
constexpr int kObjectTypeInformation = 2;

// The mutex among this process's own handles: the run lock, the only one
// the platform code made here.
HANDLE RunLockHandle(QueryObject query) {
  for (ULONG_PTR value = 4; value < 0x4000; value += 4) {
    const HANDLE h = reinterpret_cast<HANDLE>(value);
    alignas(8) unsigned char type[sizeof(TypeInformation) + 256] = {};
    if (query(h, kObjectTypeInformation, type, sizeof type, nullptr) != 0) continue;
    const auto* info = reinterpret_cast<const TypeInformation*>(type);
    if (info->buffer != nullptr && info->length == 12 && std::memcmp(info->buffer, L"Mutant", 12) == 0) return h;
  }
  return nullptr;
}

// How many handles are open on `h`, in every process; 0 when it cannot tell.
ULONG HandleCount(QueryObject query, HANDLE h) {
  BasicInformation basic{};
  return query(h, kObjectBasicInformation, &basic, sizeof basic, nullptr) == 0 ? basic.handleCount : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "lock") == 0) {
    bool busy = false;
    if (voskel::OsOpenRunDirectory() != 0 || voskel::OsLockRunDirectory(60, &busy) != 0 || busy) return 2;
  } else if (argc == 4 && std::strcmp(argv[1], "hold") == 0) {
    const HANDLE h = CreateFileA(argv[2], GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 2;
  } else {
    std::fprintf(stderr, "usage: holder_probe lock MS | hold NAME MS\n");
    return 2;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  const DWORD hold = static_cast<DWORD>(std::atoi(argv[argc - 1]));
  const auto query = reinterpret_cast<QueryObject>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryObject")));
  const HANDLE lock = std::strcmp(argv[1], "lock") == 0 && query != nullptr ? RunLockHandle(query) : nullptr;
  if (lock == nullptr) {
    Sleep(hold);
    return 0;
  }
  const DWORD start = GetTickCount();
  bool told = false;
  while (GetTickCount() - start < hold) {
    if (!told && HandleCount(query, lock) > 1) {
      std::printf("opened\n");
      std::fflush(stdout);
      told = true;
    }
    Sleep(10);
  }
  return 0;
}
