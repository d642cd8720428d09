// Plain standard error on Windows: WriteFile on the standard error handle,
// which also takes a console.
#include "platform/error_output.h"

#include <windows.h>

namespace voskel {

void WritePlainError(std::string_view text) {
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  if (err == nullptr || err == INVALID_HANDLE_VALUE) return;
  const char* data = text.data();
  std::size_t length = text.size();
  while (length > 0) {
    DWORD n = 0;
    if (!WriteFile(err, data, static_cast<DWORD>(length), &n, nullptr) || n == 0) return;
    data += n;
    length -= n;
  }
}

}  // namespace voskel
