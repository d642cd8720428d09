// A Windows user's conventions: CR LF, "/?" and "/C" beside the GNU options,
// folders, attrib, and the README.txt beside the program instead of a
// manual page.
#include "platform/user_conventions.h"

#include "platform/system_limits.h"

#include "platform/windows/console_owner.h"

namespace voskel {

namespace {

// Adjacent literals join into one string, so a piece that loses its \n runs into the next line.
// The breaks here are bare \n, unlike the CR LF in lineEnd below. The program name, /C and /? are
// spelled out again in kWindows, so a change to one of them has to be made in both places.
constexpr char kHelp[] =
    "Usage: voskel-upgrade [/C] [FOLDER...]\n"
    "Upgrades the VOSKEL 1.00 settings for VOSKEL 2.00: reads voskel.cfg (in any\n"
    "letter case), writes voskel2.cfg, then removes voskel.cfg. Run it once in the\n"
    "folder that holds voskel.cfg, or name that folder, or drop it onto the program.\n"
    "\n"
    "  /C, --check      make every check the upgrade makes and say what it would\n"
    "                   do, or where it would stop and why; change nothing\n"
    "  /?, -h, --help   show this text and exit\n"
    "  --version        show the version and exit\n"
    "  --               what follows is a folder, even if it begins with - or /\n"
    "\n"
    "FOLDER...: the upgrade runs in each folder named, in turn, each on its own.\n"
    "With several, it prints one line a folder and a summary.\n"
    "\n"
    "In a console window its lines go to the window, not to \"> file\": only the\n"
    "\"Runtime error\" line follows a redirection. /C gives a report to keep.\n"
    "\n"
    "Exit status: 0 when the upgrade is done or there is no voskel.cfg (with /C:\n"
    "when it would be), 255 after Ctrl-C or Ctrl-Break, 64 for a command line it\n"
    "does not take, otherwise the error code that the \"Runtime error\" line shows.\n"
    "With several folders: 0 when none failed, otherwise the status of the first\n"
    "that failed.\n"
    "More: README.txt, beside the program.\n";

}  // namespace

// The designated initializers must keep the order in which UserConventions declares its fields, or
// the code does not compile. makeDirWritable is null rather than an empty text, so code that uses
// it has to test for null first.
const UserConventions& OsUserConventions() {
  // A folder is not made writable by attrib: no command is shown for it.
  static constexpr UserConventions kWindows{
      .programName = "voskel-upgrade",
      .lineEnd = "\r\n",
      .slashOptions = true,
      .oneDirectoryOnly = kOneDirectoryARun,
      .checkOption = "/C",
      .helpOption = "/?",
      .directoryWord = "folder",
      .directoriesWord = "folders",
      .help = kHelp,
      .whereToRun = "run it in the folder that holds voskel.cfg, or name that folder",
      .whereToRunFromWindow = "copy voskel-upgrade.exe into the folder that holds voskel.cfg and open it there, "
                              "or drop that folder onto voskel-upgrade.exe",
      .makeWritable = "attrib -r",
      .makeDirWritable = nullptr,
      .quote = '"',
      .pathSeparator = '\\',
      .namesInCapitals = false,
  };
  // The reference stays valid after the return because kWindows is static; as a plain local it
  // would dangle. Being constexpr, it is built at compile time, so calls from several threads need
  // no lock.
  return kWindows;
}

// Nothing is kept here: each call asks ConsoleOwnedAlone again. SystemBeforeEnd relies on
// WaitIfConsoleOwnedAlone from the same header, so the two should keep agreeing on what counts as
// an own window.
bool OsRunsInWindowOfItsOwn() { return ConsoleOwnedAlone(); }

}  // namespace voskel
