// The stop's line in words, put together from the row of the stop table, the
// error code and the names of this run; and the stop itself.
#include "upgrade/stop_words.h"

#include <cstring>
#include <string_view>

#include "dosrules/dos_errors.h"
#include "platform/file_ops.h"
#include "platform/interrupt.h"
#include "platform/process_end.h"
#include "platform/system_limits.h"
#include "upgrade/new_config_writer.h"
#include "upgrade/shown_text.h"
#include "upgrade/temp_file.h"

namespace voskel {

namespace {

// Appends to a fixed buffer, keeping room for the line end; what does not
// fit is cut.
struct Line {
  char* out;
  std::size_t capacity;
  std::size_t length = 0;

  void Put(char c) {
    if (length + 3 < capacity) out[length++] = c;
  }
  void Put(const char* text) {
    while (*text != '\0') Put(*text++);
  }
  // Text from outside, as it may be shown (shown_text.h).
  void PutShown(std::string_view text) {
    if (length + 3 >= capacity) return;
    std::size_t taken = 0;
    length += ShowSafely(text, out + length, capacity - 3 - length, &taken);
  }
  // The line end, in the room always kept for it; returns the whole length.
  std::size_t End(const char* lineEnd) {
    while (*lineEnd != '\0') out[length++] = *lineEnd++;
    return length;
  }
};

void PutName(Line& line, const char* name) { line.PutShown(name); }

bool NeedsQuotes(const char* name) {
  for (const char* p = name; *p != '\0'; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       std::strchr("._-+/:\\", c) != nullptr;
    if (!plain) return true;
  }
  return false;
}

// A name as a command line takes it, quoted where it holds anything a shell
// would split or expand.
void PutQuoted(Line& line, const UserConventions& conventions, const char* name) {
  if (!NeedsQuotes(name)) {
    PutName(line, name);
    return;
  }
  line.Put(conventions.quote);
  std::string_view rest = name;
  for (;;) {
    const std::size_t quote = conventions.quote == '\'' ? rest.find('\'') : std::string_view::npos;
    line.PutShown(rest.substr(0, quote));
    if (quote == std::string_view::npos) break;
    line.Put("'\\''");
    rest.remove_prefix(quote + 1);
  }
  line.Put(conventions.quote);
}

// In quotes, so a quote or a backslash in it is escaped too.
void PutToken(Line& line, const StopContext& context) {
  line.Put('"');
  std::string_view rest(reinterpret_cast<const char*>(context.badToken), context.badTokenLength);
  for (;;) {
    const std::size_t special = rest.find_first_of("\"\\");
    line.PutShown(rest.substr(0, special));
    if (special == std::string_view::npos) break;
    line.Put('\\');
    line.Put(rest[special]);
    rest.remove_prefix(special + 1);
  }
  line.Put('"');
}

void PutDecimal(Line& line, unsigned value) {
  const DecimalText text = DecimalOf(value);
  for (std::size_t i = 0; i < text.length; ++i) line.Put(text.digits[i]);
}

struct CodeWords {
  int code;
  const char* reason;
  const char* remedy;
};

// What each error code means to the user, and what helps; "@" stands for
// the system's word for a directory.
constexpr CodeWords kCodeWords[] = {
    {kDosFileNotFound, "it is not there", "check that nothing else moves files there"},
    {kDosPathNotFound, "there is no @ of that name", "check the name of the @"},
    {kDosNoHandleLeft, "too many files are open", "close other programs"},
    {kDosAccessDenied, "access denied", "check that this user may read and write there"},
    {kDosDiskFull, "the disk is full", "free some space on the disk"},
    {kDosWriteProtected, "the disk is read-only or write-protected", "make the disk writable"},
    {kDosDriveNotReady, "the drive is not ready", "check the drive"},
    {kDosGeneralFailure, "the disk reported an error", "check the disk, or copy the @ to a sound one"},
};

void PutWords(Line& line, const char* text, const UserConventions& conventions) {
  for (; *text != '\0'; ++text) {
    if (*text == '@') {
      line.Put(conventions.directoryWord);
    } else {
      line.Put(*text);
    }
  }
}

const CodeWords& WordsForCode(int code) {
  for (const CodeWords& words : kCodeWords) {
    if (words.code == code) return words;
  }
  static constexpr CodeWords kOther{0, "the system reported an error", "check the disk"};
  return kOther;
}

bool IsSeparator(char c, const UserConventions& conventions) { return c == '/' || c == conventions.pathSeparator; }

// A file named where a directory was wanted: its own directory, as the name
// gives it, is the one to name instead, or none where it is the current one.
void PutNamedFile(Line& line, const StopContext& context, const UserConventions& conventions) {
  const char* path = context.directory;
  std::size_t cut = std::strlen(path);
  while (cut > 0 && !IsSeparator(path[cut - 1], conventions)) --cut;
  // "C:VOSKEL.CFG" is in the current directory of drive C.
  const bool drive = conventions.slashOptions && path[0] != '\0' && path[1] == ':';
  PutName(line, path);
  line.Put(" is a file, not a ");
  line.Put(conventions.directoryWord);
  if (cut == 0 && !drive) {
    line.Put(": it is in the current ");
    line.Put(conventions.directoryWord);
    line.Put(", where the upgrade runs when none is named; run it without naming one");
    return;
  }
  // The root keeps its separator: "/", "C:\\".
  std::size_t keep = cut - 1;
  if (cut == 0) {
    keep = 2;
  } else if (cut == 1 || (drive && cut == 3)) {
    keep = cut;
  }
  char folder[512];
  std::size_t n = 0;
  for (; n < keep && n + 1 < sizeof folder; ++n) folder[n] = path[n];
  folder[n] = '\0';
  line.Put("; name the ");
  line.Put(conventions.directoryWord);
  line.Put(" that holds it, ");
  PutName(line, folder);
  line.Put(", then run again");
}

// "the directory DIR", or "the current directory" for nullptr, in the system's word.
void PutDirectory(Line& line, const UserConventions& conventions, const char* directory) {
  line.Put(directory != nullptr ? "the " : "the current ");
  line.Put(conventions.directoryWord);
  if (directory == nullptr) return;
  line.Put(' ');
  PutName(line, directory);
}

// The subject of the line: the file in the run's directory, or the directory.
void PutSubject(Line& line, const StopContext& context, const UserConventions& conventions, const char* name) {
  if (context.directory != nullptr) {
    PutName(line, context.directory);
    const std::size_t n = std::strlen(context.directory);
    const char last = n > 0 ? context.directory[n - 1] : '\0';
    if (last != '/' && last != conventions.pathSeparator) line.Put(conventions.pathSeparator);
  }
  PutName(line, name);
}

void PutPath(Line& line, const StopContext& context, const UserConventions& conventions, const char* name) {
  char path[512];
  Line p{path, sizeof path};
  PutSubject(p, context, conventions, name);
  path[p.length] = '\0';
  PutQuoted(line, conventions, path);
}

// The name of the file a row is about, as this run spells it; nullptr for
// the directory.
const char* FileOf(const sites::StopEntry& entry, const StopContext& context) {
  switch (entry.file) {
    case sites::StopFile::kOldConfig:
      return context.oldName;
    case sites::StopFile::kNewConfig:
      return context.newName;
    case sites::StopFile::kTempFile:
      return kTempFileName;
    case sites::StopFile::kDirectory:
      return nullptr;
  }
  return nullptr;
}

// "(chmod u+w voskel2.cfg)", where the row names a command and the system has one.
void PutCommand(Line& line, const sites::StopEntry& entry, const StopContext& context,
                const UserConventions& conventions, const char* name) {
  if (entry.how == sites::StopRemedy::kMakeWritable && conventions.makeWritable != nullptr) {
    line.Put(" (");
    line.Put(conventions.makeWritable);
    line.Put(' ');
    PutPath(line, context, conventions, name);
    line.Put(')');
  } else if (entry.how == sites::StopRemedy::kMakeDirWritable && conventions.makeDirWritable != nullptr) {
    line.Put(" (");
    line.Put(conventions.makeDirWritable);
    line.Put(' ');
    PutQuoted(line, conventions, context.directory != nullptr ? context.directory : ".");
    line.Put(')');
  }
}

// The line an item's stop names: where a bad number stands, when that is
// known, otherwise the item's own line in a file of one item a line.
unsigned LineShown(const StopContext& context, int code, StopSite site) {
  return code == kDosInvalidNumber && context.badTokenLine != 0 ? context.badTokenLine : site.offset;
}

// What happened and what to do, after the subject.
void PutWhatAndRemedy(Line& line, const sites::StopEntry& entry, int code, StopSite site, const StopContext& context,
                      const UserConventions& conventions, const char* name) {
  if (sites::IsItemSite(site) && code == kDosInvalidNumber) {
    line.Put(": ");
    PutToken(line, context);
    line.Put(" is not a number");
    const unsigned shown = LineShown(context, code, site);
    if (shown != site.offset) {
      // Blank lines before it moved the item down the file.
      line.Put(" (item ");
      PutDecimal(line, site.offset);
      line.Put(')');
    }
    line.Put("; correct line ");
    PutDecimal(line, shown);
    return;
  }
  const auto putFromCode = [&] {
    const CodeWords& words = WordsForCode(code);
    line.Put(": ");
    PutWords(line, words.reason, conventions);
    line.Put("; ");
    PutWords(line, words.remedy, conventions);
  };
  // A row this system never meets keeps no words here (stop_sites.h).
  if (entry.what == nullptr) {
    putFromCode();
    return;
  }
  line.Put(' ');
  for (const char* p = entry.what; *p != '\0'; ++p) {
    if (*p == '#') {
      PutDecimal(line, static_cast<unsigned>(entry.quoted));
    } else {
      line.Put(*p);
    }
  }
  if (sites::SameSite(site, sites::kNamedDirectoryLink) && context.link != nullptr) {
    line.Put(": the link ");
    PutName(line, context.link);
    line.Put(" is ");
    PutName(line, context.linkOwner != nullptr ? context.linkOwner : "another user");
    line.Put("'s");
  }
  // A check that asked the system may be refused for another reason than
  // access (a read-only disk); then the code says what to do.
  if (entry.how == sites::StopRemedy::kFromCode || (entry.code == 0 && code != kDosAccessDenied)) {
    putFromCode();
    return;
  }
  line.Put("; ");
  line.Put(entry.remedy);
  PutCommand(line, entry, context, conventions, name);
}

}  // namespace

std::size_t FormatStopWords(const StopContext& context, int code, StopSite site, const UserConventions& conventions,
                            char (&out)[kStopWordsCapacity]) {
  Line line{out, kStopWordsCapacity};
  line.Put(conventions.programName);
  line.Put(": ");
  if (context.check) line.Put("the upgrade would stop: ");
  const sites::StopEntry* entry = sites::FindStopEntry(site);
  if (context.directoryIsFile && context.directory != nullptr && sites::SameSite(site, sites::kNamedDirectory)) {
    PutNamedFile(line, context, conventions);
  } else if (entry == nullptr) {
    line.Put("stopped at a location of no row in its table; report this");
  } else {
    const char* name = FileOf(*entry, context);
    if (name != nullptr) {
      PutSubject(line, context, conventions, name);
    } else {
      PutDirectory(line, conventions, context.directory);
    }
    if (sites::IsItemSite(site)) {
      line.Put(" line ");
      PutDecimal(line, LineShown(context, code, site));
    }
    PutWhatAndRemedy(line, *entry, code, site, context, conventions, name);
    line.Put(", then run again");
  }
  if (conventions.namesInCapitals) CapitalizeNames(out, line.length);
  return line.End(conventions.lineEnd);
}

std::size_t FormatNotFoundWords(const NotFoundFacts& facts, const UserConventions& conventions,
                                char (&out)[kStopWordsCapacity]) {
  Line line{out, kStopWordsCapacity};
  line.Put(conventions.programName);
  line.Put(": there is no voskel.cfg in ");
  PutDirectory(line, conventions, facts.directory);
  if (facts.newConfigThere) {
    line.Put(", but ");
    line.Put(kNewConfigName);
    line.Put(" is there: it is upgraded already, and nothing was changed");
  } else {
    line.Put(", so nothing was changed; ");
    line.Put(facts.windowOfItsOwn && conventions.whereToRunFromWindow != nullptr ? conventions.whereToRunFromWindow
                                                                                 : conventions.whereToRun);
  }
  if (conventions.namesInCapitals) CapitalizeNames(out, line.length);
  return line.End(conventions.lineEnd);
}

void CapitalizeNames(char* text, std::size_t length) {
  static constexpr std::string_view kNames[] = {"voskel.cfg", "voskel2.cfg", "voskel2.$$$"};
  for (std::size_t at = 0; at < length; ++at) {
    // Only a name of its own, not the end of another one.
    const char before = at > 0 ? text[at - 1] : ' ';
    if ((before >= 'a' && before <= 'z') || (before >= '0' && before <= '9')) continue;
    for (const std::string_view name : kNames) {
      if (std::string_view(text + at, length - at).substr(0, name.size()) != name) continue;
      for (std::size_t i = 0; i < name.size(); ++i) {
        if (text[at + i] >= 'a' && text[at + i] <= 'z') text[at + i] = static_cast<char>(text[at + i] - 32);
      }
    }
  }
}

const char* InterruptWords(sites::StopLeaves leaves) {
  switch (leaves) {
    case sites::StopLeaves::kNothingWritten:
    case sites::StopLeaves::kTempRemoved:
      break;
    case sites::StopLeaves::kBoth:
      return "interrupted; voskel2.cfg is complete and voskel.cfg is still there: run the upgrade "
             "again to finish it";
    case sites::StopLeaves::kUpgraded:
      return "interrupted after the upgrade was done: voskel2.cfg is written and voskel.cfg removed";
  }
  return "interrupted; nothing was changed";
}

void SayOnInterrupt(sites::StopLeaves leaves) {
  const char* words = InterruptWords(leaves);
  if (OsUserConventions().namesInCapitals) {
    static char shown[128];
    std::size_t n = 0;
    for (; words[n] != '\0' && n + 1 < sizeof shown; ++n) shown[n] = words[n];
    shown[n] = '\0';
    CapitalizeNames(shown, n);
    words = shown;
  }
  SetInterruptWords(words);
}

DecimalText DecimalOf(std::uint32_t value) {
  DecimalText text{};
  // The digits come lowest first, so they are put at the end and moved up.
  std::size_t at = sizeof text.digits;
  do {
    text.digits[--at] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  text.length = sizeof text.digits - at;
  for (std::size_t i = 0; i < text.length; ++i) text.digits[i] = text.digits[at + i];
  return text;
}

StopContext& RunStopContext() {
  static StopContext context;
  return context;
}

namespace {

[[noreturn]] void StopAt(int code, StopSite site) {
  // No stop leaves a live temporary file behind (temp_file.h).
  TempDiscard();
  // An interrupt waiting wins over the stop; its words say what the stop left.
  if (const sites::StopEntry* entry = sites::FindStopEntry(site)) SayOnInterrupt(entry->leaves);
  char words[kStopWordsCapacity];
  const std::size_t length = FormatStopWords(RunStopContext(), code, site, OsUserConventions(), words);
  FatalIoStop(code, site, {words, length});
}

}  // namespace

void Stop(FixedCodeSite site) { StopAt(site.code, site.site); }

void Stop(int code, SystemCodeSite site) { StopAt(code, site.site); }

void BoundRun(int seconds, FixedCodeSite site) {
  // Not where no run works in another's directory: DOS keeps its room.
  if constexpr (!kRunsInOthersDirectories) return;
  static char words[kStopWordsCapacity];
  const std::size_t length = FormatStopWords(RunStopContext(), site.code, site.site, OsUserConventions(), words);
  OsBoundRun(seconds, site.code, site.site, {words, length}, TempDiscard);
}

void StopIfSettingsGrow(FileHandle file, std::uint64_t size) {
  // The words are put together only if it grows: a run that reads a plain
  // file keeps its stack for the reading.
  OsStopIfReadPast(file, size, [] { Stop(sites::kOldConfigGrew); });
}

void StopReadingItem(int code, int line) { StopAt(code, sites::OldConfigItem(line)); }

}  // namespace voskel
