// The blank scan in four ways: byte by byte, which every compiler and
// processor takes, 16 or 32 bytes at a time with SSE2 or AVX2, and 16 with
// NEON, each where the processor has it.
#include "textin/blank_scan.h"

#include <cstddef>
#include <cstdint>

#include "textin/text_line_reader.h"
#include "textin/vector_ways.h"

namespace voskel {

namespace {

const unsigned char* SkipBlanksPlain(const unsigned char* from, const unsigned char* to, std::size_t* lineEnds) {
  std::size_t crs = 0;
  for (; from < to && IsBlank(*from); ++from) crs += *from == kCr;
  *lineEnds = crs;
  return from;
}

#if defined(__SSE2__) || defined(VOSKEL_SCAN_NEON)
// A step of the long runs adds at most 4 to each byte lane of its CR count,
// so 63 steps fit in the byte before the lanes are summed.
inline constexpr int kStepsPerCount = 63;
#endif

#if defined(__SSE2__)
// The line ends of the lanes below the first one that is no blank, from the
// bit masks of one step's CRs and blanks (`all` when every lane is blank).
inline std::size_t LineEndsBefore(unsigned crs, unsigned blanks, unsigned all) {
  const unsigned passed = blanks == all ? all : (1u << __builtin_ctz(~blanks)) - 1;
  return static_cast<std::size_t>(__builtin_popcount(crs & passed));
}

// The two 64-bit lanes of sums, each far below 2^31.
int AddHalves(__m128i sums) { return _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8)); }

// A blank is a byte of 32 or less that is not 26: max(v, 32) == 32 exactly
// where v <= 32 as an unsigned byte, and the bytes equal to 26 are taken out.
// In long runs of blanks one test and one branch pass over 64 bytes; the loop
// after it finds the first byte of a step that holds one that is not. The
// CRs of each step passed are counted in its byte lanes on the way.
const unsigned char* SkipBlanksSse2(const unsigned char* from, const unsigned char* to, std::size_t* lineEnds) {
  const __m128i space = _mm_set1_epi8(32);
  const __m128i end = _mm_set1_epi8(static_cast<char>(kEndOfDataByte));
  const __m128i cr = _mm_set1_epi8(static_cast<char>(kCr));
  std::size_t crs = 0;
  for (bool running = true; running;) {
    __m128i counts = _mm_setzero_si128();
    for (int step = 0; step < kStepsPerCount; ++step) {
      if (to - from < 64) {
        running = false;
        break;
      }
      const __m128i* p = reinterpret_cast<const __m128i*>(from);
      const __m128i a = _mm_loadu_si128(p);
      const __m128i b = _mm_loadu_si128(p + 1);
      const __m128i c = _mm_loadu_si128(p + 2);
      const __m128i d = _mm_loadu_si128(p + 3);
      const __m128i top = _mm_max_epu8(_mm_max_epu8(a, b), _mm_max_epu8(c, d));
      const __m128i ends = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(a, end), _mm_cmpeq_epi8(b, end)),
                                        _mm_or_si128(_mm_cmpeq_epi8(c, end), _mm_cmpeq_epi8(d, end)));
      const __m128i low = _mm_cmpeq_epi8(_mm_max_epu8(top, space), space);
      if (_mm_movemask_epi8(_mm_andnot_si128(ends, low)) != 0xFFFF) {
        running = false;
        break;
      }
      // Each CR lane is -1: subtracting the four adds one for each.
      counts = _mm_sub_epi8(counts, _mm_add_epi8(_mm_add_epi8(_mm_cmpeq_epi8(a, cr), _mm_cmpeq_epi8(b, cr)),
                                                 _mm_add_epi8(_mm_cmpeq_epi8(c, cr), _mm_cmpeq_epi8(d, cr))));
      from += 64;
    }
    crs += static_cast<std::size_t>(AddHalves(_mm_sad_epu8(counts, _mm_setzero_si128())));
  }
  while (to - from >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    const __m128i blank = _mm_andnot_si128(_mm_cmpeq_epi8(v, end), _mm_cmpeq_epi8(_mm_max_epu8(v, space), space));
    const auto blanks = static_cast<unsigned>(_mm_movemask_epi8(blank));
    crs += LineEndsBefore(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, cr))), blanks, 0xFFFFu);
    if (blanks != 0xFFFFu) {
      *lineEnds = crs;
      return from + __builtin_ctz(~blanks);
    }
    from += 16;
  }
  const unsigned char* stop = SkipBlanksPlain(from, to, lineEnds);
  *lineEnds += crs;
  return stop;
}
#endif

#if defined(VOSKEL_SCAN_AVX2)
// The same tests and counts on 32 bytes at a time, 128 in a long run.
__attribute__((target("avx2"))) const unsigned char* SkipBlanksAvx2(const unsigned char* from,
                                                                    const unsigned char* to,
                                                                    std::size_t* lineEnds) {
  const __m256i space = _mm256_set1_epi8(32);
  const __m256i end = _mm256_set1_epi8(static_cast<char>(kEndOfDataByte));
  const __m256i cr = _mm256_set1_epi8(static_cast<char>(kCr));
  std::size_t crs = 0;
  for (bool running = true; running;) {
    __m256i counts = _mm256_setzero_si256();
    for (int step = 0; step < kStepsPerCount; ++step) {
      if (to - from < 128) {
        running = false;
        break;
      }
      const __m256i* p = reinterpret_cast<const __m256i*>(from);
      const __m256i a = _mm256_loadu_si256(p);
      const __m256i b = _mm256_loadu_si256(p + 1);
      const __m256i c = _mm256_loadu_si256(p + 2);
      const __m256i d = _mm256_loadu_si256(p + 3);
      const __m256i top = _mm256_max_epu8(_mm256_max_epu8(a, b), _mm256_max_epu8(c, d));
      const __m256i ends = _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(a, end), _mm256_cmpeq_epi8(b, end)),
                                           _mm256_or_si256(_mm256_cmpeq_epi8(c, end), _mm256_cmpeq_epi8(d, end)));
      const __m256i low = _mm256_cmpeq_epi8(_mm256_max_epu8(top, space), space);
      if (_mm256_movemask_epi8(_mm256_andnot_si256(ends, low)) != -1) {
        running = false;
        break;
      }
      counts = _mm256_sub_epi8(counts,
                               _mm256_add_epi8(_mm256_add_epi8(_mm256_cmpeq_epi8(a, cr), _mm256_cmpeq_epi8(b, cr)),
                                               _mm256_add_epi8(_mm256_cmpeq_epi8(c, cr), _mm256_cmpeq_epi8(d, cr))));
      from += 128;
    }
    const __m256i sums = _mm256_sad_epu8(counts, _mm256_setzero_si256());
    crs += static_cast<std::size_t>(
        AddHalves(_mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1))));
  }
  while (to - from >= 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
    const __m256i blank =
        _mm256_andnot_si256(_mm256_cmpeq_epi8(v, end), _mm256_cmpeq_epi8(_mm256_max_epu8(v, space), space));
    const auto blanks = static_cast<unsigned>(_mm256_movemask_epi8(blank));
    crs += LineEndsBefore(static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, cr))), blanks,
                          0xFFFFFFFFu);
    if (blanks != 0xFFFFFFFFu) {
      *lineEnds = crs;
      return from + __builtin_ctz(~blanks);
    }
    from += 32;
  }
  const unsigned char* stop = SkipBlanksSse2(from, to, lineEnds);
  *lineEnds += crs;
  return stop;
}

#endif

#if defined(VOSKEL_SCAN_NEON)
// The same tests as SSE2's (the blank lanes are those at most 32 that are
// not 26), 16 bytes at a time and 64 in a long run.
VOSKEL_NEON_FUNCTION const unsigned char* SkipBlanksNeon(const unsigned char* from, const unsigned char* to,
                                                         std::size_t* lineEnds) {
  const uint8x16_t space = vdupq_n_u8(32);
  const uint8x16_t end = vdupq_n_u8(kEndOfDataByte);
  const uint8x16_t cr = vdupq_n_u8(kCr);
  std::size_t crs = 0;
  for (bool running = true; running;) {
    uint8x16_t counts = vdupq_n_u8(0);
    for (int step = 0; step < kStepsPerCount; ++step) {
      if (to - from < 64) {
        running = false;
        break;
      }
      const uint8x16_t a = vld1q_u8(from);
      const uint8x16_t b = vld1q_u8(from + 16);
      const uint8x16_t c = vld1q_u8(from + 32);
      const uint8x16_t d = vld1q_u8(from + 48);
      const uint8x16_t top = vmaxq_u8(vmaxq_u8(a, b), vmaxq_u8(c, d));
      const uint8x16_t ends = vorrq_u8(vorrq_u8(vceqq_u8(a, end), vceqq_u8(b, end)),
                                       vorrq_u8(vceqq_u8(c, end), vceqq_u8(d, end)));
      if (NibblePerByte(vbicq_u8(vcleq_u8(top, space), ends)) != ~std::uint64_t{0}) {
        running = false;
        break;
      }
      // Each CR lane is all ones (255): subtracting the four adds one for each.
      counts = vsubq_u8(counts, vaddq_u8(vaddq_u8(vceqq_u8(a, cr), vceqq_u8(b, cr)),
                                         vaddq_u8(vceqq_u8(c, cr), vceqq_u8(d, cr))));
      from += 64;
    }
    const uint64x2_t sums = vpaddlq_u32(vpaddlq_u16(vpaddlq_u8(counts)));
    crs += static_cast<std::size_t>(vgetq_lane_u64(sums, 0) + vgetq_lane_u64(sums, 1));
  }
  while (to - from >= 16) {
    const uint8x16_t v = vld1q_u8(from);
    const std::uint64_t blanks = NibblePerByte(vbicq_u8(vcleq_u8(v, space), vceqq_u8(v, end)));
    const std::uint64_t passed = blanks == ~std::uint64_t{0} ? blanks : (std::uint64_t{1} << __builtin_ctzll(~blanks)) - 1;
    crs += static_cast<std::size_t>(__builtin_popcountll(NibblePerByte(vceqq_u8(v, cr)) & passed)) / 4;
    if (blanks != ~std::uint64_t{0}) {
      *lineEnds = crs;
      return from + __builtin_ctzll(~blanks) / 4;
    }
    from += 16;
  }
  const unsigned char* stop = SkipBlanksPlain(from, to, lineEnds);
  *lineEnds += crs;
  return stop;
}
#endif


constexpr BuiltScanWays<BlankScan> kBuilt{SkipBlanksPlain, VOSKEL_SSE2_WAY(SkipBlanksSse2), VOSKEL_AVX2_WAY(SkipBlanksAvx2),
                                      VOSKEL_NEON_WAY(SkipBlanksNeon)};

}  // namespace

const unsigned char* SkipBlanksToData(const unsigned char* from, const unsigned char* to, std::size_t* lineEnds) {
  return WayFor(kBuilt, to - from)(from, to, lineEnds);
}

int BlankScanWays(BlankScanWay (&ways)[kMaxBlankScanWays]) { return WaysRun(kBuilt, ways); }

}  // namespace voskel
