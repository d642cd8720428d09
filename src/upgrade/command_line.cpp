// The command line: options, the help and version texts, and the refusal of
// anything else that looks like an option, which must never run an upgrade
// that the user did not ask for.
#include "upgrade/command_line.h"

#include <string_view>

#include "platform/plain_output.h"
#include "platform/process_end.h"
#include "platform/user_conventions.h"
#include "upgrade/shown_text.h"

#ifndef VOSKEL_VERSION
#error "VOSKEL_VERSION comes from the project version in CMakeLists.txt"
#endif

namespace voskel {

namespace {

// The help, one line an entry: a Linux user reads it with LF ends and a
// manual page, a Windows or DOS user with CR LF ends, "/?", "/C" and the
// README.txt.
struct HelpLine {
  enum Where { kEverywhere, kManualPage, kNoManualPage, kSlashOptions } where;
  std::string_view text;
};

constexpr HelpLine kHelp[] = {
    {HelpLine::kEverywhere, "Usage: voskel-upgrade [--check] [DIR...]"},
    {HelpLine::kEverywhere, "Upgrades the VOSKEL 1.00 settings for VOSKEL 2.00: reads voskel.cfg (in any"},
    {HelpLine::kEverywhere, "letter case), writes voskel2.cfg, then removes voskel.cfg. Run it once, as"},
    {HelpLine::kEverywhere, "the user who runs VOSKEL, in the directory that holds voskel.cfg, or name"},
    {HelpLine::kEverywhere, "that directory."},
    {HelpLine::kEverywhere, ""},
    {HelpLine::kEverywhere, "  --check     make every check the upgrade makes and say what it would do,"},
    {HelpLine::kEverywhere, "              or where it would stop and why; change nothing"},
    {HelpLine::kSlashOptions, "  /C          the same as --check"},
    {HelpLine::kEverywhere, "  -h, --help  show this text and exit"},
    {HelpLine::kSlashOptions, "  /?          the same"},
    {HelpLine::kEverywhere, "  --version   show the version and exit"},
    {HelpLine::kEverywhere, "  --          what follows is a directory, even if it begins with -"},
    {HelpLine::kEverywhere, ""},
    {HelpLine::kEverywhere, "DIR...: the upgrade runs in each directory named, in turn, each on its own."},
    {HelpLine::kEverywhere, "With several, it prints one line a directory and a summary."},
    {HelpLine::kEverywhere, ""},
    {HelpLine::kEverywhere, "Exit status: 0 when the upgrade is done or there is no voskel.cfg (with"},
    {HelpLine::kEverywhere, "--check: when it would be), 255 after Ctrl-C, 64 for a command line it"},
    {HelpLine::kEverywhere, "does not take, otherwise the error code that the \"Runtime error\" line shows."},
    {HelpLine::kEverywhere, "With several directories: 0 when none failed, otherwise the status of the"},
    {HelpLine::kEverywhere, "first that failed."},
    {HelpLine::kEverywhere, ""},
    // Only where there is a manual page (Linux) does root visit other users' directories.
    {HelpLine::kManualPage, "Root, in a user's directory, works as that user and ends within 60 seconds."},
    {HelpLine::kManualPage, "Manual: man voskel-upgrade (in the source tree: man -l doc/voskel-upgrade.1)"},
    {HelpLine::kNoManualPage, "More: README.txt, beside the program."},
};

constexpr std::string_view kVersion = "voskel-upgrade " VOSKEL_VERSION;

bool Shown(HelpLine::Where where, const UserConventions& conventions) {
  switch (where) {
    case HelpLine::kEverywhere:
      return true;
    case HelpLine::kManualPage:
      return conventions.hasManualPage;
    case HelpLine::kNoManualPage:
      return !conventions.hasManualPage;
    case HelpLine::kSlashOptions:
      return conventions.slashOptions;
  }
  return false;
}

// The console was never started, so there is nothing of the terminal to
// give back: these only write and exit.
[[noreturn]] void ShowHelp() {
  const UserConventions& conventions = OsUserConventions();
  for (const HelpLine& line : kHelp) {
    if (!Shown(line.where, conventions)) continue;
    WritePlainOutput(line.text);
    WritePlainOutput(conventions.lineEnd);
  }
  EndProcess(0);
}

[[noreturn]] void ShowVersion() {
  WritePlainOutput(kVersion);
  WritePlainOutput(OsUserConventions().lineEnd);
  EndProcess(0);
}

// GNU's form: what was wrong, the usage, where to read more.
[[noreturn]] void Refuse(std::string_view argument) {
  const UserConventions& conventions = OsUserConventions();
  WritePlainError("voskel-upgrade: unknown option '");
  WriteShown(argument, WritePlainError);
  WritePlainError("'; nothing was changed");
  WritePlainError(conventions.lineEnd);
  WritePlainError("Usage: voskel-upgrade [--check] [DIR...]");
  WritePlainError(conventions.lineEnd);
  WritePlainError(conventions.slashOptions ? "Try 'voskel-upgrade /?' for more information."
                                           : "Try 'voskel-upgrade --help' for more information.");
  WritePlainError(conventions.lineEnd);
  EndProcess(kUsageStatus);
}

bool LooksLikeOption(std::string_view argument, const UserConventions& conventions) {
  if (argument.size() > 1 && argument[0] == '-') return true;
  // On Windows "/x" is an option; a path there begins with a drive or "\\".
  return conventions.slashOptions && !argument.empty() && argument[0] == '/';
}

}  // namespace

CommandLine ReadCommandLine(int argc, char** argv) {
  const UserConventions& conventions = OsUserConventions();
  CommandLine line;
  bool help = false;
  bool version = false;
  bool optionsEnded = false;
  int count = 0;
  // Every argument is looked at before anything is done, so that a refused
  // option anywhere refuses the whole line. Options count after a directory
  // too, as GNU takes them: a "--check" at the end must not be taken for a
  // directory, nor ignored.
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i] != nullptr ? argv[i] : "";
    if (!optionsEnded && argument == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && LooksLikeOption(argument, conventions)) {
      if (argument == "--help" || argument == "-h" || (conventions.slashOptions && argument == "/?")) {
        help = true;
      } else if (argument == "--version") {
        version = true;
      } else if (argument == "--check"
                 || (conventions.slashOptions && (argument == "/C" || argument == "/c"))) {
        line.check = true;
      } else {
        Refuse(argument);
      }
    } else {
      // The directories are gathered at the front, in their order.
      argv[1 + count++] = argv[i];
    }
  }
  if (help) ShowHelp();
  if (version) ShowVersion();
  line.directories = argv + 1;
  line.directoryCount = count;
  return line;
}

}  // namespace voskel
