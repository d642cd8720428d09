// A Linux user's conventions: LF, GNU options, chmod, the manual page.
#include "platform/user_conventions.h"

#include <array>
#include <cstddef>
#include <string_view>

#include "platform/run_user.h"
#include "platform/system_limits.h"

namespace voskel {

namespace {

// Joins two help literals around a decimal number at compile time, and hands out one constant
// table of Linux wording and switches that points at the result. MakeHelp does the joining, kHelp
// keeps the characters, and OsUserConventions returns the table by reference. The first literal
// ends in a space and the second begins with one, so the number brings none of its own.
constexpr std::string_view kHelpBefore =
    "Usage: voskel-upgrade [--check] [--no-wait] [-j N] [DIR...]\n"
    "Upgrades the VOSKEL 1.00 settings for VOSKEL 2.00: reads voskel.cfg (in any\n"
    "letter case), writes voskel2.cfg, then removes voskel.cfg. Run it once, as\n"
    "the user who runs VOSKEL, in the directory that holds voskel.cfg, or name it.\n"
    "\n"
    "  --check     make every check the upgrade makes and say what it would do,\n"
    "              or where it would stop and why; change nothing\n"
    "  --no-wait   stop at once if another run holds the directory (0001:0007)\n"
    "  -h, --help  show this text and exit\n"
    "  --version   show the version and exit\n"
    "  --          what follows is a directory, even if it begins with -\n"
    "\n"
    "DIR...: the upgrade runs in each directory named, each on its own; with\n"
    "several, a line each, in order, and a summary; -j N runs N at once.\n"
    "Root, in a user's directory, works as that user and ends within ";
constexpr std::string_view kHelpAfter =
    " seconds.\n"
    "\n"
    "On a terminal its lines go to the terminal, not to \"> file\": only the\n"
    "\"Runtime error\" line follows a redirection. --check gives a report to keep.\n"
    "\n"
    "Exit status: 0 when the upgrade is done or there is no voskel.cfg (with\n"
    "--check: when it would be), 255 after Ctrl-C, 64 for a command line it\n"
    "does not take, otherwise the error code that the \"Runtime error\" line shows.\n"
    "With several: 0 if none failed, else the status of the first that failed.\n"
    "Manual: man voskel-upgrade (in the source tree: man -l doc/voskel-upgrade.1)\n";

// Zero counts as one digit, and 120 goes through 12 to 1, giving 3. A negative number would also
// count as one, so the bound must not be negative.
constexpr int Digits(int n) { return n < 10 ? 1 : 1 + Digits(n / 10); }

// The help, with the bound on root's runs written in from where the run
// keeps it.
constexpr auto MakeHelp() {
  constexpr int kDigits = Digits(kOthersRunSeconds);
  // The extra element is never written below: it keeps the zero from {} and ends the string, which
  // readers of a bare pointer need.
  std::array<char, kHelpBefore.size() + kDigits + kHelpAfter.size() + 1> text{};
  std::size_t at = 0;
  for (const char c : kHelpBefore) text[at++] = c;
  // Filled from the right, as n % 10 gives the last digit first: 120 writes 0, 2, then 1.
  // Meanwhile `at` stays on the number's first place.
  for (int i = kDigits - 1, n = kOthersRunSeconds; i >= 0; --i, n /= 10) text[at + i] = static_cast<char>('0' + n % 10);
  at += kDigits;
  for (const char c : kHelpAfter) text[at++] = c;
  return text;
}

// Being constexpr, a write past the array would stop the build. Its static storage keeps the
// table's pointer valid.
constexpr auto kHelp = MakeHelp();

}  // namespace

const UserConventions& OsUserConventions() {
  // Static, so the returned reference outlives the call.
  static constexpr UserConventions kLinux{
      .programName = "voskel-upgrade",
      .lineEnd = "\n",
      .slashOptions = false,
      .oneDirectoryOnly = kOneDirectoryARun,
      .checkOption = "--check",
      .helpOption = "--help",
      .directoryWord = "directory",
      .directoriesWord = "directories",
      .help = kHelp.data(),
      .whereToRun = "run it in the directory that holds voskel.cfg, or name that directory",
      .whereToRunFromWindow = nullptr,
      .makeWritable = "chmod u+w",
      .makeDirWritable = "chmod u+w",
      .quote = '\'',
      .pathSeparator = '/',
      .namesInCapitals = false,
  };
  return kLinux;
}

// A terminal's user started it where the shell was.
bool OsRunsInWindowOfItsOwn() { return false; }

}  // namespace voskel
