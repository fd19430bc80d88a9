#pragma once

// Running the same work on one thread and split over two, for tests that compare a
// parallel path with its single-thread result.

#include <cstdint>
#include <span>

#include "platform/parallel.h"

namespace pxtest {

// While alive, row loops use the given number of threads (clamped to the processors) and
// split however small they are, so that small fixtures take the parallel path.
class TThreadCount {
 public:
  explicit TThreadCount(int threads) { px::SetParallelThreads(threads, 0); }
  ~TThreadCount() { px::SetParallelThreads(0); }
  TThreadCount(const TThreadCount&) = delete;
  TThreadCount& operator=(const TThreadCount&) = delete;
};

// FNV-1a over bytes, to compare and record results compactly.
inline uint64_t Fnv1a(std::span<const uint8_t> bytes, uint64_t h = 14695981039346656037ull) {
  for (uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
  return h;
}

}  // namespace pxtest
