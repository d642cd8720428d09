// The one rule for showing outside text: printable ASCII and well-formed
// UTF-8 characters past the C1 controls as they are, but for the invisible
// ones that reorder or break a line; every other byte as \xHH. A name is
// shown as the system's shell would take it back: quoted where it holds a
// blank or a byte that shell acts on; a POSIX shell's name has its escapes
// as $'\xHH' outside the quotes.
#include "upgrade/shown_text.h"

#include <cstdint>

#include "platform/user_conventions.h"

namespace voskel {

namespace {

constexpr char kDigits[] = "0123456789abcdef";

// The zero-width and bidirectional format characters and the line and
// paragraph separators, which would make a name read as other text.
bool Invisible(std::uint32_t value) {
  return (value >= 0x200B && value <= 0x200F) || (value >= 0x202A && value <= 0x202E) ||
         (value >= 0x2066 && value <= 0x2069) || value == 0x2028 || value == 0x2029 || value == 0xFEFF;
}

// The length of the character at the start of `text` when it may be shown
// as it is, 0 when its first byte is to be escaped.
std::size_t PrintableLength(std::string_view text) {
  const auto b = static_cast<unsigned char>(text[0]);
  if (b >= 32 && b < 127) return 1;
  // The length that the first byte announces (C0, C1 and F5 on start none).
  const std::size_t n = b > 0xF4 ? 0 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
  if (n == 0 || text.size() < n) return 0;
  std::uint32_t value = b & (0x7Fu >> n);
  for (std::size_t i = 1; i < n; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if ((c & 0xC0) != 0x80) return 0;
    value = (value << 6) | (c & 0x3Fu);
  }
  // The least value of each length: below it a form is overlong, and of two
  // bytes U+0080 to U+009F are the C1 controls. Surrogates are no characters.
  static constexpr std::uint32_t kLeast[] = {0, 0, 0xA0, 0x800, 0x10000};
  if (value < kLeast[n] || value > 0x10FFFF || (value >> 11) == 0x1B) return 0;
  if (Invisible(value)) return 0;
  return n;
}

// Whether `c` (printable ASCII) makes the shell split or expand a word: a
// POSIX shell's, or, where names are quoted in double quotes, cmd's, to
// which a backslash is the path's separator.
bool ShellSpecial(char c, char quote) {
  const char* special = quote == '"' ? " \t\"%!&()*,;<=>?^|" : " \t!\"#$&'()*;<>?[\\]^`{|}~";
  for (const char* p = special; *p != '\0'; ++p) {
    if (*p == c) return true;
  }
  return false;
}

// Appends to `out` while it has room; false once it has none.
struct Put {
  char* out;
  std::size_t capacity;
  std::size_t length = 0;
  bool Bytes(std::string_view text) {
    if (capacity - length < text.size()) return false;
    for (const char c : text) out[length++] = c;
    return true;
  }
};

// cmd takes a name back from double quotes whole. No name of Windows or
// DOS holds a double quote; one that came from elsewhere is escaped as
// \xHH, as every byte is that may not be shown.
std::size_t ShowNameInDoubleQuotes(std::string_view text, char* out, std::size_t capacity) {
  Put put{out, capacity};
  if (!put.Bytes("\"")) return 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t n = PrintableLength(std::string_view(text.data() + at, text.size() - at));
    if (n == 0 || text[at] == '"') {
      const auto b = static_cast<unsigned char>(text[at]);
      const char escape[] = {'\\', 'x', kDigits[b >> 4], kDigits[b & 0xF]};
      if (!put.Bytes(std::string_view(escape, sizeof escape))) return 0;
      at += 1;
    } else {
      if (!put.Bytes(std::string_view(text.data() + at, n))) return 0;
      at += n;
    }
  }
  return put.Bytes("\"") ? put.length : 0;
}

}  // namespace

std::size_t ShowName(std::string_view text, char quoteMark, char* out, std::size_t capacity) {
  bool quote = false;
  for (std::size_t at = 0; at < text.size() && !quote;) {
    const std::size_t n = PrintableLength(std::string_view(text.data() + at, text.size() - at));
    quote = n == 0 || (n == 1 && ShellSpecial(text[at], quoteMark));
    at += n == 0 ? 1 : n;
  }
  Put put{out, capacity};
  if (!quote) return put.Bytes(text) ? put.length : 0;
  if (quoteMark == '"') return ShowNameInDoubleQuotes(text, out, capacity);
  bool open = false;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t n = PrintableLength(std::string_view(text.data() + at, text.size() - at));
    bool ok = true;
    if (n == 0 || text[at] == '\'') {
      if (open) ok = put.Bytes("'");
      open = false;
      if (n == 0) {
        const auto b = static_cast<unsigned char>(text[at]);
        const char escape[] = {'$', '\'', '\\', 'x', kDigits[b >> 4], kDigits[b & 0xF], '\''};
        ok = ok && put.Bytes(std::string_view(escape, sizeof escape));
      } else {
        ok = ok && put.Bytes("\\'");
      }
      at += 1;
    } else {
      if (!open) ok = put.Bytes("'");
      open = true;
      ok = ok && put.Bytes(std::string_view(text.data() + at, n));
      at += n;
    }
    if (!ok) return 0;
  }
  if (open && !put.Bytes("'")) return 0;
  return put.length;
}

std::size_t ShowName(std::string_view text, char* out, std::size_t capacity) {
  return ShowName(text, OsUserConventions().quote, out, capacity);
}

void WriteShownName(std::string_view text, void (*write)(std::string_view)) {
  // A name of any length the system allows, each byte escaped, fits.
  static char shown[8 * 4096 + 64];
  const std::size_t length = ShowName(text, shown, sizeof shown);
  if (length > 0 || text.empty()) {
    write(std::string_view(shown, length));
  } else {
    WriteShown(text, write);
  }
}

std::size_t ShowSafely(std::string_view text, char* out, std::size_t capacity, std::size_t* taken) {
  std::size_t put = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    // Not substr(at), whose throw would link the C++ runtime's exceptions.
    const std::size_t n = PrintableLength(std::string_view(text.data() + at, text.size() - at));
    if (n == 0) {
      if (capacity - put < 4) break;
      const auto b = static_cast<unsigned char>(text[at]);
      out[put++] = '\\';
      out[put++] = 'x';
      out[put++] = kDigits[b >> 4];
      out[put++] = kDigits[b & 0xF];
      ++at;
      continue;
    }
    if (capacity - put < n) break;
    for (std::size_t i = 0; i < n; ++i) out[put++] = text[at++];
  }
  *taken = at;
  return put;
}

void WriteShown(std::string_view text, void (*write)(std::string_view)) {
  char shown[128];
  while (!text.empty()) {
    std::size_t taken = 0;
    const std::size_t put = ShowSafely(text, shown, sizeof shown, &taken);
    write(std::string_view(shown, put));
    text.remove_prefix(taken);
  }
}

}  // namespace voskel
