// The named directories. Several are each upgraded by a run of this program
// of its own: a stop ends the process that met it, as it always does, and
// the next directory starts afresh, with its own lock and its own names.
#include "upgrade/named_directories.h"

#include <string_view>

#include "dosrules/dos_errors.h"
#include "platform/directories.h"
#include "platform/plain_output.h"
#include "platform/process_end.h"
#include "platform/system_limits.h"
#include "platform/user_conventions.h"
#include "upgrade/shown_text.h"
#include "upgrade/stop_sites.h"
#include "upgrade/stop_words.h"
#include "upgrade/upgrade_run.h"

namespace voskel {

namespace {

inline constexpr int kInterruptStatus = 255;
// A run that has not ended by then is killed: its own bound in another
// user's directory has failed to end it.
inline constexpr int kRunSeconds = sites::kOthersRunSeconds;

constexpr std::string_view kWordsStart = "voskel-upgrade: ";
constexpr std::string_view kLedThrough = " leads through links to ";
constexpr std::string_view kUpgradedAlready = " is there: it is upgraded already,";
// "would fail" says it already.
constexpr std::string_view kWouldStop = "the upgrade would stop: ";

enum class Outcome { kUpgraded, kNothing, kAlready, kFailed, kInterrupted };

// What one directory's run came to, read once from what it wrote.
struct RunResult {
  int status = 0;
  Outcome outcome = Outcome::kFailed;
  std::string_view stopLine;  // "Runtime error ...", when it stopped
  std::string_view words;     // the stop's line in words, without the program's name
  std::string_view ledTo;     // where links on the way led, when they did
};

void Write(std::string_view text) { WritePlainOutput(text); }
void WriteName(std::string_view text) { WriteShownName(text, WritePlainOutput); }
void WriteText(std::string_view text) { WriteShown(text, WritePlainOutput); }

// Takes the next line of `text`, without its line end.
std::string_view NextLine(std::string_view& text) {
  const std::size_t end = text.find('\n');
  std::string_view line = text.substr(0, end);
  text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

bool StartsWith(std::string_view text, std::string_view start) { return text.substr(0, start.size()) == start; }

// What follows the first `n` bytes of `text`, none when it is shorter. Not
// substr(n), whose throw would link the C++ runtime's exceptions (and on
// some machines its thread-local storage, from the dynamic loader).
std::string_view After(std::string_view text, std::size_t n) {
  text.remove_prefix(n < text.size() ? n : text.size());
  return text;
}

RunResult ResultOf(const ChildRun& run, std::string_view directory, bool interrupted) {
  RunResult result;
  result.status = run.status;
  const std::string_view out(run.out, run.outLength);
  for (std::string_view rest = out; !rest.empty() && result.stopLine.empty();) {
    const std::string_view line = NextLine(rest);
    if (StartsWith(line, "Runtime error ")) result.stopLine = line;
  }
  // Shown as "failed (Runtime error 005 at 0001:0005): ...".
  if (!result.stopLine.empty() && result.stopLine.back() == '.') result.stopLine.remove_suffix(1);
  // The note a run writes when links led it elsewhere: "voskel-upgrade: DIR
  // leads through links to WHERE", DIR shown as it shows it, so that no
  // name can pass for the note.
  static char shown[8 * 4096 + 64];
  const std::string_view note(shown, ShowName(directory, shown, sizeof shown));
  for (std::string_view rest(run.err, run.errLength); !rest.empty();) {
    std::string_view line = NextLine(rest);
    if (!StartsWith(line, kWordsStart)) continue;
    line.remove_prefix(kWordsStart.size());
    if (!note.empty() && StartsWith(line, note) && StartsWith(After(line, note.size()), kLedThrough)) {
      result.ledTo = After(line, note.size() + kLedThrough.size());
    } else if (result.words.empty()) {
      result.words = line;
    }
  }
  if (StartsWith(result.words, kWouldStop)) result.words.remove_prefix(kWouldStop.size());
  // Only this process's own interrupt ends the runs: a run's 255 is that
  // directory's failure.
  if (interrupted) {
    result.outcome = Outcome::kInterrupted;
  } else if (run.status == 0 && !run.ended) {
    const bool none = out.find(kNotFoundMessage) != std::string_view::npos;
    // A run that found voskel2.cfg and no voskel.cfg says so in its words.
    const bool already = none && std::string_view(run.err, run.errLength).find(kUpgradedAlready) != std::string_view::npos;
    result.outcome = already ? Outcome::kAlready : none ? Outcome::kNothing : Outcome::kUpgraded;
  }
  return result;
}

// The line and the words of a failure this process tells itself.
struct OwnWords {
  char stopLine[kStopLineCapacity];
  char words[kStopWordsCapacity];
};

// A failure this process tells itself: no run there, or one it had to end.
RunResult OwnFailure(int code, StopSite site, const char* directory, bool check, OwnWords& own) {
  char (&stopLine)[kStopLineCapacity] = own.stopLine;
  char (&words)[kStopWordsCapacity] = own.words;
  RunResult result;
  result.status = code;
  std::size_t length = FormatStopLine(code, site, stopLine);
  while (length > 0 && (stopLine[length - 1] == '\n' || stopLine[length - 1] == '\r' || stopLine[length - 1] == '.')) {
    --length;
  }
  result.stopLine = std::string_view(stopLine, length);
  StopContext context;
  context.directory = directory;
  context.check = check;
  length = FormatStopWords(context, code, site, OsUserConventions(), words);
  while (length > 0 && (words[length - 1] == '\n' || words[length - 1] == '\r')) --length;
  result.words = std::string_view(words, length);
  result.words.remove_prefix(kWordsStart.size() + (check ? kWouldStop.size() : 0));
  return result;
}

void WriteNumber(int value) {
  const DecimalText text = DecimalOf(static_cast<std::uint32_t>(value));
  Write(std::string_view(text.digits, text.length));
}

// "DIR: what happened", in words; "DIR (links led to WHERE): ..." where they did.
void Report(const char* directory, bool check, const RunResult& result) {
  WriteName(directory);
  if (!result.ledTo.empty()) {
    Write(" (links led to ");
    WriteText(result.ledTo);  // as the run showed it
    Write(")");
  }
  Write(": ");
  switch (result.outcome) {
    case Outcome::kUpgraded:
      Write(check ? "would be upgraded" : "upgraded");
      break;
    case Outcome::kNothing:
      Write("nothing to upgrade (no voskel.cfg)");
      break;
    case Outcome::kAlready:
      Write("upgraded already (voskel2.cfg and no voskel.cfg)");
      break;
    case Outcome::kInterrupted:
      Write("interrupted (Ctrl-C); run the upgrade there again");
      break;
    case Outcome::kFailed:
      // "failed (Runtime error 003 at 0004:0001): " and the words, which
      // begin with a name or in lower case, as a clause after the colon.
      Write(check ? "would fail (" : "failed (");
      if (result.stopLine.empty()) {
        Write("ended with status ");
        WriteNumber(result.status);
      } else {
        WriteText(result.stopLine);
      }
      Write(")");
      if (!result.words.empty()) {
        Write(": ");
        WriteText(result.words);
      }
      break;
  }
  Write(OsUserConventions().lineEnd);
}

void WriteCount(int count, std::string_view what) {
  WriteNumber(count);
  Write(" ");
  Write(what);
}

}  // namespace

void EnterNamedDirectory(const char* directory) {
  StopContext& context = RunStopContext();
  context.directory = directory;
  DirectoryWay way;
  const int enter = OsChangeDirectory(directory, &way);
  // Links are judged where root visits other users' directories; elsewhere
  // (DOS) none is refused or followed, and the code stays out.
  if (kRunsInOthersDirectories && way.refusedLink != nullptr) {
    context.link = way.refusedLink;
    context.linkOwner = way.linkOwner;
    Stop(sites::kNamedDirectoryLink);
  }
  if (kRunsInOthersDirectories && way.closedFileSystem) Stop(sites::kNamedDirectoryClosedMount);
  if (enter != 0) {
    // A file dropped or named where its directory was meant.
    context.directoryIsFile = enter == kDosPathNotFound && OsNamesFile(directory);
    Stop(enter, sites::kNamedDirectory);
  }
  if (kRunsInOthersDirectories && way.ledTo != nullptr) {
    WritePlainError(kWordsStart);
    WriteShownName(directory, WritePlainError);
    WritePlainError(kLedThrough);
    WriteShownName(way.ledTo, WritePlainError);
    WritePlainError(OsUserConventions().lineEnd);
  }
}

namespace {

// The tally of a sweep, as its runs are reported.
struct Tally {
  const CommandLine* line;
  int upgraded = 0;
  int nothing = 0;
  int failed = 0;
  int notStarted = 0;
  int unended = 0;
  int status = 0;
  bool interrupted = false;
};

void ReportRun(int index, const ChildRun& run, void* context) {
  Tally& tally = *static_cast<Tally*>(context);
  const CommandLine& line = *tally.line;
  if (run.notStarted) {
    ++tally.notStarted;
    return;
  }
  const char* directory = line.directories[index];
  if (run.sameAs >= 0) {
    // Named before, under this name or another: its line says how it went.
    WriteName(directory);
    Write(": the same directory as ");
    WriteName(line.directories[run.sameAs]);
    Write(", not run again");
    Write(OsUserConventions().lineEnd);
    ++tally.nothing;
    return;
  }
  RunResult result;
  OwnWords own;
  if (run.startFailure != 0) {
    result = OwnFailure(run.startFailure, sites::kNamedDirectoryRun, directory, line.check, own);
  } else if (run.ended && !run.interrupted) {
    result = OwnFailure(kDosAccessDenied, run.unended ? sites::kNamedDirectoryUnended : sites::kNamedDirectoryEnded,
                        directory, line.check, own);
  } else {
    result = ResultOf(run, directory, run.interrupted);
  }
  Report(directory, line.check, result);
  tally.unended += run.unended ? 1 : 0;
  switch (result.outcome) {
    case Outcome::kUpgraded:
      ++tally.upgraded;
      break;
    case Outcome::kNothing:
    case Outcome::kAlready:
      ++tally.nothing;
      break;
    case Outcome::kFailed:
      ++tally.failed;
      if (tally.status == 0) tally.status = result.status;
      break;
    case Outcome::kInterrupted:
      ++tally.failed;
      tally.interrupted = true;
      break;
  }
}

}  // namespace

void RunEachDirectory(const CommandLine& line) {
  Tally tally{&line};
  // No run of a sweep waits for another's lock: it says the directory is
  // busy, and the others go on.
  const char* const lead[] = {"--no-wait", line.check ? "--check" : "--", line.check ? "--" : nullptr, nullptr};
  OsRunOwnPrograms(lead, line.directories, line.directoryCount, line.jobs, kRunSeconds, ReportRun, &tally);
  // After Ctrl-C no further directory is started, and the sweep says so.
  if (tally.interrupted || tally.notStarted > 0) tally.status = kInterruptStatus;
  WriteCount(line.directoryCount, OsUserConventions().directoriesWord);
  Write(": ");
  WriteCount(tally.upgraded, line.check ? "would be upgraded, " : "upgraded, ");
  WriteCount(tally.nothing, "nothing to upgrade, ");
  WriteCount(tally.failed, line.check ? "would fail" : "failed");
  if (tally.notStarted > 0) {
    Write(", ");
    WriteCount(tally.notStarted, "not started");
  }
  if (tally.unended > 0) {
    Write("; ");
    WriteCount(tally.unended, tally.unended == 1 ? "run could not be ended" : "runs could not be ended");
  }
  Write(OsUserConventions().lineEnd);
  EndProcess(tally.status);
}

}  // namespace voskel
