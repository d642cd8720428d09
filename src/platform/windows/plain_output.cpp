// Plain standard output and error on Windows: WriteFile on the standard
// handle, which also takes a console.
#include "platform/plain_output.h"

#include <windows.h>

namespace voskel {

namespace {

void WriteAll(HANDLE out, std::string_view text) {
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return;
  const char* data = text.data();
  std::size_t length = text.size();
  while (length > 0) {
    DWORD n = 0;
    if (!WriteFile(out, data, static_cast<DWORD>(length), &n, nullptr) || n == 0) return;
    data += n;
    length -= n;
  }
}

}  // namespace

void WritePlainOutput(std::string_view text) { WriteAll(GetStdHandle(STD_OUTPUT_HANDLE), text); }

void WritePlainError(std::string_view text) { WriteAll(GetStdHandle(STD_ERROR_HANDLE), text); }

}  // namespace voskel
