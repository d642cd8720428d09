// What may reach a terminal of a name from outside: printable ASCII and
// well-formed UTF-8 past the C1 controls as they are, all else as \xHH.
#include "upgrade/shown_text.h"

#include <gtest/gtest.h>

#include <string>

namespace voskel {
namespace {

std::string Shown(std::string_view text, std::size_t capacity = 256) {
  std::string out;
  char buffer[256];
  while (!text.empty()) {
    std::size_t taken = 0;
    const std::size_t put = ShowSafely(text, buffer, capacity, &taken);
    if (taken == 0) return out + "<stuck>";
    out.append(buffer, put);
    text.remove_prefix(taken);
  }
  return out;
}

TEST(ShownText, EscapesWhatATerminalActsOnAndWhatIsNoUtf8) {
  struct Case {
    std::string_view text;
    const char* shown;
  } const cases[] = {
      {"/home/alice/voskel 2", "/home/alice/voskel 2"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
      {"\x1b[2J\x07\x7f\t\n", "\\x1b[2J\\x07\\x7f\\x09\\x0a"},
      {std::string_view("a\0b", 3), "a\\x00b"},
      // C1 controls: raw (CSI, OSC) and as UTF-8 (U+009B, U+0080, U+009F).
      {"\x9b" "2J\x9d" "0;t", "\\x9b2J\\x9d0;t"},
      {"\xc2\x9b" "2J \xc2\x80\xc2\x9f \xc2\xa0", "\\xc2\\x9b2J \\xc2\\x80\\xc2\\x9f \xc2\xa0"},
      // Not UTF-8: a lone continuation, a cut sequence, overlong forms, a
      // surrogate, past U+10FFFF, bytes that never start one.
      {"\x80x", "\\x80x"},
      {"\xe2\x82", "\\xe2\\x82"},
      {"\xc0\xaf \xe0\x80\xaf", "\\xc0\\xaf \\xe0\\x80\\xaf"},
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},
      {"\xf4\x90\x80\x80 \xff\xfe", "\\xf4\\x90\\x80\\x80 \\xff\\xfe"},
      {"\\x41", "\\x41"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Shown(c.text), c.shown) << c.shown;
  }
}

TEST(ShownText, PutsOnlyWholeCharactersAndEscapes) {
  // Room for three bytes: the euro sign fits, the escape does not, and
  // nothing is cut in two.
  char out[3];
  std::size_t taken = 0;
  EXPECT_EQ(ShowSafely("\xe2\x82\xac\x1b", out, sizeof out, &taken), 3u);
  EXPECT_EQ(taken, 3u);
  EXPECT_EQ(ShowSafely("\x1b", out, sizeof out, &taken), 0u);
  EXPECT_EQ(taken, 0u);
  EXPECT_EQ(Shown("\xf0\x9f\x98\x80\x1b\xe2\x82\xac", 4), "\xf0\x9f\x98\x80\\x1b\xe2\x82\xac");
}

std::string Name(std::string_view text, std::size_t capacity = 256, char quote = '\'') {
  char buffer[256];
  return std::string(buffer, ShowName(text, quote, buffer, capacity));
}

TEST(ShownText, ANameIsQuotedAsAShellTakesItBack) {
  struct Case {
    std::string_view text;
    const char* shown;
  } const cases[] = {
      {"/home/alice/voskel2", "/home/alice/voskel2"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      // A blank, a colon and a blank, parentheses: quoted whole, so no part
      // of a name reads as the words after it.
      {"/srv/x: upgraded", "'/srv/x: upgraded'"},
      {"x (links led to ~alice/v1)", "'x (links led to ~alice/v1)'"},
      {"it's", "'it'\\''s'"},
      {"'", "\\'"},
      {"a\x1b" "[2Jb", "'a'$'\\x1b''[2Jb'"},
      {"\n", "$'\\x0a'"},
      // Characters that reorder or break a line, and the zero-width ones.
      {"a\xe2\x80\xae" "b", "'a'$'\\xe2'$'\\x80'$'\\xae''b'"},
      {"\xe2\x80\xa8", "$'\\xe2'$'\\x80'$'\\xa8'"},
      {"\xe2\x80\x8b", "$'\\xe2'$'\\x80'$'\\x8b'"},
      {"\xef\xbb\xbf" "x", "$'\\xef'$'\\xbb'$'\\xbf''x'"},
      {"\xe2\x81\xa6", "$'\\xe2'$'\\x81'$'\\xa6'"},
      // Just past the ranges: shown as they are.
      {"\xe2\x80\x90", "\xe2\x80\x90"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Name(c.text), c.shown) << c.shown;
  }
  // A name that does not fit is not cut: nothing is put.
  EXPECT_EQ(Name("a b", 4), "");
  EXPECT_EQ(Name("a b", 5), "'a b'");
}

TEST(ShownText, ANameIsQuotedAsCmdTakesItBackWhereNamesAreDoubleQuoted) {
  struct Case {
    std::string_view text;
    const char* shown;
  } const cases[] = {
      // A backslash separates a path's names there: no quotes for it.
      {"C:\\GAMES\\VOSKEL", "C:\\GAMES\\VOSKEL"},
      {"C:\\My Games\\VOSKEL", "\"C:\\My Games\\VOSKEL\""},
      {"Z:\\x: upgraded", "\"Z:\\x: upgraded\""},
      {"a&b", "\"a&b\""},
      {"50%", "\"50%\""},
      // What may not be shown, and a double quote, are escaped inside.
      {"a\x1b" "b", "\"a\\x1bb\""},
      {"a\"b", "\"a\\x22b\""},
      {"a\xe2\x80\xae" "b", "\"a\\xe2\\x80\\xaeb\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Name(c.text, 256, '"'), c.shown) << c.shown;
  }
  EXPECT_EQ(Name("a b", 4, '"'), "");
  EXPECT_EQ(Name("a b", 5, '"'), "\"a b\"");
}

}  // namespace
}  // namespace voskel
