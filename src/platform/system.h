#pragma once

#include <cstddef>
#include <cstdint>

namespace px {

// Total physical memory in bytes, or 0 when it cannot be determined.
uint64_t PhysicalMemory();

// Monotonic clock in nanoseconds.
uint64_t MonotonicNanoseconds();

// The high-resolution counter as the random seed takes it: the low 32 bits of the
// monotonic clock in nanoseconds.
uint32_t PerformanceCounterLow32();

// Milliseconds of the monotonic clock (the tick count).
uint32_t TickCount();

}  // namespace px

namespace px {

// Asks the kernel to back the whole 2 MiB pages inside a large block with huge pages
// (where it allows that on request): far fewer page faults when a picture's memory is
// first written, and a faster release. Only for blocks that will be written whole.
void AdviseHugePages(void* block, size_t size);

}  // namespace px
