// The design document's and the manual's tables of stop locations say what the code's
// table says, row for row: a location added, changed or dropped in one place
// and not in the others fails here. On a failure the expected text is shown,
// ready to be put between the markers.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "upgrade/stop_sites.h"

namespace voskel {
namespace {

// Both halves are upper-case hex padded to four digits, so segment 0x1A with offset 0x2B gives
// "001A:002B".
std::string Location(StopSite site) {
  char text[16];
  std::snprintf(text, sizeof text, "%04X:%04X", site.segment, site.offset);
  return text;
}

// The item test comes first, so an item row reads "any, 106" whatever its code field holds.
// Otherwise 0 means any code, and a number is padded to three digits: 5 gives "005".
std::string Code(const sites::StopEntry& entry) {
  if (sites::IsItemSite(entry.site)) return "any, 106";
  if (entry.code == 0) return "any";
  char text[8];
  std::snprintf(text, sizeof text, "%03d", entry.code);
  return text;
}

// What the row says, with the number it quotes in its place.
std::string What(const sites::StopEntry& entry) {
  std::string what = entry.what;
  const std::size_t at = what.find('#');
  if (at != std::string::npos) what.replace(at, 1, std::to_string(entry.quoted));
  return what;
}

// The parts of a row as plain words; `name` wraps a file name as each format shows one.
struct Row {
  std::string location, code, says, todo, leaves;
};

// Both tables get their wording here, so they can differ only in markup. `name` takes a string and
// returns it marked up; it is applied to whole commands as well as to file names.
template <typename Name>
Row RowOf(const sites::StopEntry& entry, Name name) {
  Row row;
  const bool item = sites::IsItemSite(entry.site);
  // One item entry stands for a range of locations, from its own site to that of the last item.
  row.location =
      item ? Location(entry.site) + " to " + Location(sites::OldConfigItem(sites::kItemCount)) : Location(entry.site);
  row.code = Code(entry);
  std::string file;
  // The directory is described in plain words, so it alone does not go through `name`.
  switch (entry.file) {
    case sites::StopFile::kOldConfig:
      file = name("voskel.cfg");
      break;
    case sites::StopFile::kNewConfig:
      file = name("voskel2.cfg");
      break;
    case sites::StopFile::kTempFile:
      file = name("voskel2.cfg.tmp");
      break;
    case sites::StopFile::kDirectory:
      file = "the directory";
      break;
  }
  // An item row has fixed advice; its `how` and `remedy` are not looked at.
  if (item) {
    row.says = file + " line N " + What(entry) + "; with 106, the number there does not parse";
    row.todo = "with 106, correct line N; otherwise as the code says";
  } else {
    row.says = file + " " + What(entry);
    switch (entry.how) {
      case sites::StopRemedy::kFromCode:
        row.todo = "as the code says";
        break;
      case sites::StopRemedy::kWords:
        row.todo = entry.remedy;
        break;
      case sites::StopRemedy::kMakeWritable:
        // The command is joined before `name` sees it, so Markdown puts one pair of backticks
        // around all of "chmod u+w voskel.cfg".
        row.todo = std::string(entry.remedy) + " (" +
                   name(std::string("chmod u+w ") +
                        (entry.file == sites::StopFile::kOldConfig ? "voskel.cfg" : "voskel2.cfg")) +
                   ")";
        break;
      case sites::StopRemedy::kMakeDirWritable:
        row.todo = std::string(entry.remedy) + " (" + name("chmod u+w DIR") + ")";
        break;
    }
  }
  switch (entry.leaves) {
    case sites::StopLeaves::kNothingWritten:
      row.leaves = "nothing written";
      break;
    case sites::StopLeaves::kTempRemoved:
      row.leaves = "the temporary file removed again; all as it was";
      break;
    case sites::StopLeaves::kBoth:
      row.leaves = name("voskel2.cfg") + " complete, " + name("voskel.cfg") + " still there";
      break;
    case sites::StopLeaves::kUpgraded:
      row.leaves = "upgraded; " + name("voskel.cfg") + " removed";
      break;
  }
  return row;
}

std::string MarkdownTable() {
  std::string text = "| Location | Code | The line in words says | What to do | What is left |\n";
  text += "|---|---|---|---|---|\n";
  for (const sites::StopEntry& entry : sites::kStopTable) {
    const Row row = RowOf(entry, [](const std::string& n) { return "`" + n + "`"; });
    text += "| " + row.location + " | " + row.code + " | " + row.says + " | " + row.todo + " | " + row.leaves + " |\n";
  }
  return text;
}

// Works byte by byte into a new string, so a backslash it adds is not escaped again: "a-b" becomes
// "a\-b", and a backslash becomes "\e".
std::string RoffEscaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '-')
      out += "\\-";
    else if (c == '\\')
      out += "\\e";
    else
      out += c;
  }
  return out;
}

std::string ManTable() {
  std::string text;
  for (const sites::StopEntry& entry : sites::kStopTable) {
    const Row row = RowOf(entry, [](const std::string& n) { return n; });
    text += ".TP\n.B " + row.location + "\n";
    // The text opens with a parenthesis, so roff cannot take the line for a request, as it would
    // one starting with a dot.
    text += RoffEscaped("(" + row.code + ") " + row.says + "; " + row.todo + ". Left: " + row.leaves + ".") + "\n";
  }
  return text;
}

// Returns the lines between two markers, without the marker lines. A missing marker, or a file
// that cannot be read, yields a message instead, which then shows up in the failed comparison.
std::string Between(const std::string& path, const std::string& begin, const std::string& end) {
  // Binary mode keeps line ends as stored, so the comparison is byte for byte.
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  const std::string text = all.str();
  const std::size_t from = text.find(begin);
  if (from == std::string::npos) return "(no line \"" + begin + "\" in " + path + ")";
  // `begin` is only the start of its line; whatever else stands there is skipped.
  const std::size_t start = text.find('\n', from) + 1;
  const std::size_t stop = text.find(end, start);
  if (stop == std::string::npos) return "(no line \"" + end + "\" in " + path + ")";
  return text.substr(start, stop - start);
}

TEST(StopTableDocs, TheDesignTableIsTheCodesTable) {
  const std::string path = std::string(VOSKEL_SOURCE_DIR) + "/doc/DESIGN.md";
  // The generated table ends in a newline, so the end marker must start its own line, directly
  // after the last row.
  EXPECT_EQ(Between(path, "<!-- stop table: begin", "<!-- stop table: end"), MarkdownTable())
      << "put this between the markers in " << path << ":\n"
      << MarkdownTable();
}

TEST(StopTableDocs, TheManualTableIsTheCodesTable) {
  const std::string path = std::string(VOSKEL_SOURCE_DIR) + "/doc/voskel-upgrade.1";
  // In the page itself the markers start with .\" and are roff comments, so they do not print.
  EXPECT_EQ(Between(path, ".\\\" stop table: begin", ".\\\" stop table: end"), ManTable())
      << "put this between the markers in " << path << ":\n"
      << ManTable();
}

}  // namespace
}  // namespace voskel
