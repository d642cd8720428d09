// What the reader's scans may use of the processor's vector units, decided
// once for both: SSE2 wherever the compiler targets it (every x86-64), AVX2
// where the processor says at run time that it has it, NEON always on 64-bit
// ARM and on 32-bit ARM where the system says so, as Debian's armhf does not
// assume it. The processor is asked only once a long range is to be scanned:
// under a hypervisor each question (cpuid) costs more than a microsecond, and
// a normal file never needs the answer.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#include <immintrin.h>
#define VOSKEL_SCAN_AVX2 1
#endif
// The lanes are taken apart in little-endian order.
#if defined(__aarch64__) && defined(__ARM_NEON) && !defined(__ARM_BIG_ENDIAN)
#include <arm_neon.h>
#define VOSKEL_SCAN_NEON 1
#define VOSKEL_NEON_FUNCTION
#elif defined(__arm__) && defined(__GNUC__) && !defined(__ARM_BIG_ENDIAN)
#pragma GCC push_options
#pragma GCC target("fpu=neon")
#include <arm_neon.h>
#pragma GCC pop_options
#include "platform/processor.h"
#define VOSKEL_SCAN_NEON 1
#define VOSKEL_SCAN_NEON_ASKED 1
#define VOSKEL_NEON_FUNCTION __attribute__((target("fpu=neon")))
#endif

namespace voskel {

#if defined(VOSKEL_SCAN_AVX2)
// AVX2 in the processor, and the system saving the wide registers (the
// XMM and YMM bits of XCR0) so that it may be used. Asked once.
inline bool AskAvx2() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid_max(0, nullptr) < 7) return false;
  __cpuid(1, a, b, c, d);
  if ((c & bit_OSXSAVE) == 0 || (c & bit_AVX) == 0) return false;
  unsigned low = 0, high = 0;
  __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  if ((low & 6) != 6) return false;
  __cpuid_count(7, 0, a, b, c, d);
  return (b & bit_AVX2) != 0;
}

inline bool HaveAvx2() {
  static const bool avx2 = AskAvx2();
  return avx2;
}

// Shorter scans take SSE2 without asking.
inline constexpr std::ptrdiff_t kLongScan = 4096;
#endif

#if defined(VOSKEL_SCAN_NEON)
// NEON has no mask of one bit a lane: shifting each pair of lanes right by 4
// and narrowing leaves 4 bits for each byte, so the first byte whose lane is
// set is the lowest set bit divided by 4.
VOSKEL_NEON_FUNCTION inline std::uint64_t NibblePerByte(uint8x16_t lanes) {
  return vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(lanes), 4)), 0);
}
#endif

#if defined(VOSKEL_SCAN_NEON_ASKED)
inline bool HaveNeon() {
  static const bool neon = ProcessorHasNeon();
  return neon;
}
#endif

}  // namespace voskel
