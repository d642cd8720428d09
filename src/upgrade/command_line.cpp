// The command line: options, and the refusal of anything else that looks
// like an option, which must never run an upgrade that the user did not ask
// for. The help's words are each system's own (user_conventions.h).
#include "upgrade/command_line.h"

#include <string_view>

#include "platform/plain_output.h"
#include "platform/process_end.h"
#include "platform/system_limits.h"
#include "upgrade/run_record.h"
#include "upgrade/shown_text.h"

namespace voskel {

namespace {

bool LooksLikeOption(std::string_view argument, const UserConventions& conventions) {
  if (argument.size() > 1 && argument[0] == '-') return true;
  // On Windows and DOS "/x" is an option; a path there begins with a drive or "\".
  return conventions.slashOptions && !argument.empty() && argument[0] == '/';
}

enum class Option { kNone, kHelp, kVersion, kCheck, kJobs, kNoWait };

// Every option by its spellings; those with a slash only where options begin with one.
struct OptionName {
  const char* name;
  bool slashOnly;
  Option option;
};

constexpr OptionName kOptionNames[] = {
    {"--help", false, Option::kHelp},     {"-h", false, Option::kHelp}, {"/?", true, Option::kHelp},
    {"--version", false, Option::kVersion}, {"--check", false, Option::kCheck}, {"/C", true, Option::kCheck},
    {"/c", true, Option::kCheck}, {"--jobs", false, Option::kJobs}, {"-j", false, Option::kJobs},
    {"--no-wait", false, Option::kNoWait},
};

// The number of --jobs, from 1 to kMostJobs; 0 for anything else.
int JobsOf(std::string_view text) {
  if (text.empty() || text.size() > 2) return 0;
  int n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
  }
  return n <= kMostJobs ? n : 0;
}

// "-j4" and "--jobs=4" carry their number; the option's name alone is returned in `*name`.
std::string_view JobsNumberIn(std::string_view argument, std::string_view* name) {
  *name = argument;
  if (argument.substr(0, 7) == "--jobs=") {
    *name = "--jobs";
    return argument.substr(7);
  }
  if (argument.size() > 2 && argument.substr(0, 2) == "-j") {
    *name = "-j";
    return argument.substr(2);
  }
  return {};
}

Option OptionOf(std::string_view argument, const UserConventions& conventions) {
  for (const OptionName& known : kOptionNames) {
    if (argument == known.name && (conventions.slashOptions || !known.slashOnly)) return known.option;
  }
  return Option::kNone;
}

// The number of --jobs: attached (`attached`, "-j4", "--jobs=4"), or the
// next argument, which it takes. False, with the refusal in `line`, for
// anything but 1 to kMostJobs.
bool TakeJobs(int argc, char* const* argv, int* i, const char* attached, CommandLine* line) {
  const char* number = attached;
  if (number == nullptr) number = *i + 1 < argc && argv[*i + 1] != nullptr ? argv[++*i] : "";
  line->jobs = JobsOf(number);
  if (line->jobs != 0) return true;
  line->action = CommandAction::kBadJobs;
  line->refused = number;
  return false;
}

using Writer = void (*)(std::string_view);

// `text` with LF line ends, each written as this system's line end.
void WriteLines(Writer write, std::string_view text, const UserConventions& conventions) {
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    write(text.substr(0, lf));
    if (lf == std::string_view::npos) return;
    write(conventions.lineEnd);
    text.remove_prefix(lf + 1);
  }
}

// GNU's form: what was wrong, the usage, where to read more.
[[noreturn]] void Refuse(const CommandLine& line, const UserConventions& conventions) {
  WritePlainError(conventions.programName);
  if (line.action == CommandAction::kBadJobs) {
    WritePlainError(": --jobs (-j) takes a number of runs at once from 1 to 32, not '");
    WriteShown(line.refused, WritePlainError);
    WritePlainError("'; nothing was changed");
  } else if (line.action == CommandAction::kUnknownOption) {
    WritePlainError(": unknown option '");
    WriteShown(line.refused, WritePlainError);
    WritePlainError("'; nothing was changed");
  } else {
    WritePlainError(": only one directory can be named here, as the system runs one program at a time; "
                   "nothing was changed");
  }
  WritePlainError(conventions.lineEnd);
  const std::string_view help = conventions.help;
  WriteLines(WritePlainError, help.substr(0, help.find('\n') + 1), conventions);
  WritePlainError("Try '");
  WritePlainError(conventions.programName);
  WritePlainError(" ");
  WritePlainError(conventions.helpOption);
  WritePlainError("' for more information.");
  WritePlainError(conventions.lineEnd);
  EndProcess(kUsageStatus);
}

}  // namespace

CommandLine ParseCommandLine(int argc, char* const* argv, const UserConventions& conventions, char** directories) {
  CommandLine line;
  bool help = false;
  bool version = false;
  bool optionsEnded = false;
  int count = 0;
  // Options count after a directory too, as GNU takes them: a "--check" at
  // the end must not be taken for a directory, nor ignored.
  for (int i = 1; i < argc; ++i) {
    char* const word = argv[i];
    const std::string_view argument = word != nullptr ? word : "";
    if (!optionsEnded && argument == "--") {
      optionsEnded = true;
    } else if (!kOneDirectoryARun && !optionsEnded && argument.substr(0, kChannelOption.size()) == kChannelOption) {
      // Given by a sweep to each of its runs, and by nobody else.
      line.channel = word + kChannelOption.size();
    } else if (!optionsEnded && LooksLikeOption(argument, conventions)) {
      std::string_view name;
      std::string_view number = JobsNumberIn(argument, &name);
      switch (OptionOf(name, conventions)) {
        case Option::kHelp:
          help = true;
          break;
        case Option::kVersion:
          version = true;
          break;
        case Option::kCheck:
          line.check = true;
          break;
        case Option::kNoWait:
          line.noWait = true;
          break;
        case Option::kJobs:
          if (!TakeJobs(argc, argv, &i, name == argument ? nullptr : word + (argument.size() - number.size()),
                        &line)) {
            return line;
          }
          break;
        case Option::kNone:
          line.action = CommandAction::kUnknownOption;
          line.refused = word;
          return line;
      }
    } else {
      directories[count++] = word;
    }
  }
  line.directories = directories;
  line.directoryCount = count;
  if (help) {
    line.action = CommandAction::kHelp;
  } else if (version) {
    line.action = CommandAction::kVersion;
  } else if (count > 1 && conventions.oneDirectoryOnly) {
    line.action = CommandAction::kSeveralOnlyOne;
  }
  return line;
}

void ActOnCommandLine(const CommandLine& line, const UserConventions& conventions, const char* version) {
  switch (line.action) {
    case CommandAction::kRun:
      return;
    case CommandAction::kHelp:
      WriteLines(WritePlainOutput, conventions.help, conventions);
      EndProcess(0);
    case CommandAction::kVersion:
      WritePlainOutput("voskel-upgrade ");
      WritePlainOutput(version);
      WritePlainOutput(conventions.lineEnd);
      EndProcess(0);
    case CommandAction::kUnknownOption:
    case CommandAction::kSeveralOnlyOne:
    case CommandAction::kBadJobs:
      Refuse(line, conventions);
  }
}

}  // namespace voskel
