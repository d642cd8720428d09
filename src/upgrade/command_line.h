// The command line. The upgrade takes no arguments and ignores any it gets,
// so that every caller passing none or some runs it alike; the one exception
// is a lone --help or --version, the first thing a Linux user types, which
// must not remove anyone's settings.
#pragma once

namespace voskel {

// With exactly one argument, --help or --version, writes the usage text or
// the name and version to standard output and ends the process with status
// 0, having touched no file and not the console. Otherwise returns, and the
// upgrade runs.
void HandleCommandLine(int argc, char** argv);

}  // namespace voskel
