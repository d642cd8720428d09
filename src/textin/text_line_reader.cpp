// The text line reader. It holds one block of the file in memory and scans
// it for line ends, blanks and the end-of-data byte, so the work grows with
// the bytes passed over and the memory not at all.
#include "textin/text_line_reader.h"

#include <cstring>

#include "dosrules/dos_errors.h"
#include "platform/file_ops.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace voskel {

namespace {

// Brings in the next block once the current one is used up. False when there
// is no more data: the end of the file, a byte 26 before it, or a failed read
// (whose code is kept in `error`; no read is tried after it).
bool Refill(TextLineReader& r) {
  if (r.endOfData) return false;
  std::size_t got = 0;
  const int code = OsRead(r.file, r.block, r.blockSize, &got);
  r.pos = 0;
  r.filled = 0;
  if (code != 0) {
    r.error = code;
    r.endOfData = true;
    return false;
  }
  if (got == 0) {
    r.endOfData = true;
    return false;
  }
  // Nothing from a byte 26 on is data, so the block simply ends before it.
  if (const void* stop = std::memchr(r.block, kEndOfDataByte, got)) {
    got = static_cast<std::size_t>(static_cast<const unsigned char*>(stop) - r.block);
    r.endOfData = true;
  }
  r.filled = got;
  return got > 0;
}

bool HaveByte(TextLineReader& r) { return r.pos < r.filled || Refill(r); }

// Called when a block is used up without a line end or a token in it. One
// that ends in a zero byte may end in a hole of a sparse file, which holds
// only zeros: no line end, no end-of-data byte, nothing but blanks. So the
// reader moves past the hole instead of reading it, and a file of terabytes
// that takes no disk is passed over at once.
void PassHole(TextLineReader& r) {
  if (r.endOfData || r.filled == 0 || r.block[r.filled - 1] != 0) return;
  const int code = OsSkipHole(r.file);
  if (code != 0) {
    r.error = code;
    r.endOfData = true;
  }
}

// The first byte from `from` to `to` that is not a blank, or `to`. The block
// holds no byte 26, so here a blank is simply a byte of 32 or less.
const unsigned char* SkipBlanks(const unsigned char* from, const unsigned char* to) {
#if defined(__SSE2__)
  const __m128i space = _mm_set1_epi8(32);
  // The largest of 64 bytes is at most 32 only when all of them are blanks,
  // so one test and one branch pass over 64 bytes at a time; the loop after
  // it finds the first byte of a step that holds one that is not.
  while (to - from >= 64) {
    const __m128i* p = reinterpret_cast<const __m128i*>(from);
    const __m128i top = _mm_max_epu8(_mm_max_epu8(_mm_loadu_si128(p), _mm_loadu_si128(p + 1)),
                                     _mm_max_epu8(_mm_loadu_si128(p + 2), _mm_loadu_si128(p + 3)));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(top, space), space)) != 0xFFFF) break;
    from += 64;
  }
  while (to - from >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    // max(v, 32) == 32 exactly where v <= 32 as an unsigned byte.
    const int blanks = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(v, space), space));
    if (blanks != 0xFFFF) return from + __builtin_ctz(static_cast<unsigned>(~blanks));
    from += 16;
  }
#endif
  while (from < to && IsBlank(*from)) ++from;
  return from;
}

int HexDigit(unsigned char b) {
  if (b >= '0' && b <= '9') return b - '0';
  if (b >= 'A' && b <= 'F') return b - 'A' + 10;
  if (b >= 'a' && b <= 'f') return b - 'a' + 10;
  return -1;
}

}  // namespace

void AttachTextLineReader(TextLineReader& r, FileHandle file, std::size_t blockSize) {
  r.file = file;
  r.blockSize = blockSize < 1 ? 1 : blockSize > kMaxBlockSize ? kMaxBlockSize : blockSize;
  r.pos = 0;
  r.filled = 0;
  r.endOfData = false;
  r.error = 0;
}

int OpenTextLineReader(TextLineReader& r, const char* name, std::size_t blockSize) {
  FileHandle file;
  const int open = OsOpenForReading(name, &file);
  AttachTextLineReader(r, file, blockSize);
  return open;
}

ShortText ReadText(TextLineReader& r, int maxLength) {
  ShortText text{};
  const std::size_t limit = maxLength < 0 ? 0 : maxLength > 255 ? 255 : static_cast<std::size_t>(maxLength);
  std::size_t n = 0;
  while (n < limit && HaveByte(r)) {
    std::size_t span = r.filled - r.pos;
    if (span > limit - n) span = limit - n;
    const unsigned char* from = r.block + r.pos;
    const void* cr = std::memchr(from, kCr, span);
    const std::size_t take = cr ? static_cast<std::size_t>(static_cast<const unsigned char*>(cr) - from) : span;
    std::memcpy(text.chars + n, from, take);
    n += take;
    r.pos += take;
    if (cr) break;
  }
  text.length = static_cast<std::uint8_t>(n);
  return text;
}

std::int32_t ReadNumber(TextLineReader& r) {
  for (;;) {
    if (!HaveByte(r)) return 0;
    const unsigned char* next = SkipBlanks(r.block + r.pos, r.block + r.filled);
    r.pos = static_cast<std::size_t>(next - r.block);
    if (r.pos < r.filled) break;
    PassHole(r);
  }
  unsigned char token[kMaxTokenLength];
  std::size_t length = 0;
  while (length < kMaxTokenLength && HaveByte(r) && IsTokenByte(r.block[r.pos])) {
    token[length++] = r.block[r.pos++];
  }
  std::int32_t value = 0;
  if (!ParseNumberToken(token, length, &value)) {
    r.error = kDosInvalidNumber;
    return 0;
  }
  return value;
}

void SkipLine(TextLineReader& r) {
  while (HaveByte(r)) {
    const unsigned char* from = r.block + r.pos;
    const void* cr = std::memchr(from, kCr, r.filled - r.pos);
    if (!cr) {
      r.pos = r.filled;
      PassHole(r);
      continue;
    }
    r.pos = static_cast<std::size_t>(static_cast<const unsigned char*>(cr) - r.block) + 1;
    if (HaveByte(r) && r.block[r.pos] == kLf) ++r.pos;
    return;
  }
}

int CloseTextLineReader(TextLineReader& r) {
  const int code = OsClose(r.file);
  r.file = FileHandle{};
  return code;
}

bool ParseNumberToken(const unsigned char* token, std::size_t length, std::int32_t* value) {
  *value = 0;
  std::size_t i = 0;
  bool negative = false;
  if (i < length && (token[i] == '+' || token[i] == '-')) {
    negative = token[i] == '-';
    ++i;
  }
  if (i < length && token[i] == '$') {
    ++i;
    if (i == length) return false;
    std::uint32_t bits = 0;
    for (; i < length; ++i) {
      const int digit = HexDigit(token[i]);
      if (digit < 0) return false;
      if ((bits >> 28) != 0) return false;  // a 1 bit would be shifted out
      bits = (bits << 4) | static_cast<std::uint32_t>(digit);
    }
    // The 32-bit pattern is the value; a minus negates it in two's complement.
    *value = static_cast<std::int32_t>(negative ? 0u - bits : bits);
    return true;
  }
  if (i == length) return false;
  std::uint64_t magnitude = 0;
  for (; i < length; ++i) {
    if (token[i] < '0' || token[i] > '9') return false;
    magnitude = magnitude * 10 + (token[i] - '0');
    if (magnitude > 2147483648u) return false;
  }
  if (negative) {
    *value = static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude));
    return true;
  }
  if (magnitude > 2147483647u) return false;
  *value = static_cast<std::int32_t>(magnitude);
  return true;
}

}  // namespace voskel
