// The line scan in four ways: byte by byte, which every compiler and
// processor takes, 16 or 32 bytes at a time with SSE2 or AVX2, and 16 with
// NEON, each where the processor has it. A lane stops the scan when it
// equals either byte; in a long line one test and one branch pass over 64
// bytes (128 with AVX2), and the first lane that stops is found only then.
#include "textin/line_scan.h"

#include <cstddef>
#include <cstdint>

#include "textin/text_line_reader.h"
#include "textin/vector_ways.h"

namespace voskel {

namespace {

// Finds the first CR or byte 26 in a range, for ReadText and SkipLine. FindLineEnd picks a way by
// the length of the range; each vector way takes large steps, then single vectors, and hands the
// remainder to a narrower way, ending in this byte loop. All the ways must return the same pointer
// for the same range, and none may read at or past `to`. They share no state beyond the constant
// table of ways.
const unsigned char* FindLineEndPlain(const unsigned char* from, const unsigned char* to) {
  while (from < to && *from != kCr && *from != kEndOfDataByte) ++from;
  // This is `to` when neither byte occurs or the range is empty, so callers compare before they
  // read through it.
  return from;
}

#if defined(__SSE2__)
const unsigned char* FindLineEndSse2(const unsigned char* from, const unsigned char* to) {
  const __m128i cr = _mm_set1_epi8(static_cast<char>(kCr));
  const __m128i end = _mm_set1_epi8(static_cast<char>(kEndOfDataByte));
  const auto stops = [&](__m128i v) { return _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, end)); };
  // Comparing the distance left keeps every load inside the range: 100 bytes make one step of 64,
  // two of 16, and leave 4 for the plain loop.
  while (to - from >= 64) {
    const __m128i* p = reinterpret_cast<const __m128i*>(from);
    const __m128i any = _mm_or_si128(_mm_or_si128(stops(_mm_loadu_si128(p)), stops(_mm_loadu_si128(p + 1))),
                                     _mm_or_si128(stops(_mm_loadu_si128(p + 2)), stops(_mm_loadu_si128(p + 3))));
    // The OR has lost which lane stopped, so `from` stays put and the next loop goes over these 64
    // bytes again.
    if (_mm_movemask_epi8(any) != 0) break;
    from += 64;
  }
  while (to - from >= 16) {
    const auto found = static_cast<unsigned>(_mm_movemask_epi8(stops(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from)))));
    // Bit i stands for byte i, so the lowest set bit is the earliest stop: a CR at 5 and a 26 at 9
    // give 0x220, and the count is 5. Zero must be ruled out first, since __builtin_ctz(0) is
    // undefined.
    if (found != 0) return from + __builtin_ctz(found);
    from += 16;
  }
  return FindLineEndPlain(from, to);
}
#endif

#if defined(VOSKEL_SCAN_AVX2)
__attribute__((target("avx2"))) const unsigned char* FindLineEndAvx2(const unsigned char* from,
                                                                     const unsigned char* to) {
  const __m256i cr = _mm256_set1_epi8(static_cast<char>(kCr));
  const __m256i end = _mm256_set1_epi8(static_cast<char>(kEndOfDataByte));
  // A lambda is a function of its own, so it carries the target attribute itself.
  const auto stops = [&](__m256i v) __attribute__((target("avx2"))) {
    return _mm256_or_si256(_mm256_cmpeq_epi8(v, cr), _mm256_cmpeq_epi8(v, end));
  };
  while (to - from >= 128) {
    const __m256i* p = reinterpret_cast<const __m256i*>(from);
    const __m256i any =
        _mm256_or_si256(_mm256_or_si256(stops(_mm256_loadu_si256(p)), stops(_mm256_loadu_si256(p + 1))),
                        _mm256_or_si256(stops(_mm256_loadu_si256(p + 2)), stops(_mm256_loadu_si256(p + 3))));
    if (_mm256_movemask_epi8(any) != 0) break;
    from += 128;
  }
  while (to - from >= 32) {
    const auto found =
        static_cast<unsigned>(_mm256_movemask_epi8(stops(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(from)))));
    if (found != 0) return from + __builtin_ctz(found);
    from += 32;
  }
  // At most 31 bytes are left here.
  return FindLineEndSse2(from, to);
}
#endif

#if defined(VOSKEL_SCAN_NEON)
VOSKEL_NEON_FUNCTION const unsigned char* FindLineEndNeon(const unsigned char* from, const unsigned char* to) {
  const uint8x16_t cr = vdupq_n_u8(kCr);
  const uint8x16_t end = vdupq_n_u8(kEndOfDataByte);
  while (to - from >= 64) {
    uint8x16_t any = vdupq_n_u8(0);
    for (int lane = 0; lane < 64; lane += 16) {
      const uint8x16_t v = vld1q_u8(from + lane);
      any = vorrq_u8(any, vorrq_u8(vceqq_u8(v, cr), vceqq_u8(v, end)));
    }
    if (NibblePerByte(any) != 0) break;
    from += 64;
  }
  while (to - from >= 16) {
    const uint8x16_t v = vld1q_u8(from);
    const std::uint64_t found = NibblePerByte(vorrq_u8(vceqq_u8(v, cr), vceqq_u8(v, end)));
    // Each byte has four bits in the mask, hence the division: a stop at byte 5 first sets bit 20,
    // and 20 / 4 is 5.
    if (found != 0) return from + __builtin_ctzll(found) / 4;
    from += 16;
  }
  return FindLineEndPlain(from, to);
}
#endif

constexpr BuiltScanWays<LineScan> kBuilt{FindLineEndPlain, VOSKEL_SSE2_WAY(FindLineEndSse2), VOSKEL_AVX2_WAY(FindLineEndAvx2),
                                      VOSKEL_NEON_WAY(FindLineEndNeon)};

}  // namespace

const unsigned char* FindLineEnd(const unsigned char* from, const unsigned char* to) {
  return WayFor(kBuilt, to - from)(from, to);
}

// The array's size is part of the parameter's type, so another way may need a larger
// kMaxLineScanWays.
int LineScanWays(LineScanWay (&ways)[kMaxLineScanWays]) { return WaysRun(kBuilt, ways); }

}  // namespace voskel
