// The process entry of voskel-upgrade.
#include "platform/process_end.h"
#include "platform/system_limits.h"
#include "platform/user_conventions.h"
#include "upgrade/command_line.h"
#include "upgrade/named_directories.h"
#include "upgrade/run_record.h"
#include "upgrade/upgrade_run.h"

#ifndef VOSKEL_VERSION
#error "VOSKEL_VERSION comes from the project version in CMakeLists.txt"
#endif

int main(int argc, char** argv) {
  const voskel::UserConventions& conventions = voskel::OsUserConventions();
  // The directories named are gathered at the front of argv.
  const voskel::CommandLine line = voskel::ParseCommandLine(argc, argv, conventions, argv + 1);
  // A sweep's run hands back how it ended, whatever ends it, from here on.
  if (!voskel::kOneDirectoryARun && line.channel != nullptr) voskel::HandRecordBackAtEnd(line.channel);
  voskel::ActOnCommandLine(line, conventions, VOSKEL_VERSION);
  // Where a run takes one directory, the command line refused several, and
  // the runs of their own are not even in the program.
  if (!voskel::kOneDirectoryARun && line.directoryCount > 1) voskel::RunEachDirectory(line);
  if (line.directoryCount == 1) voskel::EnterNamedDirectory(line.directories[0]);
  voskel::RunUpgrade(line.check ? voskel::RunMode::kCheck : voskel::RunMode::kUpgrade,
                     line.noWait ? voskel::LockWait::kNoWait : voskel::LockWait::kWait);
  voskel::EndProcess(0);
}
