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
#elif defined(__arm__) && defined(__GNUC__) && !defined(__ARM_BIG_ENDIAN) && defined(__ARM_FP)
// (A soft-float build, armel's, keeps numbers out of the floating-point
// registers that NEON shares, and cannot build it: it scans without.)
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
#define VOSKEL_AVX2_WAY(scan) scan
#else
inline bool HaveAvx2() { return false; }
#define VOSKEL_AVX2_WAY(scan) nullptr
#endif

#if defined(__SSE2__)
#define VOSKEL_SSE2_WAY(scan) scan
#else
#define VOSKEL_SSE2_WAY(scan) nullptr
#endif

#if defined(VOSKEL_SCAN_NEON)
// NEON has no mask of one bit a lane: shifting each pair of lanes right by 4
// and narrowing leaves 4 bits for each byte, so the first byte whose lane is
// set is the lowest set bit divided by 4.
VOSKEL_NEON_FUNCTION inline std::uint64_t NibblePerByte(uint8x16_t lanes) {
  return vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(lanes), 4)), 0);
}
#endif

// Whether a NEON way that is built may run: asked once on 32-bit ARM.
#if defined(VOSKEL_SCAN_NEON_ASKED)
inline bool HaveNeon() {
  static const bool neon = ProcessorHasNeon();
  return neon;
}
#else
inline bool HaveNeon() { return true; }
#endif
#if defined(VOSKEL_SCAN_NEON)
#define VOSKEL_NEON_WAY(scan) scan
#else
#define VOSKEL_NEON_WAY(scan) nullptr
#endif

// The ways of one scan built into the program, each name given through its
// VOSKEL_..._WAY above, which leaves it out (null) where it is not built.
template <typename Scan>
struct BuiltScanWays {
  Scan plain;
  Scan sse2;
  Scan avx2;
  Scan neon;
};

// Ranges shorter than this take SSE2 without asking for AVX2.
inline constexpr std::ptrdiff_t kLongScan = 4096;

// The fastest way this processor has for a range of `length` bytes.
template <typename Scan>
Scan WayFor(const BuiltScanWays<Scan>& built, std::ptrdiff_t length) {
  if (built.avx2 != nullptr && length >= kLongScan && HaveAvx2()) return built.avx2;
  if (built.neon != nullptr && HaveNeon()) return built.neon;
  if (built.sse2 != nullptr) return built.sse2;
  return built.plain;
}

// Every way this processor runs, the plain one first, with its name.
template <typename Way, typename Scan, int kMax>
int WaysRun(const BuiltScanWays<Scan>& built, Way (&ways)[kMax]) {
  int n = 0;
  ways[n++] = {"plain", built.plain};
  if (built.sse2 != nullptr) ways[n++] = {"sse2", built.sse2};
  if (built.avx2 != nullptr && HaveAvx2()) ways[n++] = {"avx2", built.avx2};
  if (built.neon != nullptr && HaveNeon()) ways[n++] = {"neon", built.neon};
  return n;
}

}  // namespace voskel
