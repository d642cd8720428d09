// The software interrupts. DOS, the BIOS and resident programs may change
// EBP and the upper halves of the 32-bit registers, which the compiled code
// relies on; every register the code could hold a value in is an operand
// here, and EBP is saved around the call.
#include "platform/dos/dos_calls.h"

namespace voskel::dos {

bool Int21(Regs& r) {
  bool carry;
  asm volatile(
      "pushl %%ebp\n\t"
      "int $0x21\n\t"
      "popl %%ebp"
      : "=@ccc"(carry), "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "+S"(r.si), "+D"(r.di)
      :
      : "memory");
  return carry;
}

void Int10(Regs& r) {
  asm volatile(
      "pushl %%ebp\n\t"
      "int $0x10\n\t"
      "popl %%ebp"
      : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "+S"(r.si), "+D"(r.di)
      :
      : "memory", "cc");
}

bool Int16(Regs& r) {
  bool zero;
  asm volatile(
      "pushl %%ebp\n\t"
      "int $0x16\n\t"
      "popl %%ebp"
      : "=@ccz"(zero), "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "+S"(r.si), "+D"(r.di)
      :
      : "memory");
  return zero;
}

std::uint8_t PeekByte(FarAddress at) {
  std::uint8_t value;
  asm volatile(
      "movw %w1, %%fs\n\t"
      "movb %%fs:(%2), %0"
      : "=q"(value)
      : "r"(at.segment), "r"(static_cast<std::uint32_t>(at.offset))
      : "memory");
  return value;
}

bool WriteHandle(std::uint16_t handle, const char* data, std::size_t length) {
  while (length > 0) {
    Regs r;
    r.ax = 0x4000;
    r.bx = handle;
    r.cx = static_cast<std::uint16_t>(length > 0x8000 ? 0x8000 : length);
    r.dx = Offset(data);
    if (Int21(r) || r.ax == 0) return false;
    data += r.ax;
    length -= r.ax;
  }
  return true;
}

FarAddress GetVector(std::uint8_t number) {
  FarAddress vector;
  std::uint16_t ax = static_cast<std::uint16_t>(0x3500 | number);
  // The answer comes in ES:BX; ES must be the program's segment again after.
  asm volatile(
      "pushw %%es\n\t"
      "int $0x21\n\t"
      "movw %%es, %w1\n\t"
      "popw %%es"
      : "+a"(ax), "=r"(vector.segment), "=b"(vector.offset)
      :
      : "memory", "cc");
  return vector;
}

void SetVector(std::uint8_t number, FarAddress handler) {
  const std::uint16_t ax = static_cast<std::uint16_t>(0x2500 | number);
  // DS:DX is the handler, so DS is another segment for the call alone.
  asm volatile(
      "pushw %%ds\n\t"
      "movw %w1, %%ds\n\t"
      "int $0x21\n\t"
      "popw %%ds"
      :
      : "a"(ax), "r"(handler.segment), "d"(handler.offset)
      : "memory", "cc");
}

FarAddress OwnAddress(void (*handler)()) {
  std::uint16_t segment;
  asm("movw %%cs, %w0" : "=r"(segment));
  return FarAddress{static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(handler)), segment};
}

}  // namespace voskel::dos
