// Holds, for the end-to-end cases, what another program would hold while a
// run goes on in the current folder, then lets go:
//   holder_probe lock MILLISECONDS       the run lock, as a run takes it
//   holder_probe hold NAME MILLISECONDS  NAME, created if need be and open
//                                        with no sharing, as an editor might
// It writes "ready" once it holds it.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/file_ops.h"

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
  Sleep(static_cast<DWORD>(std::atoi(argv[argc - 1])));
  return 0;
}
