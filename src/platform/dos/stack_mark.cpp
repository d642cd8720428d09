// Only in the DOS tests' build of the program (STKMARK.COM): its entry fills
// the stack with a pattern, and at the process end this says how deep the
// run went into it, as the last line of standard output:
//   "Stack: N of S bytes used"
#include <cstddef>
#include <cstdint>

#include "platform/dos/dos_calls.h"

extern "C" {

extern unsigned char __stack_bottom[];
extern unsigned char __stack_top[];

void VoskelReportStack() {
  // What the entry wrote into every byte (start.S).
  constexpr unsigned char kPattern = 0xA5;
  const unsigned char* p = __stack_bottom;
  while (p < __stack_top && *p == kPattern) ++p;
  const auto used = static_cast<unsigned>(__stack_top - p);
  const auto size = static_cast<unsigned>(__stack_top - __stack_bottom);
  char line[48] = "Stack: ";
  std::size_t n = 7;
  const unsigned values[] = {used, size};
  for (const unsigned value : values) {
    char digits[6];
    int count = 0;
    unsigned v = value;
    do {
      digits[count++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0);
    while (count > 0) line[n++] = digits[--count];
    const char* after = value == used ? " of " : " bytes used\r\n";
    while (*after != '\0') line[n++] = *after++;
  }
  static_cast<void>(voskel::dos::WriteStandardOutput(line, n));
}

}  // extern "C"
