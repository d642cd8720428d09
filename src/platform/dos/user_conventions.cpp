// A DOS user's conventions: VOSKELUP, "/?" and "/C", one directory a run,
// ATTRIB, and the README.TXT beside the program instead of a manual page.
#include "platform/user_conventions.h"

#include "platform/system_limits.h"

namespace voskel {

namespace {

// At most 23 lines, so that the first still shows on a 25-line screen with
// the prompt below.
constexpr char kHelp[] =
    "Usage: VOSKELUP [/C] [DIR]\n"
    "Upgrades the VOSKEL 1.00 settings for VOSKEL 2.00: reads VOSKEL.CFG, writes\n"
    "VOSKEL2.CFG, then removes VOSKEL.CFG. Run it once in the directory that holds\n"
    "VOSKEL.CFG, or name that directory, with its drive if need be.\n"
    "\n"
    "  /C         make every check the upgrade makes and say what it would do,\n"
    "             or where it would stop and why; change nothing (or --check)\n"
    "  /?         show this text (or -h, --help)\n"
    "  --version  show the version\n"
    "  --         what follows is the directory, even if it begins with -\n"
    "\n"
    "One directory a run: DOS runs one program at a time.\n"
    "> LOG.TXT keeps its lines; the words after a stop stay on the screen.\n"
    "\n"
    "Exit status: 0 when the upgrade is done or there is no VOSKEL.CFG (with /C:\n"
    "when it would be), 255 after Ctrl-Break, 64 for a command line it does not\n"
    "take, otherwise the error code that the \"Runtime error\" line shows.\n"
    "More: README.TXT, beside the program.\n";

}  // namespace

const UserConventions& OsUserConventions() {
  // DOS has no command that makes a directory writable. Lines end in LF
  // here: DOS's plain output turns each into CR LF.
  static constexpr UserConventions kDos{
      .programName = "VOSKELUP",
      .lineEnd = "\n",
      .slashOptions = true,
      .oneDirectoryOnly = kOneDirectoryARun,
      .checkOption = "/C",
      .helpOption = "/?",
      .directoryWord = "directory",
      .directoriesWord = "directories",
      .help = kHelp,
      .whereToRun = "run it in the directory that holds VOSKEL.CFG, or name that directory; in DOSBox, a "
                    "directory upgraded or changed from outside DOSBox is seen as it is after RESCAN",
      .whereToRunFromWindow = nullptr,
      .makeWritable = "ATTRIB -R",
      .makeDirWritable = nullptr,
      .quote = '"',
      .pathSeparator = '\\',
      .namesInCapitals = true,
  };
  return kDos;
}

bool OsRunsInWindowOfItsOwn() { return false; }

}  // namespace voskel
