// The process entry of voskel-upgrade.
#include "platform/process_end.h"
#include "upgrade/command_line.h"
#include "upgrade/named_directories.h"
#include "upgrade/upgrade_run.h"

int main(int argc, char** argv) {
  const voskel::CommandLine line = voskel::ReadCommandLine(argc, argv);
  if (line.directoryCount > 1) voskel::RunEachDirectory(line);
  if (line.directoryCount == 1) voskel::EnterNamedDirectory(line.directories[0]);
  voskel::RunUpgrade(line.check ? voskel::RunMode::kCheck : voskel::RunMode::kUpgrade);
  voskel::EndProcess(0);
}
