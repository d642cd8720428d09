// Reads a text file item by item under the version-1 lexical rules: a line
// ends at CR (an LF right after it belongs to it), the data ends at the end of
// the file or at its first byte 26, and blanks are passed over before numbers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/file_ops.h"
#include "platform/system_limits.h"
#include "textin/short_text.h"

namespace voskel {

inline constexpr unsigned char kCr = 13;
inline constexpr unsigned char kLf = 10;
inline constexpr unsigned char kEndOfDataByte = 26;  // Ctrl-Z

// Every control byte, space included, except the end-of-data byte.
constexpr bool IsBlank(unsigned char b) { return b <= 32 && b != kEndOfDataByte; }
// A number token ends before the first byte that is not above 32.
constexpr bool IsTokenByte(unsigned char b) { return b > 32; }

// One read from the file asks for a block of this size at most.
inline constexpr std::size_t kMaxBlockSize = kReadBlockSize;
inline constexpr std::size_t kMaxTokenLength = 32;

// The open file, its current block and the sticky error of the last
// operation. It holds a whole block, too large for a small stack: give it
// static storage or the heap.
struct TextLineReader {
  FileHandle file;
  std::size_t blockSize = kMaxBlockSize;
  std::size_t pos = 0;     // next byte of the block not yet taken
  std::size_t filled = 0;  // bytes of the block read, cut short at a byte 26 once one is found
  bool endOfData = false;  // no data after `filled`: the end of the file or a byte 26
  // The line the position stands on, counted from 1 as the line ends are
  // passed (a hole holds none), for telling the user where a bad number is.
  std::uint32_t line = 1;
  int error = 0;           // the DOS code of the last failure, or 0
  // The token of the last number that did not parse, for the user to see.
  unsigned char badToken[kMaxTokenLength] = {};
  std::size_t badTokenLength = 0;
  std::uint32_t badTokenLine = 0;  // the line it stands on
  alignas(kReadBlockAlignment) unsigned char block[kMaxBlockSize];
};

// Opens `name` for reading only. Returns the DOS error code, or 0.
// `blockSize` (1 to kMaxBlockSize) is how much one read asks for; the tests
// use small ones to put block ends everywhere.
int OpenTextLineReader(TextLineReader& reader, const char* name, std::size_t blockSize = kMaxBlockSize);

// The same over `file`, already open for reading, which the reader now holds.
void AttachTextLineReader(TextLineReader& reader, FileHandle file, std::size_t blockSize = kMaxBlockSize);

// After each of the three operations `reader.error` is 0, or the code of the
// failure (106 for a number that does not parse, the system's for a read).

// The rest of the line, up to the next CR or the end of data, at most
// `maxLength` bytes; the position rests on that CR or on the first byte not taken.
ShortText ReadText(TextLineReader& reader, int maxLength);

// Passes over blanks (line ends too), then takes a token of at most 32 bytes
// above 32 and parses it as a decimal or "$" hexadecimal 32-bit number. At the
// end of data the value is 0 without error.
std::int32_t ReadNumber(TextLineReader& reader);

// Passes over everything up to and including the next CR and one LF right after it.
void SkipLine(TextLineReader& reader);

// Releases the file. Returns the DOS error code, or 0.
int CloseTextLineReader(TextLineReader& reader);

// Pure: parses a whole token. Returns false (and 0) where it is no number.
bool ParseNumberToken(const unsigned char* token, std::size_t length, std::int32_t* value);

}  // namespace voskel
