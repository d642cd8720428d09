// The process entry of voskel-upgrade.
#include "platform/process_end.h"
#include "upgrade/command_line.h"
#include "upgrade/upgrade_run.h"

int main(int argc, char** argv) {
  voskel::HandleCommandLine(argc, argv);
  voskel::RunUpgrade();
  voskel::EndProcess(0);
}
