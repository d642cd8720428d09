// What only the system can say about the processor. On 32-bit ARM a
// program may not assume NEON, and the processor tells the kernel, not the
// program, whether it has it.
#pragma once

namespace voskel {

// Whether the processor has the NEON vector unit. Asked on 32-bit ARM only,
// where the Linux platform answers it; 64-bit ARM always has NEON.
bool ProcessorHasNeon();

}  // namespace voskel
