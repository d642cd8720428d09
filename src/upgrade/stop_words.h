// The end of a run at a site of the stop table (stop_sites.h): the table's
// row decides the code where it names one, and the line in words that
// follows the "Runtime error" line on standard error: the file, what failed,
// and what to do, as the user's system says it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/file_ops.h"
#include "platform/user_conventions.h"
#include "upgrade/stop_sites.h"

namespace voskel {

inline constexpr std::size_t kStopWordsCapacity = 1024;

// What the words name besides the row of the stop table: where the run is,
// the names as this directory spells them, and a number that did not parse.
struct StopContext {
  const char* directory = nullptr;  // as the command line named it; nullptr for the current one
  const char* oldName = "voskel.cfg";
  const char* newName = "voskel2.cfg";
  bool check = false;               // a dry run: the words say the upgrade would stop
  bool directoryIsFile = false;     // the directory named is a file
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

// What the run found when there was no "voskel.cfg" to upgrade.
struct NotFoundFacts {
  const char* directory = nullptr;  // the one searched, in full; nullptr when the system cannot tell
  bool newConfigThere = false;      // a "voskel2.cfg" is there: it was upgraded before
  bool windowOfItsOwn = false;      // OsRunsInWindowOfItsOwn
};

// Pure: the line in words that follows the not-found message, its line end
// included, into `out`; returns its length.
std::size_t FormatNotFoundWords(const NotFoundFacts& facts, const UserConventions& conventions,
                                char (&out)[kStopWordsCapacity]);

// Pure: the names of the run's files in the `length` bytes of `text`
// ("voskel.cfg", "voskel2.cfg", "voskel2.$$$") put in capitals, as DOS shows
// them, where no letter or digit comes before; every other byte stays as it is.
void CapitalizeNames(char* text, std::size_t length);

// The line in words after an interrupt's end when the files are as `leaves`
// says, without the program's name before it or the line end after it.
const char* InterruptWords(sites::StopLeaves leaves);

// From here on an interrupt's end says that the files are as `leaves` says.
void SayOnInterrupt(sites::StopLeaves leaves);

// A number in decimal digits, as the words and the reports of several
// directories write it.
struct DecimalText {
  char digits[10];
  std::size_t length;
};
DecimalText DecimalOf(std::uint32_t value);

// The run's own context, which the stop writes from.
StopContext& RunStopContext();

// Not defined anywhere: naming a site of the wrong kind calls it while the
// program is compiled, which fails the build there.
void TheSiteHasASystemCode();
void TheSiteHasAFixedCode();

// A site whose row names the code it always stops with. Checked as the
// program is compiled.
struct FixedCodeSite {
  StopSite site;
  int code;
  consteval FixedCodeSite(StopSite s) : site(s), code(0) {  // NOLINT: a site is taken as it is named
    const sites::StopEntry* entry = sites::FindStopEntry(s);
    if (entry == nullptr || entry->code == 0) TheSiteHasASystemCode();
    code = entry->code;
  }
};

// A site where a call to the system failed, which stops with that call's code.
struct SystemCodeSite {
  StopSite site;
  consteval SystemCodeSite(StopSite s) : site(s) {  // NOLINT: a site is taken as it is named
    const sites::StopEntry* entry = sites::FindStopEntry(s);
    if (entry == nullptr || entry->code != 0) TheSiteHasAFixedCode();
  }
};

// Ends the run at `site` with its row's code, the line and the words.
[[noreturn]] void Stop(FixedCodeSite site);
// Ends the run at `site` with the code of the failed call.
[[noreturn]] void Stop(int code, SystemCodeSite site);
// From `seconds` on, the run is ended at `site` at its next file call, as
// Stop(site) ends it, the temporary file discarded first (file_ops.h,
// OsBoundRun); its words are put together now.
void BoundRun(int seconds, FixedCodeSite site);
// From now on, a read of the settings' `file` past `size` bytes ends the
// run as a file that grew while it was read (OsStopIfReadPast).
void StopIfSettingsGrow(FileHandle file, std::uint64_t size);
// Ends the run while reading the item of version-1 line `line` (1 to 63):
// the reader's code, the system's or 106 for a number that does not parse.
[[noreturn]] void StopReadingItem(int code, int line);

}  // namespace voskel
