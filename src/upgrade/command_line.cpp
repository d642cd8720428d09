// The command line: a lone --help or --version, and nothing else.
#include "upgrade/command_line.h"

#include <string_view>

#include "platform/plain_output.h"
#include "platform/process_end.h"

#ifndef VOSKEL_VERSION
#error "VOSKEL_VERSION comes from the project version in CMakeLists.txt"
#endif

namespace voskel {

namespace {

// Plain lines with LF ends, as a Linux command writes its usage: the CR LF of
// the upgrade's console texts belong to the product, not to this text.
constexpr std::string_view kUsage =
    "Usage: voskel-upgrade\n"
    "Upgrades the VOSKEL 1.00 settings in the current directory for VOSKEL 2.00:\n"
    "reads voskel.cfg, writes voskel2.cfg, then removes voskel.cfg. Run it once,\n"
    "as the user who runs VOSKEL, in the directory that holds voskel.cfg.\n"
    "\n"
    "Arguments are ignored, and the upgrade runs, unless there is one alone:\n"
    "  --help     show this text and exit, changing nothing\n"
    "  --version  show the version and exit, changing nothing\n"
    "\n"
    "Exit status: 0 when the upgrade is done or there is no voskel.cfg, 255 after\n"
    "Ctrl-C, otherwise the error code that the \"Runtime error\" line shows.\n"
    "\n"
    "Manual: man voskel-upgrade (in the source tree: man -l doc/voskel-upgrade.1)\n";

constexpr std::string_view kVersion = "voskel-upgrade " VOSKEL_VERSION "\n";

}  // namespace

void HandleCommandLine(int argc, char** argv) {
  if (argc != 2 || argv[1] == nullptr) return;
  const std::string_view argument = argv[1];
  if (argument == "--help") {
    WritePlainOutput(kUsage);
  } else if (argument == "--version") {
    WritePlainOutput(kVersion);
  } else {
    return;
  }
  // The console was never started, so there is nothing of the terminal to
  // give back: this only exits.
  EndProcess(0);
}

}  // namespace voskel
