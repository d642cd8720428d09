// The text line reader. It holds one block of the file in memory and scans
// it for line ends, blanks and the end-of-data byte, so the work grows with
// the bytes passed over and the memory not at all.
#include "textin/text_line_reader.h"

#include <cstring>

#include "dosrules/dos_errors.h"
#include "platform/file_ops.h"
#include "textin/blank_scan.h"
#include "textin/line_scan.h"

namespace voskel {

namespace {

// Brings in the next block once the current one is used up. False when there
// is no more data: the end of the file, a byte 26 before it, or a failed read
// (whose code is kept in `error`; no read is tried after it). The new block is
// not searched for a byte 26: each scan stops at one on its way.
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

// Counts line ends passed over; the count stays at its largest value.
void AddLines(TextLineReader& r, std::size_t lineEnds) {
  r.line = lineEnds >= 0xFFFFFFFFu - r.line ? 0xFFFFFFFFu : r.line + static_cast<std::uint32_t>(lineEnds);
}

// Nothing from a byte 26 on is data, so the block simply ends before it.
void EndDataAt(TextLineReader& r, std::size_t at) {
  r.filled = at;
  r.endOfData = true;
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
  while (n < limit && HaveByte(r)) {
    std::size_t span = r.filled - r.pos;
    if (span > limit - n) span = limit - n;
    const unsigned char* from = r.block + r.pos;
    const unsigned char* stop = FindLineEnd(from, from + span);
    const std::size_t take = static_cast<std::size_t>(stop - from);
    std::memcpy(text.chars + n, from, take);
    n += take;
    r.pos += take;
    if (take < span) {
      if (*stop == kEndOfDataByte) EndDataAt(r, r.pos);
      break;
    }
  }
  text.length = static_cast<std::uint8_t>(n);
  return text;
}

std::int32_t ReadNumber(TextLineReader& r) {
  for (;;) {
    if (!HaveByte(r)) return 0;
    std::size_t lineEnds = 0;
    const unsigned char* next = SkipBlanksToData(r.block + r.pos, r.block + r.filled, &lineEnds);
    const std::size_t at = static_cast<std::size_t>(next - r.block);
    if (at < r.filled && *next == kEndOfDataByte) EndDataAt(r, at);
    AddLines(r, lineEnds);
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
  while (HaveByte(r)) {
    const unsigned char* stop = FindLineEnd(r.block + r.pos, r.block + r.filled);
    r.pos = static_cast<std::size_t>(stop - r.block);
    if (r.pos == r.filled) {
      PassHole(r);
      continue;
    }
    if (*stop == kEndOfDataByte) {
      EndDataAt(r, r.pos);
      return;
    }
    ++r.pos;
    AddLines(r, 1);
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
