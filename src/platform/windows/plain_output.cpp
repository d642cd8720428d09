// Plain standard output on Windows: WriteFile on the standard output handle,
// which also takes a console.
#include "platform/plain_output.h"

#include <windows.h>

namespace voskel {

void WritePlainOutput(std::string_view text) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  const char* data = text.data();
  std::size_t length = text.size();
  while (length > 0) {
    DWORD n = 0;
    if (!WriteFile(out, data, static_cast<DWORD>(length), &n, nullptr) || n == 0) return;
    data += n;
    length -= n;
  }
}

}  // namespace voskel
