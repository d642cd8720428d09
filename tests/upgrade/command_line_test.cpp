// The command line as each system's user types it: the options of GNU, of
// Windows and of DOS, what is a directory, what is refused, and which of
// several options wins. The acting on the result is the end-to-end tests'.
#include "upgrade/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "conventions_for_tests.h"

namespace voskel {
namespace {

using conventions_for_tests::kDos;
using conventions_for_tests::kLinux;
using conventions_for_tests::kWindows;

struct Parsed {
  CommandAction action;
  bool check;
  std::string refused;
  std::vector<std::string> directories;
};

bool operator==(const Parsed& a, const Parsed& b) {
  return a.action == b.action && a.check == b.check && a.refused == b.refused && a.directories == b.directories;
}

void PrintTo(const Parsed& p, std::ostream* os) {
  *os << "action " << static_cast<int>(p.action) << (p.check ? ", check" : "") << ", refused '" << p.refused
      << "', directories";
  for (const std::string& d : p.directories) *os << " '" << d << "'";
}

// Parses `words` as the arguments after the program's name, gathering the
// directories in place as the program does.
Parsed Parse(const std::vector<std::string>& words, const UserConventions& conventions) {
  std::vector<std::string> storage = words;
  std::vector<char*> argv{const_cast<char*>("voskel-upgrade")};
  for (std::string& w : storage) argv.push_back(w.data());
  argv.push_back(nullptr);
  const CommandLine line = ParseCommandLine(static_cast<int>(words.size()) + 1, argv.data(), conventions,
                                            argv.data() + 1);
  Parsed parsed{line.action, line.check, line.refused != nullptr ? line.refused : "", {}};
  for (int i = 0; i < line.directoryCount; ++i) parsed.directories.emplace_back(line.directories[i]);
  return parsed;
}

using A = CommandAction;
using Dirs = std::vector<std::string>;

struct Case {
  std::vector<std::string> words;
  Parsed linux, windows, dos;
};

const Parsed kRunHere{A::kRun, false, "", {}};
const Parsed kCheckHere{A::kRun, true, "", {}};
const Parsed kHelp{A::kHelp, false, "", {}};

Parsed Upgrade(Dirs d) { return {A::kRun, false, "", std::move(d)}; }
Parsed Dry(Dirs d) { return {A::kRun, true, "", std::move(d)}; }
Parsed Unknown(const char* option) { return {A::kUnknownOption, false, option, {}}; }
Parsed Several(Dirs d, bool check = false) { return {A::kSeveralOnlyOne, check, "", std::move(d)}; }
Parsed Help(Dirs d, bool check = false) { return {A::kHelp, check, "", std::move(d)}; }
Parsed Version(Dirs d, bool check = false) { return {A::kVersion, check, "", std::move(d)}; }

TEST(CommandLine, EachSystemsConventions) {
  const Case cases[] = {
      // Nothing: the upgrade of the current directory.
      {{}, kRunHere, kRunHere, kRunHere},
      // The dry run: --check everywhere, /C and /c where options begin with a slash.
      {{"--check"}, kCheckHere, kCheckHere, kCheckHere},
      {{"/C"}, Upgrade({"/C"}), kCheckHere, kCheckHere},
      {{"/c"}, Upgrade({"/c"}), kCheckHere, kCheckHere},
      // The help, and /? where it asks for it; on Linux /? is a path.
      {{"--help"}, kHelp, kHelp, kHelp},
      {{"-h"}, kHelp, kHelp, kHelp},
      {{"/?"}, Upgrade({"/?"}), kHelp, kHelp},
      // The help wins over the version, both over a check and over directories.
      {{"--version", "-h"}, Help({}), Help({}), Help({})},
      {{"--version", "--check", "."}, Version({"."}, true), Version({"."}, true), Version({"."}, true)},
      {{"ONE", "TWO", "/?"}, Upgrade({"ONE", "TWO", "/?"}), Help({"ONE", "TWO"}), Help({"ONE", "TWO"})},
      // Unknown options, anywhere, refuse the whole line, the first one named.
      {{"-x"}, Unknown("-x"), Unknown("-x"), Unknown("-x")},
      {{"--help", "--verbose"}, Unknown("--verbose"), Unknown("--verbose"), Unknown("--verbose")},
      {{".", "--chec", "-y"}, Unknown("--chec"), Unknown("--chec"), Unknown("--chec")},
      {{"--check=yes"}, Unknown("--check=yes"), Unknown("--check=yes"), Unknown("--check=yes")},
      {{"/x"}, Upgrade({"/x"}), Unknown("/x"), Unknown("/x")},
      {{"/CHECK"}, Upgrade({"/CHECK"}), Unknown("/CHECK"), Unknown("/CHECK")},
      // A word that is no option is a directory, "" and a lone "-" too.
      {{"help"}, Upgrade({"help"}), Upgrade({"help"}), Upgrade({"help"})},
      {{""}, Upgrade({""}), Upgrade({""}), Upgrade({""})},
      {{"-"}, Upgrade({"-"}), Upgrade({"-"}), Upgrade({"-"})},
      {{"C:\\VOSKEL"}, Upgrade({"C:\\VOSKEL"}), Upgrade({"C:\\VOSKEL"}), Upgrade({"C:\\VOSKEL"})},
      // "--" ends the options: what follows is a directory, even "-x" or "/C".
      {{"--", "-x", "/C"}, Upgrade({"-x", "/C"}), Upgrade({"-x", "/C"}), Several({"-x", "/C"})},
      {{"--check", "--", "--help"}, Dry({"--help"}), Dry({"--help"}), Dry({"--help"})},
      // Options after a directory count, as GNU takes them.
      {{"DIR", "--check"}, Dry({"DIR"}), Dry({"DIR"}), Dry({"DIR"})},
      // Several directories, in their order; DOS, which runs one program at
      // a time, refuses them before any is touched.
      {{"ONE", "TWO"}, Upgrade({"ONE", "TWO"}), Upgrade({"ONE", "TWO"}), Several({"ONE", "TWO"})},
      {{"/C", "ONE", "TWO", "THREE"}, Upgrade({"/C", "ONE", "TWO", "THREE"}), Dry({"ONE", "TWO", "THREE"}),
       Several({"ONE", "TWO", "THREE"}, true)},
      // A refused option wins over several directories.
      {{"ONE", "TWO", "/x"}, Upgrade({"ONE", "TWO", "/x"}), Unknown("/x"), Unknown("/x")},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& w : c.words) shown += "'" + w + "' ";
    SCOPED_TRACE(shown);
    EXPECT_EQ(Parse(c.words, kLinux), c.linux) << "Linux";
    EXPECT_EQ(Parse(c.words, kWindows), c.windows) << "Windows";
    EXPECT_EQ(Parse(c.words, kDos), c.dos) << "DOS";
  }
}

// The number of runs at once, in each of its spellings; anything but 1 to
// kMostJobs is refused, naming what it was given.
TEST(CommandLine, JobsTakeTheirNumber) {
  struct JobsCase {
    std::vector<std::string> words;
    CommandAction action;
    int jobs;
    std::string refused;
  };
  const JobsCase cases[] = {
      {{"A", "B"}, A::kRun, 0, ""},
      {{"-j", "4", "A", "B"}, A::kRun, 4, ""},
      {{"-j4", "A"}, A::kRun, 4, ""},
      {{"--jobs", "32", "A"}, A::kRun, 32, ""},
      {{"A", "--jobs=1"}, A::kRun, 1, ""},
      {{"-j", "0", "A"}, A::kBadJobs, 0, "0"},
      {{"-j", "33"}, A::kBadJobs, 0, "33"},
      {{"--jobs=", "A"}, A::kBadJobs, 0, ""},
      {{"-j2x"}, A::kBadJobs, 0, "2x"},
      {{"A", "-j"}, A::kBadJobs, 0, ""},
  };
  for (const JobsCase& c : cases) {
    std::vector<std::string> storage = c.words;
    std::vector<char*> argv{const_cast<char*>("voskel-upgrade")};
    for (std::string& w : storage) argv.push_back(w.data());
    argv.push_back(nullptr);
    const CommandLine line =
        ParseCommandLine(static_cast<int>(c.words.size()) + 1, argv.data(), kLinux, argv.data() + 1);
    SCOPED_TRACE(c.words.empty() ? "" : c.words[0] + " ...");
    EXPECT_EQ(line.action, c.action);
    if (c.action == A::kRun) {
      EXPECT_EQ(line.jobs, c.jobs);
    }
    if (c.action == A::kBadJobs) {
      EXPECT_EQ(std::string(line.refused), c.refused);
    }
  }
  // "-j 4" leaves no "4" among the directories.
  EXPECT_EQ(Parse({"-j", "4", "A"}, kLinux), Upgrade({"A"}));
}

}  // namespace
}  // namespace voskel
