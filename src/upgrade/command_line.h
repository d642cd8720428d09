// The command line: what to do (the upgrade, a dry run of it, the help, the
// version, or a refusal) and where (the current directory, or the
// directories named). Read by a pure function; acting on it comes after.
#pragma once

#include "platform/user_conventions.h"

namespace voskel {

// The status of a command line that is refused. No error code of a stop is 64.
inline constexpr int kUsageStatus = 64;

enum class CommandAction {
  kRun,             // the upgrade, or with `check` the dry run
  kHelp,            // --help, -h, and /? where options begin with a slash
  kVersion,         // --version
  kUnknownOption,   // `refused` looks like an option and is none
  kSeveralOnlyOne,  // several directories where the system runs one program at a time
  kBadJobs,         // --jobs (-j) without a number from 1 to kMostJobs; `refused` is what it had
};

// The most runs at once that --jobs takes.
inline constexpr int kMostJobs = 32;

struct CommandLine {
  CommandAction action = CommandAction::kRun;
  bool check = false;                        // --check (/C where options begin with a slash)
  bool noWait = false;                       // --no-wait: another run's lock stops the run at once
  const char* refused = nullptr;             // the argument of kUnknownOption
  const char* const* directories = nullptr;  // the directories named, in order
  int directoryCount = 0;                    // 0: the current directory
  int jobs = 0;                              // --jobs N, -j N: runs at once; 0: the system's choice
  const char* channel = nullptr;             // a sweep's run: the number of its channel back (run_record.h)
};

// Pure: what `argv` asks for under the system's `conventions`. Every
// argument is looked at: an unknown option anywhere refuses the whole line,
// then the help wins over the version, and both over the rest. "--" ends
// the options, so that a directory may begin with "-". The directories are
// gathered, in their order, into `directories`, which has room for `argc`
// - 1 entries and may be `argv` + 1 itself.
CommandLine ParseCommandLine(int argc, char* const* argv, const UserConventions& conventions, char** directories);

// Shows the help or the version ("voskel-upgrade `version`") and ends the
// process with 0, or refuses the line on standard error and ends it with
// kUsageStatus. Returns for kRun alone, having written nothing. The console
// was never started, so there is nothing of the terminal to give back.
void ActOnCommandLine(const CommandLine& line, const UserConventions& conventions, const char* version);

}  // namespace voskel
