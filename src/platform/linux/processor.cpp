// The processor's features that the kernel reports: on Linux, in the
// auxiliary vector that it hands every process at its start, so asking costs
// no system call.
#include "platform/processor.h"

#include <sys/auxv.h>
#if defined(__arm__)
#include <asm/hwcap.h>
#endif

namespace voskel {

bool ProcessorHasNeon() {
#if defined(__arm__)
  return (getauxval(AT_HWCAP) & HWCAP_NEON) != 0;
#else
  return false;
#endif
}

}  // namespace voskel
