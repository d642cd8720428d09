// The ends of the process as every system has them, over each system's
// primitives (process_system.h): a pending interrupt first, then the
// console's own state, then the lines of a stop, then the end.
#include "platform/process_end.h"

#include "platform/console.h"
#include "platform/console_system.h"
#include "platform/interrupt.h"
#include "platform/process_system.h"
#include "platform/system_limits.h"
#include "platform/user_conventions.h"

namespace voskel {

namespace {

const char* interruptWords = nullptr;
ProcessEndListener endListener = nullptr;

}  // namespace

void SetInterruptWords(const char* words) { interruptWords = words; }

void WriteInterruptWords() {
  if (interruptWords == nullptr) return;
  const UserConventions& conventions = OsUserConventions();
  const std::string_view name = conventions.programName;
  SystemWriteStandardError(name.data(), name.size());
  SystemWriteStandardError(": ", 2);
  const std::string_view words = interruptWords;
  SystemWriteStandardError(words.data(), words.size());
  const std::string_view end = conventions.lineEnd;
  SystemWriteStandardError(end.data(), end.size());
}

void HearProcessEnd(ProcessEndListener listener) {
  if constexpr (!kOneDirectoryARun) endListener = listener;
}

void TellProcessEnd(const ProcessEndFacts& end) {
  if constexpr (kOneDirectoryARun) return;
  // Once: a listener that itself ended the process is not heard again.
  const ProcessEndListener listener = endListener;
  endListener = nullptr;
  if (listener != nullptr) listener(end);
}

void ActOnPendingInterrupt() {
  if (!SystemInterruptPending()) return;
  SystemConsoleDropTypedAhead();
  SystemConsoleWrite("^C\r\n", 4);
  SystemConsoleRestore();
  // The words are no console text: after the terminal has its colours back.
  WriteInterruptWords();
  TellProcessEnd(kInterruptedEnd);
  SystemEndNow(kInterruptedStatus);
}

void EndProcess(int status) {
  ConsoleAtProcessEnd();
  SystemBeforeEnd();
  ProcessEndFacts end;
  end.status = status;
  TellProcessEnd(end);
  SystemEndNow(status);
}

void FatalIoStop(int code, StopSite site, std::string_view words) {
  // The console's own colours come back first: the line is no console text.
  ConsoleAtProcessEnd();
  char line[kStopLineCapacity];
  SystemWriteStandardOutput(line, FormatStopLine(code, site, line));
  SystemWriteStandardError(words.data(), words.size());
  SystemBeforeEnd();
  ProcessEndFacts end;
  end.status = code & 0xFF;
  end.stopped = true;
  end.site = site;
  TellProcessEnd(end);
  SystemEndNow(code & 0xFF);
}

}  // namespace voskel
