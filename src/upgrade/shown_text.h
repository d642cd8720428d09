// Names and texts from outside (a directory, a planted file, an argument)
// as they may be written to a terminal: every byte that a terminal could act
// on, and every byte that is no part of a well-formed UTF-8 character, is
// shown as \xHH, as GNU ls shows a name it cannot print.
#pragma once

#include <cstddef>
#include <string_view>

namespace voskel {

// Pure: puts as much of `text` as fits into `out` (at most `capacity` bytes,
// whole characters only), shown safely; returns the bytes put, and in
// `*taken` how many bytes of `text` they show. Shown as \xHH: bytes below
// 32 and 127; the C1 controls, raw (0x80 to 0x9F) and in UTF-8 (U+0080 to
// U+009F); bytes that do not form a well-formed UTF-8 character (overlong
// forms, surrogates and values past U+10FFFF included); and the characters
// that reorder or break a line or take no room: U+200B to U+200F, U+202A to
// U+202E, U+2066 to U+2069, U+2028, U+2029 and U+FEFF.
std::size_t ShowSafely(std::string_view text, char* out, std::size_t capacity, std::size_t* taken);

// Pure: `text` as a name to be shown, whole, into `out`: what ShowSafely
// escapes is escaped; where it holds a blank, a quote or another byte the
// shell acts on, or anything escaped, quoted as that shell takes it back.
// With `quote` '\'' a POSIX shell's ('a b', it'\''s, 'a'$'\x1b''b'); with
// '"' cmd's ("C:\My Games", "a\x1bb"), where a backslash is no special
// byte. Returns its length, 0 when it does not fit.
std::size_t ShowName(std::string_view text, char quote, char* out, std::size_t capacity);

// The same, quoted as this system's user quotes a name (UserConventions).
std::size_t ShowName(std::string_view text, char* out, std::size_t capacity);

// Writes the name `text`, as ShowName shows it, through `write`.
void WriteShownName(std::string_view text, void (*write)(std::string_view));

// Writes all of `text`, shown safely, through `write` (WritePlainOutput,
// WritePlainError), a piece at a time.
void WriteShown(std::string_view text, void (*write)(std::string_view));

}  // namespace voskel
