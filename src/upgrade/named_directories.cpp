// The named directories. Several are each upgraded by a run of this program
// of its own: a stop ends the process that met it, as it always does, and
// the next directory starts afresh, with its own lock and its own names.
#include "upgrade/named_directories.h"

#include <string_view>

#include "dosrules/dos_errors.h"
#include "platform/directories.h"
#include "platform/interrupt.h"
#include "platform/plain_output.h"
#include "platform/process_end.h"
#include "platform/system_limits.h"
#include "platform/user_conventions.h"
#include "upgrade/run_record.h"
#include "upgrade/shown_text.h"
#include "upgrade/stop_sites.h"
#include "upgrade/stop_words.h"
#include "upgrade/upgrade_run.h"

namespace voskel {

namespace {

// A run that has not ended by then is killed: its own bound in another
// user's directory has failed to end it.
inline constexpr int kRunSeconds = sites::kOthersRunSeconds;

constexpr std::string_view kLedThrough = " leads through links to ";
// "would fail" says it already.
constexpr std::string_view kWouldStop = "the upgrade would stop: ";

using Outcome = RunOutcome;

// What one directory's run came to: what its record says, and what it
// wrote for people, to be shown as it wrote it.
struct RunResult {
  int status = 0;
  Outcome outcome = Outcome::kFailed;
  std::string_view stopLine;  // "Runtime error ...", when it stopped
  std::string_view words;     // the stop's line in words, without the program's name
  std::string_view ledTo;     // where links on the way led, when they did
  bool ledToCut = false;      // and that was longer than the record holds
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

// "voskel-upgrade: " taken off the front of a line in words, where it begins so.
std::string_view WithoutProgramName(std::string_view line) {
  const std::string_view name = OsUserConventions().programName;
  if (!StartsWith(line, name)) return line;
  std::string_view rest = line;
  rest.remove_prefix(name.size());
  if (!StartsWith(rest, ": ")) return line;
  rest.remove_prefix(2);
  return rest;
}

// The line and the words of a failure, with room for the line.
struct OwnWords {
  char stopLine[kStopLineCapacity];
  char words[kStopWordsCapacity];
};

// "Runtime error 005 at 0001:0005", as the run wrote it, without its full
// stop and line end: shown as "failed (Runtime error 005 at 0001:0005): ...".
std::string_view StopLineOf(int code, StopSite site, char (&stopLine)[kStopLineCapacity]) {
  std::size_t length = FormatStopLine(code, site, stopLine);
  while (length > 0 && (stopLine[length - 1] == '\n' || stopLine[length - 1] == '\r' || stopLine[length - 1] == '.')) {
    --length;
  }
  return std::string_view(stopLine, length);
}

// The run's verdict is its record's; a run that left none (killed, crashed),
// or one that disagrees with how the process ended, is judged by its status.
RunResult ResultOf(const ChildRun& run, bool interrupted, OwnWords& own) {
  RunResult result;
  result.status = run.status;
  RunRecord record;
  const bool told = run.channelLength <= kChildChannelCapacity &&
                    DecodeRunRecord(run.channel, run.channelLength, &record) && record.status == run.status;
  if (told) {
    result.outcome = record.outcome;
    result.ledTo = record.ledTo;
    result.ledToCut = record.ledToCut;
    if (record.stopped) result.stopLine = StopLineOf(record.status, record.site, own.stopLine);
    // The note on where links led comes first; the line in words after it.
    std::string_view err(run.err, run.errLength);
    if (!record.ledTo.empty()) NextLine(err);
    result.words = WithoutProgramName(NextLine(err));
    if (StartsWith(result.words, kWouldStop)) result.words.remove_prefix(kWouldStop.size());
  } else {
    // Status 0 says the run did what it was asked.
    result.outcome = run.status == 0 ? Outcome::kUpgraded : Outcome::kFailed;
  }
  // Only this process's own interrupt ends the runs: a run's 255 is that
  // directory's failure.
  if (interrupted) {
    result.outcome = Outcome::kInterrupted;
  } else if (result.outcome == Outcome::kInterrupted) {
    result.outcome = Outcome::kFailed;
  }
  return result;
}

// A failure this process tells itself: no run there, or one it had to end.
RunResult OwnFailure(int code, StopSite site, const char* directory, bool check, OwnWords& own) {
  char (&words)[kStopWordsCapacity] = own.words;
  RunResult result;
  result.status = code;
  result.stopLine = StopLineOf(code, site, own.stopLine);
  StopContext context;
  context.directory = directory;
  context.check = check;
  std::size_t length = FormatStopWords(context, code, site, OsUserConventions(), words);
  while (length > 0 && (words[length - 1] == '\n' || words[length - 1] == '\r')) --length;
  result.words = WithoutProgramName(std::string_view(words, length));
  if (check) result.words.remove_prefix(kWouldStop.size());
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
    WriteName(result.ledTo);  // as the run showed it
    if (result.ledToCut) Write("...");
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
    NoteLinksLedTo(way.ledTo);
    WritePlainError(OsUserConventions().programName);
    WritePlainError(": ");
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
    result = ResultOf(run, run.interrupted, own);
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
  OsRunOwnPrograms(lead, line.directories, line.directoryCount, line.jobs, kRunSeconds, kChannelOption.data(),
                   ReportRun, &tally);
  // After Ctrl-C no further directory is started, and the sweep says so.
  if (tally.interrupted || tally.notStarted > 0) tally.status = kInterruptedStatus;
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
