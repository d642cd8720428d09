// The command line: what to do (the upgrade, or a dry run of it) and where
// (the current directory, or the directories named). Help, the version and a
// refused command line end the process here, having touched nothing.
#pragma once

namespace voskel {

// The status of a command line that is refused. No error code of a stop is 64.
inline constexpr int kUsageStatus = 64;

struct CommandLine {
  bool check = false;                        // --check: every check, nothing changed
  const char* const* directories = nullptr;  // the directories named, in order
  int directoryCount = 0;                    // 0: the current directory
};

// Reads `argv`. With --help or -h (and /? where options begin with a slash)
// writes the help and ends the process with status 0; with --version, the
// name and version. /C there is --check. Any other argument that looks like an option ends it
// with the usage line on standard error and kUsageStatus. "--" ends the
// options, so that a directory may begin with "-". Otherwise returns.
CommandLine ReadCommandLine(int argc, char** argv);

}  // namespace voskel
