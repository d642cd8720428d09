// The process entry of voskel-upgrade.
#include "platform/console.h"
#include "upgrade/upgrade_run.h"

int main() {
  voskel::RunUpgrade();
  voskel::EndProcess(0);
}
