// The process entry of voskel-upgrade.
#include "platform/process_end.h"
#include "upgrade/upgrade_run.h"

int main() {
  voskel::RunUpgrade();
  voskel::EndProcess(0);
}
