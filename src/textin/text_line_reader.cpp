// The text line reader. It holds one block of the file in memory and scans
// it for line ends, blanks and the end-of-data byte, so the work grows with
// the bytes passed over and the memory not at all.
#include "textin/text_line_reader.h"

#include <cstring>

#include "dosrules/dos_errors.h"
#include "platform/file_ops.h"
#include "textin/blank_scan.h"

namespace voskel {

namespace {

// Brings in the next block once the current one is used up. False when there
// is no more data: the end of the file, a byte 26 before it, or a failed read
// (whose code is kept in `error`; no read is tried after it). The new block is
// not yet searched for a byte 26: the blank scan finds one on its way, and
// the other passes ask for the search first (HaveCheckedByte).
bool Refill(TextLineReader& r) {
  if (r.endOfData) return false;
  std::size_t got = 0;
  const int code = OsRead(r.file, r.block, r.blockSize, &got);
  r.pos = 0;
  r.filled = 0;
  r.checked = 0;
  if (code != 0) {
    r.error = code;
    r.endOfData = true;
    return false;
  }
  if (got == 0) {
    r.endOfData = true;
    return false;
  }
  r.filled = got;
  return true;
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

// Counts the line ends among bytes passed over.
void CountLines(TextLineReader& r, const unsigned char* from, const unsigned char* to) {
  while (const void* cr = std::memchr(from, kCr, static_cast<std::size_t>(to - from))) {
    if (r.line != 0xFFFFFFFFu) ++r.line;
    from = static_cast<const unsigned char*>(cr) + 1;
  }
}

// Nothing from a byte 26 on is data, so the block simply ends before it.
void EndDataAt(TextLineReader& r, std::size_t at) {
  r.filled = at;
  r.checked = at;
  r.endOfData = true;
}

// A byte to take, with the rest of the block searched for a byte 26 first.
// Only the blank scan, a number's token and the LF after a CR take bytes
// without it: none of them takes a byte 26.
bool HaveCheckedByte(TextLineReader& r) {
  while (HaveByte(r)) {
    if (r.checked < r.filled) {
      const std::size_t from = r.checked > r.pos ? r.checked : r.pos;
      if (const void* stop = std::memchr(r.block + from, kEndOfDataByte, r.filled - from)) {
        EndDataAt(r, static_cast<std::size_t>(static_cast<const unsigned char*>(stop) - r.block));
      } else {
        r.checked = r.filled;
      }
    }
    if (r.pos < r.filled) return true;
  }
  return false;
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
  r.checked = 0;
  r.endOfData = false;
  r.error = 0;
  r.line = 1;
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
  while (n < limit && HaveCheckedByte(r)) {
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
    const unsigned char* next = SkipBlanksToData(r.block + r.pos, r.block + r.filled);
    const std::size_t at = static_cast<std::size_t>(next - r.block);
    if (at < r.filled && *next == kEndOfDataByte) EndDataAt(r, at);
    CountLines(r, r.block + r.pos, next);
    r.pos = at;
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
    std::memcpy(r.badToken, token, length);
    r.badTokenLength = length;
    r.badTokenLine = r.line;
    return 0;
  }
  return value;
}

void SkipLine(TextLineReader& r) {
  while (HaveCheckedByte(r)) {
    const unsigned char* from = r.block + r.pos;
    const void* cr = std::memchr(from, kCr, r.filled - r.pos);
    if (!cr) {
      r.pos = r.filled;
      PassHole(r);
      continue;
    }
    r.pos = static_cast<std::size_t>(static_cast<const unsigned char*>(cr) - r.block) + 1;
    if (r.line != 0xFFFFFFFFu) ++r.line;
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
