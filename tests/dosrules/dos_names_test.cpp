// The spellings of a name that DOS takes for the same name. A directory is
// searched by looking up each of them, so they must be all of them: as many
// as two to the number of letters, all different, all the same name to DOS.
#include "dosrules/dos_names.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace voskel {
namespace {

TEST(DosSpellings, AreEveryNameThatMatchesAndNoOther) {
  struct Case {
    const char* name;
    unsigned count;
  };
  // Only A to Z have two cases: digits, dots and bytes of other code pages
  // stay as they are.
  const Case cases[] = {{"voskel.cfg", 512}, {"voskel2.cfg", 512}, {"VoSkEl.CfG", 512}, {"", 1},
                        {"1.2", 1},          {"caf\xe9.c", 16},    {"a[z]@`{", 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(DosSpellingCount(c.name), c.count);
    std::set<std::string> seen;
    for (unsigned k = 0; k < c.count; ++k) {
      const DosName spelling = DosSpelling(c.name, k);
      EXPECT_EQ(std::strlen(spelling.text), std::strlen(c.name));
      EXPECT_TRUE(SameDosName(spelling.text, c.name)) << spelling.text;
      seen.insert(spelling.text);
    }
    // As many different names as there are names of this length that match.
    EXPECT_EQ(seen.size(), c.count);
  }
  EXPECT_EQ(DosSpelling("voskel.cfg", 0).text, std::string("voskel.cfg"));
  EXPECT_EQ(DosSpelling("voskel2.cfg", 511).text, std::string("VOSKEL2.CFG"));
  EXPECT_EQ(DosSpelling("voskel2.cfg", 1 | 1 << 6).text, std::string("Voskel2.Cfg"));
}

}  // namespace
}  // namespace voskel
