// Drives the text line reader over arbitrary bytes and checks every result
// against a slow model of the same rules that reads the data from memory one
// byte at a time, the token parser against a parser written differently, and
// every way of the blank scan and of the line scan this processor runs
// against the model's rules.
//
// Input: byte 0 picks the block size, byte 1 the number of operations, then
// one byte per operation, then the file's contents.
//   block byte b: b < 0xC0 gives b % 64 + 1, anything else the default.
//   operation byte o: o % 4 == 0 ReadText(o / 4), 1 ReadNumber, 2 SkipLine,
//   3 ReadText(kOddLengths[o / 4 % 8]).
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "dosrules/dos_errors.h"
#include "textin/blank_scan.h"
#include "textin/line_scan.h"
#include "textin/text_line_reader.h"

namespace {

using voskel::kCr;
using voskel::kLf;

constexpr int kOddLengths[8] = {255, 254, 256, 1000, -1, 128, 32, 31};

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "check failed: %s\n", what);
  std::abort();
}

void Check(bool ok, const char* what) {
  if (!ok) Fail(what);
}

int DigitValue(char c, bool hex) {
  if (c >= '0' && c <= '9') return c - '0';
  if (!hex) return -1;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The token rules stated once more: sign, base, digits; leading zeros are
// dropped first, after which the number of digits alone decides most of the
// range, and 64-bit arithmetic decides the rest.
bool ReferenceParse(std::string_view t, std::int32_t* value) {
  *value = 0;
  bool negative = false;
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
    negative = t[0] == '-';
    t.remove_prefix(1);
  }
  const bool hex = !t.empty() && t[0] == '$';
  if (hex) t.remove_prefix(1);
  if (t.empty()) return false;
  for (const char c : t) {
    if (DigitValue(c, hex) < 0) return false;
  }
  const std::size_t first = t.find_first_not_of('0');
  t = first == std::string_view::npos ? std::string_view() : t.substr(first);
  if (t.size() > (hex ? 8u : 10u)) return false;
  std::int64_t m = 0;
  for (const char c : t) m = m * (hex ? 16 : 10) + DigitValue(c, hex);
  if (hex) {
    const std::uint64_t pattern = static_cast<std::uint64_t>(negative ? -m : m) & 0xFFFFFFFFu;
    *value = static_cast<std::int32_t>(static_cast<std::uint32_t>(pattern));
    return true;
  }
  const std::int64_t v = negative ? -m : m;
  if (v < INT32_MIN || v > INT32_MAX) return false;
  *value = static_cast<std::int32_t>(v);
  return true;
}

void CheckParser(std::string_view token) {
  std::int32_t got = 1;
  std::int32_t want = 2;
  const bool gotValid = voskel::ParseNumberToken(reinterpret_cast<const unsigned char*>(token.data()), token.size(), &got);
  const bool wantValid = ReferenceParse(token, &want);
  Check(gotValid == wantValid, "ParseNumberToken accepts what the reference parser accepts");
  Check(got == want, "ParseNumberToken gives the reference parser's value");
}

// The reader's rules over the data before the first byte 26, from memory.
struct Model {
  std::string_view data;
  std::size_t pos = 0;

  std::string ReadText(int maxLength) {
    const std::size_t limit = maxLength < 0 ? 0 : maxLength > 255 ? 255 : static_cast<std::size_t>(maxLength);
    std::string text;
    while (text.size() < limit && pos < data.size() && data[pos] != '\r') text += data[pos++];
    return text;
  }

  std::int32_t ReadNumber(int* error) {
    *error = 0;
    while (pos < data.size() && static_cast<unsigned char>(data[pos]) <= 32) ++pos;
    std::string token;
    while (token.size() < 32 && pos < data.size() && static_cast<unsigned char>(data[pos]) > 32) token += data[pos++];
    if (token.empty()) return 0;
    std::int32_t value = 0;
    if (!ReferenceParse(token, &value)) *error = voskel::kDosInvalidNumber;
    return value;
  }

  void SkipLine() {
    while (pos < data.size()) {
      if (data[pos++] == '\r') {
        if (pos < data.size() && data[pos] == '\n') ++pos;
        return;
      }
    }
  }
};

// Each way of the blank scan from the first bytes of the file, to its end and
// to a point part way, so that every alignment and every range end is tried;
// a stop must be the first byte that is not 32 or less, or a byte 26, and the
// CRs before it counted.
void CheckBlankScans(std::string_view file) {
  voskel::BlankScanWay ways[voskel::kMaxBlankScanWays];
  const int count = voskel::BlankScanWays(ways);
  const auto* bytes = reinterpret_cast<const unsigned char*>(file.data());
  for (std::size_t from = 0; from < file.size() && from < 64; ++from) {
    for (const std::size_t to : {file.size(), from + (file.size() - from) / 2}) {
      std::size_t want = from;
      std::size_t crs = 0;
      for (; want < to && bytes[want] <= 32 && bytes[want] != 26; ++want) crs += bytes[want] == 13;
      for (int w = 0; w < count; ++w) {
        std::size_t lineEnds = 0;
        Check(ways[w].scan(bytes + from, bytes + to, &lineEnds) == bytes + want,
              "every blank scan stops where the rule does");
        Check(lineEnds == crs, "every blank scan counts the CRs it passes");
      }
    }
  }
}

// Each way of the line scan over the same ranges: a stop must be the first
// CR or byte 26.
void CheckLineScans(std::string_view file) {
  voskel::LineScanWay ways[voskel::kMaxLineScanWays];
  const int count = voskel::LineScanWays(ways);
  const auto* bytes = reinterpret_cast<const unsigned char*>(file.data());
  for (std::size_t from = 0; from < file.size() && from < 64; ++from) {
    for (const std::size_t to : {file.size(), from + (file.size() - from) / 2}) {
      std::size_t want = from;
      while (want < to && bytes[want] != 13 && bytes[want] != 26) ++want;
      for (int w = 0; w < count; ++w) {
        Check(ways[w].scan(bytes + from, bytes + to) == bytes + want, "every line scan stops where the rule does");
      }
    }
  }
}

voskel::TextLineReader reader;  // one block is too large for the stack

std::string TextOf(const voskel::ShortText& t) { return std::string(reinterpret_cast<const char*>(t.chars), t.length); }

// One operation on both; false once the reader has reported an error, after
// which a caller stops using it.
bool Step(unsigned char op, Model& model) {
  const int kind = op % 4;
  if (kind == 1) {
    const std::int32_t value = voskel::ReadNumber(reader);
    int error = 0;
    const std::int32_t want = model.ReadNumber(&error);
    Check(reader.error == error, "ReadNumber reports the model's error");
    Check(reader.error == 0 || value == 0, "ReadNumber gives a value only with no error");
    Check(value == want, "ReadNumber gives the model's value");
    return reader.error == 0;
  }
  if (kind == 2) {
    voskel::SkipLine(reader);
    model.SkipLine();
    Check(reader.error == 0, "SkipLine raises no error");
    return true;
  }
  const int maxLength = kind == 0 ? op / 4 : kOddLengths[op / 4 % 8];
  const std::string text = TextOf(voskel::ReadText(reader, maxLength));
  Check(reader.error == 0, "ReadText raises no error");
  Check(text.size() <= static_cast<std::size_t>(maxLength < 0 ? 0 : maxLength), "no text longer than asked");
  Check(text.find('\r') == std::string::npos, "no CR in a text");
  Check(text.find('\x1a') == std::string::npos, "no byte 26 in a text");
  Check(text == model.ReadText(maxLength), "ReadText gives the model's text");
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t blockSize = bytes[0] < 0xC0 ? bytes[0] % 64 + 1 : voskel::kMaxBlockSize;
  std::size_t opCount = bytes[1];
  if (opCount > size - 2) opCount = size - 2;
  const unsigned char* ops = bytes + 2;
  const std::string_view file(reinterpret_cast<const char*>(bytes + 2 + opCount), size - 2 - opCount);

  // Every run of token bytes as a token of any length, and the whole file.
  CheckParser(file);
  for (std::size_t i = 0; i < file.size();) {
    std::size_t j = i;
    while (j < file.size() && static_cast<unsigned char>(file[j]) > 32) ++j;
    if (j > i) CheckParser(file.substr(i, j - i));
    i = j + 1;
  }

  CheckBlankScans(file);
  CheckLineScans(file);

  // The model never sees anything from the first byte 26 on, so a reader
  // that read past one would differ from it.
  Model model{file.substr(0, file.find('\x1a'))};

  const int memory = memfd_create("reader-input", MFD_CLOEXEC);
  Check(memory >= 0, "memfd_create");
  Check(write(memory, file.data(), file.size()) == static_cast<ssize_t>(file.size()), "write the input");
  char name[64];
  std::snprintf(name, sizeof name, "/proc/self/fd/%d", memory);
  Check(voskel::OpenTextLineReader(reader, name, blockSize) == 0, "open the input");

  bool going = true;
  for (std::size_t i = 0; i < opCount && going; ++i) going = Step(ops[i], model);
  // Then the rest of the data line by line, so the two positions are compared
  // to the end.
  while (going && model.pos < model.data.size()) {
    going = Step(3, model) && Step(2, model);
  }
  if (going) {
    Check(voskel::ReadText(reader, 255).length == 0, "no text after the end of the data");
    Check(voskel::ReadNumber(reader) == 0 && reader.error == 0, "no number after the end of the data");
  }

  Check(voskel::CloseTextLineReader(reader) == 0, "close the reader");
  close(memory);
  return 0;
}
