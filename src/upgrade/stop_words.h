// The line in words that follows a stop's "Runtime error" line on standard
// error: the file, what failed, and what to do, as the user's system says it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/process_end.h"
#include "platform/stop_words_hook.h"
#include "platform/user_conventions.h"

namespace voskel {

// What the words name besides the row of the stop table: where the run is,
// the names as this directory spells them, and a number that did not parse.
struct StopContext {
  const char* directory = nullptr;  // as the command line named it; nullptr for the current one
  const char* oldName = "voskel.cfg";
  const char* newName = "voskel2.cfg";
  bool check = false;               // a dry run: the words say the upgrade would stop
  unsigned char badToken[32] = {};
  std::size_t badTokenLength = 0;
  std::uint32_t badTokenLine = 0;   // the line it stands on, 0 when unknown
  const char* link = nullptr;       // a link on the way to the directory that was not followed
  const char* linkOwner = nullptr;  // and whose it is
};

// Pure: the line for a stop with `code` at `site`, its line end included,
// into `out`; returns its length. Bytes of names and numbers that a
// terminal would act on are shown escaped.
std::size_t FormatStopWords(const StopContext& context, int code, StopSite site, const UserConventions& conventions,
                            char (&out)[kStopWordsCapacity]);

// The run's own context, which the stop writes from.
StopContext& RunStopContext();

// Hands the run's words to the fatal stop, which writes them after its line.
void SpeakAtStops();

}  // namespace voskel
