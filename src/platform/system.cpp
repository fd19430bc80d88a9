/*
 * Thin POSIX wrappers: physical memory from sysconf, a monotonic clock from clock_gettime with
 * 32-bit counters cut from it, and madvise for huge pages.
 */
#include "platform/system.h"

#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

namespace px {

uint64_t PhysicalMemory() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGE_SIZE);
  // sysconf returns -1 on failure, so any non-positive value yields 0 instead of a meaningless
  // product.
  if (pages <= 0 || pageSize <= 0) return 0;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
}

uint64_t MonotonicNanoseconds() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

uint32_t PerformanceCounterLow32() { return static_cast<uint32_t>(MonotonicNanoseconds()); }

// The cast wraps after 2^32 ms, about 49.7 days.
uint32_t TickCount() { return static_cast<uint32_t>(MonotonicNanoseconds() / 1000000u); }

}  // namespace px

namespace px {

void AdviseHugePages(void* block, size_t size) {
  constexpr uintptr_t kHuge = uintptr_t{2} << 20;
  const auto start = reinterpret_cast<uintptr_t>(block);
  // Start rounds up and end rounds down to 2 MiB; e.g. start 0x100000, size 0x500000 gives
  // 0x200000 to 0x600000.
  const uintptr_t first = (start + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t last = (start + size) & ~(kHuge - 1);
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace px
