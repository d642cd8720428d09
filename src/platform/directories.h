// The directories named on the command line: entering one, and a run of the
// program of its own for each of several.
#pragma once

#include <cstddef>

#include "platform/system_limits.h"

namespace voskel {

// How the way to a named directory went, for the words about it. The texts
// are the platform's own, valid until the next call; nullptr when none.
struct DirectoryWay {
  const char* ledTo = nullptr;        // where links on the way led: the directory entered
  const char* refusedLink = nullptr;  // the link that was not followed, as the path spells it
  const char* linkOwner = nullptr;    // whose it is: a user's name, or their number
  bool closedFileSystem = false;      // the way led onto a file system not entered (a user's FUSE mount, /proc)
};

// Makes `path` the current directory. Returns the DOS error code, or 0; a
// name that is missing or no directory gives 3, as DOS's CHDIR does.
// Where links exist (Linux), the path is walked one name at a time and
// entered through what was opened, never looked up again; a link is
// followed only when the system (root) or this user owns it, or when its
// owner also owns the directory it leads to, and another user's link is
// walked as that user could walk it. Another link gives 5 with
// `refusedLink` and `linkOwner` set, and a file system that the system
// keeps to the user who mounted it gives 5 with `closedFileSystem`; nothing
// is entered then.
int OsChangeDirectory(const char* path, DirectoryWay* way);

// True when `path` names something that is there and is no directory: a
// file named where a directory was wanted.
bool OsNamesFile(const char* path);

// The current directory's full name, with its terminator, into `out`;
// false when it does not fit or the system cannot tell.
bool OsCurrentDirectory(char* out, std::size_t capacity);

inline constexpr std::size_t kChildTextCapacity = kChildOutputSize;
// What a run may hand back through its channel: one write of up to this
// many bytes to a pipe arrives whole (PIPE_BUF).
inline constexpr std::size_t kChildChannelCapacity = 4096;

// What one run of the program in a process of its own gave: its status, the
// first bytes of its standard output and standard error, and what it wrote
// to its channel, as it came.
struct ChildRun {
  int status = 0;
  bool interrupted = false;  // a keyboard interrupt came while it ran
  bool ended = false;        // it was stopped, or outlived its bound, and was killed
  bool unended = false;      // and it had not gone within the grace after its kill
  bool notStarted = false;   // an interrupt came before its turn
  int sameAs = -1;           // not run: the same directory as the one of this index, named before
  int startFailure = 0;      // the DOS error code of a failure to start it, or 0
  char out[kChildTextCapacity] = {};
  std::size_t outLength = 0;
  char err[kChildTextCapacity] = {};
  std::size_t errLength = 0;
  char channel[kChildChannelCapacity] = {};
  std::size_t channelLength = 0;  // more than kChildChannelCapacity: it wrote more than that
};

// Called for each run of OsRunOwnPrograms, in the order of the directories,
// as soon as it and every run before it are over.
using OwnRunReport = void (*)(int index, const ChildRun& run, void* context);

// Runs this very program once for each of the `count` directories, with the
// arguments `lead` (ending with nullptr) and then the directory, each in a
// process of its own, with no terminal and no console, input from nowhere
// and no other open files, for `seconds` at most: one that is stopped by a
// signal, or still runs then, is killed (`ended`), and one that is still
// there a little after that is left (`unended`) and the rest go on. At most
// `jobs` run at once (0: as many as the processors this process may use),
// and never two in directories of one keeper (where directories have owners,
// the owner), so that nobody's directories hold anyone else's; a directory
// named again, under any name, is not run again (`sameAs`). A keyboard
// interrupt is passed on to the runs under way where the system can, noted
// in each, and starts no further run: those are reported `notStarted`.
// Each run has a channel of its own back to this process, which no other
// run shares: its first argument is `channelOption` followed by the decimal
// number that names that channel there (OsTakeOwnRunChannel).
// Returns how many were started.
int OsRunOwnPrograms(const char* const* lead, const char* const* directories, int count, int jobs, int seconds,
                     const char* channelOption, OwnRunReport report, void* context);

// In a run of OsRunOwnPrograms: `number`, as its command line gave it,
// names its channel back. False, and no channel, when it names none there.
bool OsTakeOwnRunChannel(const char* number);

// Writes `data` to the channel taken, in one write, best effort: a failure
// changes nothing of the run. Nothing without a channel.
void OsWriteOwnRunChannel(const char* data, std::size_t length);

}  // namespace voskel
