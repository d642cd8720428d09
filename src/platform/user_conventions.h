// How this system's users expect a console tool to speak: the program's
// name, the line ends of plain text, the options of its command line, its
// help, the words for a directory, the commands a remedy names. Each
// system's prose is in its own folder, so that no program carries another's.
#pragma once

namespace voskel {

struct UserConventions {
  const char* programName;      // as the user types it
  const char* lineEnd;          // of plain text the user reads: "\n" or "\r\n"
  bool slashOptions;            // "/?" asks for help, "/x" is an option, as with Windows tools
  bool oneDirectoryOnly;        // the system runs one program at a time: no runs of several directories
  const char* checkOption;      // the option of the dry run, as this system's user types it
  const char* helpOption;       // the option that shows the help
  const char* directoryWord;    // "directory", or "folder" where the user says so
  const char* directoriesWord;  // the same, for more than one
  // The help, LF ends: its first line is the usage line that a refused
  // command line shows too.
  const char* help;
  // After "voskel.cfg was not found": where the upgrade must run, and the
  // same for a window of its own (OsRunsInWindowOfItsOwn), nullptr where
  // there is none.
  const char* whereToRun;
  const char* whereToRunFromWindow;
  const char* makeWritable;     // the command, before a quoted name, that lets its owner write a file
  const char* makeDirWritable;  // the same for a directory, or nullptr where no one command does it
  char quote;                   // around a name that holds blanks or other special bytes
  char pathSeparator;           // between a directory and a name in it
  bool namesInCapitals;         // the run's file names shown as DOS shows them: VOSKEL.CFG
};

const UserConventions& OsUserConventions();

// True when the program runs in a console window of its own, as a
// double-click or a folder dropped onto it starts it: the directory it runs
// in is then the one the file manager chose, seldom the user's.
bool OsRunsInWindowOfItsOwn();

}  // namespace voskel
