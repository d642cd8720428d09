// The DOS and BIOS services as the DOS platform code calls them: registers
// in, registers out. The program is a .COM, so DS, ES and SS always hold its
// one segment and a pointer is an offset in it.
#pragma once

#include <cstddef>
#include <cstdint>

// Shared with the interrupt handlers of start.S.
extern "C" {
extern volatile std::uint8_t voskelBreakPending;  // a Ctrl-Break is waiting to be acted on
extern volatile std::uint8_t voskelWriteStep;     // 1 once DOS's Ctrl-C check only remembers
extern volatile std::uint16_t voskelCriticalError;  // the device's error number + 1, or 0
void VoskelInt1B();
void VoskelInt23();
void VoskelInt24();
// Gives back the vectors the run took over and ends the process.
[[noreturn]] void VoskelDosExit(int status);
}

namespace voskel::dos {

struct Regs {
  std::uint16_t ax = 0;
  std::uint16_t bx = 0;
  std::uint16_t cx = 0;
  std::uint16_t dx = 0;
  std::uint16_t si = 0;
  std::uint16_t di = 0;
};

// A real-mode address outside the program's segment.
struct FarAddress {
  std::uint16_t offset = 0;
  std::uint16_t segment = 0;
};

// INT 21h; true when DOS reports a failure (carry set, its code in ax).
bool Int21(Regs& r);
// INT 10h, the video BIOS.
void Int10(Regs& r);
// INT 16h, the keyboard BIOS; true when it sets the zero flag.
bool Int16(Regs& r);

// The offset of `p` in the program's segment.
inline std::uint16_t Offset(const void* p) {
  return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(p));
}

std::uint8_t PeekByte(FarAddress at);

// Writes to a handle (1 standard output, 2 standard error) with function
// 40h, as far as it takes the bytes; false when it takes no more.
bool WriteHandle(std::uint16_t handle, const char* data, std::size_t length);
inline bool WriteStandardOutput(const char* data, std::size_t length) { return WriteHandle(1, data, length); }

FarAddress GetVector(std::uint8_t number);
void SetVector(std::uint8_t number, FarAddress handler);
// A handler of this program, as a vector.
FarAddress OwnAddress(void (*handler)());

}  // namespace voskel::dos
