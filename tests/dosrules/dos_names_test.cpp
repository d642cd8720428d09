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

// One look at a directory fills both searches: every entry that is the name
// to DOS counts, the first of them is the spelling found, and an entry of
// another name, even one that only starts like it, counts for nothing.
TEST(DosNameSearches, CountEachEntryThatIsTheNameAndKeepTheFirst) {
  DosNameSearch searches[] = {{.name = "voskel.cfg", .found = DosNameOf("stale"), .count = 7},
                              {.name = "voskel2.cfg", .found = {}, .count = 0}};
  ClearDosNameSearches(searches, 2);
  EXPECT_EQ(searches[0].count, 0);
  EXPECT_EQ(searches[0].found.text, std::string());
  for (const char* entry : {".", "voskel.cfg.bak", "VOSKEL2.CFG", "voskel.cf", "Voskel.Cfg", "voskel2.cfg", "VOSKEL.CFG"}) {
    CountDosNameEntry(searches, 2, entry);
  }
  EXPECT_EQ(searches[0].count, 2);
  EXPECT_EQ(searches[0].found.text, std::string("Voskel.Cfg"));
  EXPECT_EQ(searches[1].count, 2);
  EXPECT_EQ(searches[1].found.text, std::string("VOSKEL2.CFG"));
}

}  // namespace
}  // namespace voskel
