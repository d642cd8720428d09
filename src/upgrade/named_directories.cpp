// The named directories. Several are each upgraded by a run of this program
// of its own: a stop ends the process that met it, as it always does, and
// the next directory starts afresh, with its own lock and its own names.
#include "upgrade/named_directories.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "dosrules/dos_errors.h"
#include "platform/directories.h"
#include "platform/plain_output.h"
#include "platform/process_end.h"
#include "platform/user_conventions.h"
#include "upgrade/stop_sites.h"
#include "upgrade/stop_words.h"
#include "upgrade/upgrade_run.h"

namespace voskel {

namespace {

inline constexpr int kInterruptStatus = 255;

enum class Outcome { kUpgraded, kNothing, kFailed, kInterrupted };

std::string_view Text(const char* data, std::size_t length) { return std::string_view(data, length); }

// A directory's name as given, with the bytes a terminal would act on shown as "?".
void WriteShown(std::string_view text) {
  char shown[256];
  std::size_t n = 0;
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    shown[n++] = (b < 32 || b == 127) ? '?' : c;
    if (n == sizeof shown) {
      WritePlainOutput(Text(shown, n));
      n = 0;
    }
  }
  WritePlainOutput(Text(shown, n));
}

// The first line of `text` that starts with `start`, without its line end.
std::string_view LineStarting(std::string_view text, std::string_view start) {
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.substr(0, start.size()) == start) return line;
    at = end + 1;
  }
  return {};
}

Outcome OutcomeOf(const ChildRun& run) {
  if (run.status == 0) {
    const std::string_view out = Text(run.out, run.outLength);
    return out.find(kNotFoundMessage) != std::string_view::npos ? Outcome::kNothing : Outcome::kUpgraded;
  }
  return run.interrupted || run.status == kInterruptStatus ? Outcome::kInterrupted : Outcome::kFailed;
}

void WriteNumber(int value) {
  const DecimalText text = DecimalOf(static_cast<std::uint32_t>(value));
  WritePlainOutput(Text(text.digits, text.length));
}

// "DIR: what happened", in words.
void Report(const char* directory, bool check, Outcome outcome, const ChildRun& run) {
  WriteShown(directory);
  WritePlainOutput(": ");
  switch (outcome) {
    case Outcome::kUpgraded:
      WritePlainOutput(check ? "would be upgraded" : "upgraded");
      break;
    case Outcome::kNothing:
      WritePlainOutput("nothing to upgrade (no voskel.cfg)");
      break;
    case Outcome::kInterrupted:
      WritePlainOutput("interrupted (Ctrl-C); run the upgrade there again");
      break;
    case Outcome::kFailed: {
      // "failed (Runtime error 003 at 0004:0001): " and the words, which
      // begin with a name or in lower case, as a clause after the colon.
      WritePlainOutput(check ? "would fail (" : "failed (");
      std::string_view stop = LineStarting(Text(run.out, run.outLength), "Runtime error ");
      if (!stop.empty() && stop.back() == '.') stop.remove_suffix(1);
      std::string_view words = LineStarting(Text(run.err, run.errLength), "voskel-upgrade: ");
      words.remove_prefix(std::min(words.size(), std::string_view("voskel-upgrade: ").size()));
      // "would fail" says it already.
      constexpr std::string_view kWouldStop = "the upgrade would stop: ";
      if (words.substr(0, kWouldStop.size()) == kWouldStop) words.remove_prefix(kWouldStop.size());
      if (stop.empty()) {
        WritePlainOutput("ended with status ");
        WriteNumber(run.status);
      } else {
        WriteShown(stop);
      }
      WritePlainOutput(")");
      if (!words.empty()) {
        WritePlainOutput(": ");
        WriteShown(words);
      }
      break;
    }
  }
  WritePlainOutput(OsUserConventions().lineEnd);
}

void WriteCount(int count, std::string_view what) {
  WriteNumber(count);
  WritePlainOutput(" ");
  WritePlainOutput(what);
}

}  // namespace

void EnterNamedDirectory(const char* directory) {
  RunStopContext().directory = directory;
  const int enter = OsChangeDirectory(directory);
  if (enter == 0) return;
  // A file dropped or named where its directory was meant.
  RunStopContext().directoryIsFile = enter == kDosPathNotFound && OsNamesFile(directory);
  Stop(enter, sites::kNamedDirectory);
}

void RunEachDirectory(const CommandLine& line) {
  int upgraded = 0;
  int nothing = 0;
  int failed = 0;
  int status = 0;
  int done = 0;
  bool interrupted = false;
  for (; done < line.directoryCount && !interrupted; ++done) {
    const char* directory = line.directories[done];
    const char* args[] = {line.check ? "--check" : "--", line.check ? "--" : directory,
                          line.check ? directory : nullptr, nullptr};
    static ChildRun run;
    const int start = OsRunOwnProgram(args, &run);
    Outcome outcome;
    if (start != 0) {
      // No run could start there: the words are this process's own.
      run = ChildRun{};
      run.status = start;
      char stopLine[kStopLineCapacity];
      const std::size_t length = FormatStopLine(start, sites::kNamedDirectoryRun, stopLine);
      std::memcpy(run.out, stopLine, length);
      run.outLength = length;
      StopContext context;
      context.directory = directory;
      context.check = line.check;
      char words[kStopWordsCapacity];
      const std::size_t wordsLength =
          FormatStopWords(context, start, sites::kNamedDirectoryRun, OsUserConventions(), words);
      std::memcpy(run.err, words, std::min(wordsLength, kChildTextCapacity));
      run.errLength = std::min(wordsLength, kChildTextCapacity);
      outcome = Outcome::kFailed;
    } else {
      outcome = OutcomeOf(run);
    }
    Report(directory, line.check, outcome, run);
    switch (outcome) {
      case Outcome::kUpgraded:
        ++upgraded;
        break;
      case Outcome::kNothing:
        ++nothing;
        break;
      case Outcome::kFailed:
        ++failed;
        if (status == 0) status = run.status;
        break;
      case Outcome::kInterrupted:
        ++failed;
        break;
    }
    // After Ctrl-C no further directory is started.
    if (run.interrupted || outcome == Outcome::kInterrupted) {
      interrupted = true;
      status = kInterruptStatus;
    }
  }
  WriteCount(line.directoryCount, "directories: ");
  WriteCount(upgraded, line.check ? "would be upgraded, " : "upgraded, ");
  WriteCount(nothing, "nothing to upgrade, ");
  WriteCount(failed, line.check ? "would fail" : "failed");
  if (done < line.directoryCount) {
    WritePlainOutput(", ");
    WriteCount(line.directoryCount - done, "not started");
  }
  WritePlainOutput(OsUserConventions().lineEnd);
  EndProcess(status);
}

}  // namespace voskel
