// The stop's line in words: the right file, the right line, the remedy in
// each system's own commands, and nothing a terminal would act on.
#include "upgrade/stop_words.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

#include "conventions_for_tests.h"
#include "upgrade/stop_sites.h"

namespace voskel {
namespace {

using conventions_for_tests::kLinux;
using conventions_for_tests::kWindows;

// Builds the string from the returned length, not from a terminator, so a byte too many or too few
// shows up in a comparison with the whole line.
std::string Words(const StopContext& context, int code, StopSite site, const UserConventions& conventions) {
  char out[kStopWordsCapacity];
  const std::size_t n = FormatStopWords(context, code, site, conventions, out);
  return std::string(out, n);
}

// Copies the token as bytes with a length and without its terminating 0, so the formatter has to
// go by badTokenLength. The token must fit in badToken; nothing here checks it.
StopContext WithToken(const char* token) {
  StopContext context;
  context.badTokenLength = std::strlen(token);
  std::memcpy(context.badToken, token, context.badTokenLength);
  return context;
}

// Each case compares the whole line, since its parts come from different places: the site picks
// the file and the failure, the code can change the cause and the remedy, and the conventions give
// the program's name, the command and the line end. Code 5 at kDirectoryWritable asks for the
// right to write, while code 150 at the same site speaks of a read-only or write-protected disk.
TEST(StopWords, NameTheFileWhatFailedAndWhatToDo) {
  StopContext plain;
  // Names in the spelling given here must come out in that spelling, in the sentence and in the
  // command alike, even under the Linux conventions.
  StopContext upper;
  upper.oldName = "VOSKEL.CFG";
  upper.newName = "VOSKEL2.CFG";
  StopContext named;
  named.directory = "/home/alice/voskel";
  // A blank in the path: the sentence shows the path bare, but the command to be typed has it in
  // the quotes of the conventions, or the shell would take it for two words.
  StopContext spaced;
  spaced.directory = "/home/alice/my voskel";
  StopContext windowsNamed = upper;
  windowsNamed.directory = "C:\\VOSKEL\\";
  StopContext checked;
  // In a dry run nothing has stopped yet, so the line says that the upgrade would stop, then goes
  // on with the usual words.
  checked.check = true;
  // The cases hold pointers, so the contexts above must stay alive until the loop is done. Where
  // makeDirWritable is null, as in kWindows, the remedy stands without a command in parentheses;
  // kLinux gives "(chmod u+w .)" for the current directory.
  struct Case {
    const StopContext* context;
    int code;
    StopSite site;
    const UserConventions* conventions;
    const char* line;
  } const cases[] = {
      {&plain, 5, sites::kNewConfigReadOnly, &kLinux,
       "voskel-upgrade: voskel2.cfg is read-only; make it writable (chmod u+w voskel2.cfg), then run again\n"},
      {&upper, 5, sites::kNewConfigReadOnly, &kWindows,
       "voskel-upgrade: VOSKEL2.CFG is read-only; make it writable (attrib -r VOSKEL2.CFG), then run again\r\n"},
      {&named, 5, sites::kOldConfigReadOnly, &kLinux,
       "voskel-upgrade: /home/alice/voskel/voskel.cfg is read-only, and the upgrade would remove it after writing "
       "voskel2.cfg, so it did not start; "
       "make it writable (chmod u+w /home/alice/voskel/voskel.cfg), then run again\n"},
      {&spaced, 5, sites::kNewConfigReadOnly, &kLinux,
       "voskel-upgrade: /home/alice/my voskel/voskel2.cfg is read-only; make it writable (chmod u+w "
       "'/home/alice/my voskel/voskel2.cfg'), then run again\n"},
      {&windowsNamed, 5, sites::kNewConfigReadOnly, &kWindows,
       "voskel-upgrade: C:\\VOSKEL\\VOSKEL2.CFG is read-only; make it writable (attrib -r C:\\VOSKEL\\VOSKEL2.CFG), "
       "then run again\r\n"},
      {&plain, 5, sites::kDirectoryWritable, &kLinux,
       "voskel-upgrade: the current directory takes no new files from this user; get the right to write in it "
       "(chmod u+w .), then run again\n"},
      {&plain, 150, sites::kDirectoryWritable, &kLinux,
       "voskel-upgrade: the current directory takes no new files from this user: the disk is read-only or "
       "write-protected; make the disk writable, then run again\n"},
      {&upper, 5, sites::kDirectoryWritable, &kWindows,
       "voskel-upgrade: the current folder takes no new files from this user; get the right to write in it, "
       "then run again\r\n"},
      {&plain, 101, sites::kTempWrite, &kLinux,
       "voskel-upgrade: voskel2.cfg.tmp could not be written: the disk is full; free some space on the disk, then "
       "run again\n"},
      {&named, 162, sites::kRenameFlushDir, &kLinux,
       "voskel-upgrade: the directory /home/alice/voskel could not be flushed to the disk after the rename: the "
       "disk reported an error; check the disk, or copy the directory to a sound one, then run again\n"},
      {&named, 3, sites::kNamedDirectory, &kLinux,
       "voskel-upgrade: the directory /home/alice/voskel could not be entered: there is no directory of that name; "
       "check the name of the directory, then run again\n"},
      {&upper, 162, sites::OldConfigItem(40), &kLinux,
       "voskel-upgrade: VOSKEL.CFG line 40 could not be read: the disk reported an error; check the disk, or copy "
       "the directory to a sound one, then run again\n"},
      {&checked, 5, sites::kOldConfigTwice, &kLinux,
       "voskel-upgrade: the upgrade would stop: voskel.cfg is there under two spellings of its name; keep the one "
       "with your settings, move the other away, then run again\n"},
      {&plain, 7, sites::kExistsTest, &kLinux,
       "voskel-upgrade: voskel.cfg could not be opened: the system reported an error; check the disk, then run "
       "again\n"},
      // DOS shows every name in capitals, as its DIR does.
      {&plain, 5, sites::kOldConfigReadOnly, &conventions_for_tests::kDos,
       "VOSKELUP: VOSKEL.CFG is read-only, and the upgrade would remove it after writing VOSKEL2.CFG, so it did "
       "not start; make it writable (ATTRIB -R VOSKEL.CFG), then run again\n"},
      {&plain, 5, sites::kNewConfigReadOnly, &conventions_for_tests::kDos,
       "VOSKELUP: VOSKEL2.CFG is read-only; make it writable (ATTRIB -R VOSKEL2.CFG), then run again\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(Words(*c.context, c.code, c.site, *c.conventions), c.line);
  }
}

// Code 106 at an item of the old file quotes the token. Inside those quotes a double quote and a
// backslash get a backslash before them and a control byte becomes \xHH, so the reader can tell
// where the token ends.
TEST(StopWords, ABadNumberIsShownWithItsLine) {
  const struct {
    const char* token;
    int line;
    const char* shown;
  } cases[] = {
      {"12a", 16, "voskel-upgrade: voskel.cfg line 16: \"12a\" is not a number; correct line 16, then run again\n"},
      {"$FFFFFFFFF", 3,
       "voskel-upgrade: voskel.cfg line 3: \"$FFFFFFFFF\" is not a number; correct line 3, then run again\n"},
      // A planted file must not reach the terminal with its escapes.
      {"\x1b[2J\"x\\", 63,
       "voskel-upgrade: voskel.cfg line 63: \"\\x1b[2J\\\"x\\\\\" is not a number; correct line 63, then run "
       "again\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.token);
    EXPECT_EQ(Words(WithToken(c.token), 106, sites::OldConfigItem(c.line), kLinux), c.shown);
  }
  // Where blank lines moved the item down the file, the line it stands on.
  StopContext moved = WithToken("12a");
  moved.badTokenLine = 18;
  EXPECT_EQ(Words(moved, 106, sites::OldConfigItem(16), kLinux),
            "voskel-upgrade: voskel.cfg line 18: \"12a\" is not a number (item 16); correct line 18, then run again\n");
  // The line of a bad number says nothing about a read that failed.
  EXPECT_EQ(
      Words(moved, 162, sites::OldConfigItem(16), kLinux).rfind("voskel-upgrade: voskel.cfg line 16 could not", 0), 0u);
}

// Checked from both sides: the raw bytes must be gone, and their escaped spelling must be there,
// so that dropping them silently would fail too.
TEST(StopWords, NamesATerminalWouldActOnAreShownHarmless) {
  StopContext context;
  context.directory = "/tmp/\x1b]0;owned\x07";
  const std::string line = Words(context, 5, sites::kNewConfigReadOnly, kLinux);
  EXPECT_EQ(line.find('\x1b'), std::string::npos);
  EXPECT_EQ(line.find('\x07'), std::string::npos);
  EXPECT_NE(line.find("/tmp/\\x1b]0;owned\\x07/voskel2.cfg"), std::string::npos) << line;
  // A link and its owner, as the walk to a named directory names them.
  context.link = "/home/m/\x9b" "2J";
  // The bytes C2 9D are well-formed UTF-8 for U+009D, a C1 control. Being valid UTF-8 is therefore
  // not enough to be shown as it is; the owner's name is escaped just as the lone 9B in the link
  // is.
  context.linkOwner = "m\xc2\x9d";
  const std::string link = Words(context, 5, sites::kNamedDirectoryLink, kLinux);
  EXPECT_NE(link.find(": the link /home/m/\\x9b2J is m\\xc2\\x9d's; name the directory itself"), std::string::npos)
      << link;
}

// Walks the stop table itself, so an entry added there is tested without a change here. It asks
// for what the lines have in common, not for their exact words.
TEST(StopWords, EveryLocationOfTheTableHasWordsAndALineEnd) {
  StopContext context;
  for (const sites::StopEntry& entry : sites::kStopTable) {
    // An entry with code 0 names no code of its own; 162, a disk error, stands in so that there is
    // a cause to put in words.
    const std::string line = Words(context, entry.code != 0 ? entry.code : 162, entry.site, kLinux);
    SCOPED_TRACE(line);
    EXPECT_EQ(line.rfind("voskel-upgrade: ", 0), 0u);
    EXPECT_NE(line.find(", then run again\n"), std::string::npos);
    EXPECT_EQ(line.find("report this"), std::string::npos);
    // An entry may go without a remedy text just where its remedy is derived from the code;
    // elsewhere a null here would leave the user without advice.
    EXPECT_TRUE(entry.how == sites::StopRemedy::kFromCode || entry.remedy != nullptr);
  }
  // The counterpart of the loop: a site outside the table does get the words "report this".
  // Without it, the loop's search for them would still pass if that wording changed.
  EXPECT_NE(Words(context, 5, StopSite{0x0009, 0x0009}, kLinux).find("report this"), std::string::npos);
}

TEST(StopWords, AVeryLongDirectoryIsCutAndTheLineStillEnds) {
  std::string longName(3000, 'd');
  StopContext context;
  // The context holds a pointer into longName, so the string must outlive the call and stay
  // unchanged until then.
  context.directory = longName.c_str();
  const std::string line = Words(context, 5, sites::kNewConfigReadOnly, kWindows);
  EXPECT_LT(line.size(), kStopWordsCapacity);
  // The cut has to fall in the name and leave room for the line end, which takes two characters
  // under the Windows conventions. Half of it would fail here.
  EXPECT_EQ(line.substr(line.size() - 2), "\r\n");
}

// The one decimal writer of the words and of the reports of several
// directories: no leading zeros, and every digit of the largest value.
TEST(Decimal, WritesEveryDigitAndNoMore) {
  // The edges of the conversion: 0 still needs one digit, 10 and 1000000 must keep their trailing
  // zeros, and 4294967295, the largest 32-bit value, needs ten digits.
  const std::pair<std::uint32_t, std::string> cases[] = {
      {0, "0"}, {7, "7"}, {10, "10"}, {106, "106"}, {1000000, "1000000"}, {4294967295u, "4294967295"}};
  for (const auto& [value, text] : cases) {
    const DecimalText decimal = DecimalOf(value);
    EXPECT_EQ(std::string(decimal.digits, decimal.length), text);
  }
}

}  // namespace
}  // namespace voskel

namespace voskel {
namespace {

using conventions_for_tests::kDos;
using conventions_for_tests::kLinux;
using conventions_for_tests::kWindows;

// The directory to name is the path up to its last separator, except at a root, where the
// separator stays: /voskel.cfg gives / and C:\VOSKEL.CFG gives C:\, since C: alone means the
// current directory of that drive. C:VOSKEL.CFG, which has no separator, gives just C:. A bare
// file name leaves nothing to name, so the advice is to run without naming a directory.
TEST(StopWords, AFileNamedAsTheDirectoryIsSaidToBeOneAndItsDirectoryNamed) {
  const struct {
    const char* named;
    const UserConventions* conventions;
    bool check;
    const char* line;
  } cases[] = {
      {"/home/alice/voskel/voskel.cfg", &kLinux, false,
       "voskel-upgrade: /home/alice/voskel/voskel.cfg is a file, not a directory; name the directory that holds it, "
       "/home/alice/voskel, then run again\n"},
      {"/voskel.cfg", &kLinux, false,
       "voskel-upgrade: /voskel.cfg is a file, not a directory; name the directory that holds it, /, then run "
       "again\n"},
      {"voskel.cfg", &kLinux, true,
       "voskel-upgrade: the upgrade would stop: voskel.cfg is a file, not a directory: it is in the current "
       "directory, where the upgrade runs when none is named; run it without naming one\n"},
      {"C:\\Games\\VOSKEL\\VOSKEL.CFG", &kWindows, false,
       "voskel-upgrade: C:\\Games\\VOSKEL\\VOSKEL.CFG is a file, not a folder; name the folder that holds it, "
       "C:\\Games\\VOSKEL, then run again\r\n"},
      {"C:\\VOSKEL.CFG", &kWindows, false,
       "voskel-upgrade: C:\\VOSKEL.CFG is a file, not a folder; name the folder that holds it, C:\\, then run "
       "again\r\n"},
      {"C:VOSKEL.CFG", &kDos, false,
       "VOSKELUP: C:VOSKEL.CFG is a file, not a directory; name the directory that holds it, C:, then run "
       "again\n"},
      {"A:\\V\\VOSKEL.CFG", &kDos, false,
       "VOSKELUP: A:\\V\\VOSKEL.CFG is a file, not a directory; name the directory that holds it, A:\\V, then "
       "run again\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.named);
    StopContext context;
    context.directory = c.named;
    // This flag alone changes the words: the same code 3 at the same site otherwise says that
    // there is no directory of that name.
    context.directoryIsFile = true;
    context.check = c.check;
    EXPECT_EQ(Words(context, 3, sites::kNamedDirectory, *c.conventions), c.line);
  }
}

// The counterpart of Words for a run that found no old file. It takes facts in place of a code and
// a site, and the returned length again bounds the string.
std::string NotFound(const NotFoundFacts& facts, const UserConventions& conventions) {
  char out[kStopWordsCapacity];
  return std::string(out, FormatNotFoundWords(facts, conventions, out));
}

// The facts are the directory, whether the new file is there, and whether the program was opened
// from a window. A null directory reads as the current one. The second fact wins over the third:
// with both set the line says that it is upgraded already and gives no advice on where to put the
// program.
TEST(StopWords, NotFoundNamesTheDirectoryAndWhatToDo) {
  const struct {
    NotFoundFacts facts;
    const UserConventions* conventions;
    const char* line;
  } cases[] = {
      {{"/home/alice/voskel", false, false}, &kLinux,
       "voskel-upgrade: there is no voskel.cfg in the directory /home/alice/voskel, so nothing was changed; run it in "
       "the directory that holds voskel.cfg, or name that directory\n"},
      // A second run: the first one's file is there.
      {{"/home/alice/voskel", true, false}, &kLinux,
       "voskel-upgrade: there is no voskel.cfg in the directory /home/alice/voskel, but voskel2.cfg is there: it is "
       "upgraded already, and nothing was changed\n"},
      {{nullptr, false, false}, &kLinux,
       "voskel-upgrade: there is no voskel.cfg in the current directory, so nothing was changed; run it in the "
       "directory that holds voskel.cfg, or name that directory\n"},
      {{"/tmp/\x1b]0;x\x07", false, false}, &kLinux,
       "voskel-upgrade: there is no voskel.cfg in the directory /tmp/\\x1b]0;x\\x07, so nothing was changed; run it "
       "in the "
       "directory that holds voskel.cfg, or name that directory\n"},
      {{"C:\\Users\\ann\\Downloads", false, false}, &kWindows,
       "voskel-upgrade: there is no voskel.cfg in the folder C:\\Users\\ann\\Downloads, so nothing was changed; run "
       "it in the folder that holds voskel.cfg, or name that folder\r\n"},
      // A double-click where the ZIP was unpacked: where the program must be.
      {{"C:\\Users\\ann\\Downloads", false, true}, &kWindows,
       "voskel-upgrade: there is no voskel.cfg in the folder C:\\Users\\ann\\Downloads, so nothing was changed; copy "
       "voskel-upgrade.exe into the folder that holds voskel.cfg and open it there, or drop that folder onto "
       "voskel-upgrade.exe\r\n"},
      {{"C:\\VOSKEL", true, true}, &kWindows,
       "voskel-upgrade: there is no voskel.cfg in the folder C:\\VOSKEL, but voskel2.cfg is there: it is upgraded "
       "already, and nothing was changed\r\n"},
      {{"C:\\GAMES", false, false}, &kDos,
       "VOSKELUP: there is no VOSKEL.CFG in the directory C:\\GAMES, so nothing was changed; run it in the "
       "directory that holds VOSKEL.CFG, or name that directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(NotFound(c.facts, *c.conventions), c.line);
  }
}

}  // namespace
}  // namespace voskel

namespace voskel {
namespace {

// What an interrupt that wins over a stop says: what that stop left.
TEST(StopWords, AnInterruptSaysWhatTheFilesAreThen) {
  // The first two outcomes share their words, because a temporary file that was removed again
  // leaves the directory as it was. When both files are there, the words must ask for another run,
  // as the old file still has to go.
  const struct {
    sites::StopLeaves leaves;
    const char* words;
  } cases[] = {
      {sites::StopLeaves::kNothingWritten, "interrupted; nothing was changed"},
      {sites::StopLeaves::kTempRemoved, "interrupted; nothing was changed"},
      {sites::StopLeaves::kBoth,
       "interrupted; voskel2.cfg is complete and voskel.cfg is still there: run the upgrade again to "
       "finish it"},
      {sites::StopLeaves::kUpgraded,
       "interrupted after the upgrade was done: voskel2.cfg is written and voskel.cfg removed"},
  };
  // These words come as a plain C string without the program's name or a line end, unlike the
  // lines of FormatStopWords.
  for (const auto& c : cases) EXPECT_STREQ(InterruptWords(c.leaves), c.words);
}

// A name counts when it stands by itself: after a blank or a backslash it is changed, but as the
// tail of myvoskel.cfg it is not. The directory before it keeps its case, so C:\games stays in
// small letters.
TEST(StopWords, TheRunsNamesInCapitalsAndNothingElse) {
  const struct {
    const char* text;
    const char* shown;
  } cases[] = {
      {"voskel.cfg, voskel2.cfg and voskel2.$$$", "VOSKEL.CFG, VOSKEL2.CFG and VOSKEL2.$$$"},
      {"C:\\games\\voskel.cfg is a file", "C:\\games\\VOSKEL.CFG is a file"},
      // Words, other names, and names that only end in one of the run's, stay.
      {"the voskel settings in myvoskel.cfg", "the voskel settings in myvoskel.cfg"},
      {"voskel2.cf", "voskel2.cf"},
      {"VOSKEL.CFG", "VOSKEL.CFG"},
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    // Works in place on a copy, since the literals may not be written to, and never changes the
    // length. With the size passed, voskel2.cf at the very end must be left alone without a look
    // at the character after it.
    CapitalizeNames(text.data(), text.size());
    EXPECT_EQ(text, c.shown);
  }
}

}  // namespace
}  // namespace voskel
