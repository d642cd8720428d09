// How this system's users expect a console tool to speak: the line ends of
// plain text, the option prefix of its command line, the commands a remedy
// names, and where its manual is.
#pragma once

namespace voskel {

struct UserConventions {
  const char* lineEnd;          // of plain text the user reads: "\n" or "\r\n"
  bool slashOptions;            // "/?" asks for help, "/x" is an option, as with Windows tools
  bool hasManualPage;           // "man voskel-upgrade" is how one reads the manual
  const char* makeWritable;     // the command, before a quoted name, that lets its owner write a file
  const char* makeDirWritable;  // the same for a directory, or nullptr where no one command does it
  char quote;                   // around a name that holds blanks or other special bytes
  char pathSeparator;           // between a directory and a name in it
};

const UserConventions& OsUserConventions();

}  // namespace voskel
