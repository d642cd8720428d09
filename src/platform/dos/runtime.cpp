// The little of the C and C++ runtime that the program needs, for a DOS
// program that links no library at all. The string functions use the 386's
// own string instructions; ES is the program's segment, as DS.
#include <cstddef>
#include <cstdint>

#include "platform/dos/dos_calls.h"

extern "C" {

void* memcpy(void* to, const void* from, std::size_t n) {
  void* d = to;
  asm volatile("rep movsb" : "+D"(d), "+S"(from), "+c"(n) : : "memory");
  return to;
}

void* memmove(void* to, const void* from, std::size_t n) {
  auto* d = static_cast<unsigned char*>(to);
  const auto* s = static_cast<const unsigned char*>(from);
  if (d <= s || d >= s + n) return memcpy(to, from, n);
  // Overlapping with the source first: copy from the end down.
  d += n - 1;
  s += n - 1;
  asm volatile("std\n\trep movsb\n\tcld" : "+D"(d), "+S"(s), "+c"(n) : : "memory");
  return to;
}

void* memset(void* to, int value, std::size_t n) {
  void* d = to;
  asm volatile("rep stosb" : "+D"(d), "+c"(n) : "a"(value) : "memory");
  return to;
}

int memcmp(const void* a, const void* b, std::size_t n) {
  const auto* x = static_cast<const unsigned char*>(a);
  const auto* y = static_cast<const unsigned char*>(b);
  for (; n > 0; --n, ++x, ++y) {
    if (*x != *y) return *x < *y ? -1 : 1;
  }
  return 0;
}

void* memchr(const void* from, int value, std::size_t n) {
  if (n == 0) return nullptr;
  const void* p = from;
  bool found;
  // REPNE SCASB stops one past the byte it found.
  asm volatile("repne scasb" : "=@ccz"(found), "+D"(p), "+c"(n) : "a"(value) : "memory");
  return found ? const_cast<unsigned char*>(static_cast<const unsigned char*>(p) - 1) : nullptr;
}

char* strchr(const char* s, int c) {
  for (;; ++s) {
    if (*s == static_cast<char>(c)) return const_cast<char*>(s);
    if (*s == '\0') return nullptr;
  }
}

std::size_t strlen(const char* s) {
  std::size_t n = 0;
  while (s[n] != '\0') ++n;
  return n;
}

}  // extern "C"

// With no exceptions, the library's checks end the process. The program's
// own code never goes out of range, so none of these runs in a working build.
namespace std {
[[noreturn]] void __throw_out_of_range_fmt(const char*, ...) { VoskelDosExit(255); }
[[noreturn]] void __throw_out_of_range(const char*) { VoskelDosExit(255); }
[[noreturn]] void __throw_length_error(const char*) { VoskelDosExit(255); }
[[noreturn]] void __throw_logic_error(const char*) { VoskelDosExit(255); }
}  // namespace std
