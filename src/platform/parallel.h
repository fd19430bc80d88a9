#pragma once

#include <cstdint>
#include <functional>

namespace px {

// Row loops split over the processor's cores.
//
// One process-wide pool of worker threads, created on first use, holds one thread fewer
// than the processors this process may run on; the calling thread works too, so a loop
// never runs on more threads than there are cores. The environment variable
// TINT_ROULETTE_THREADS caps the count (1: everything on the calling thread), read once.
//
// Callers keep seeing a single-threaded library: ParallelRows returns only when every
// row is done, and rowDone (progress reports) runs on the calling thread, once per row,
// in row order. A loop started from inside another loop's body, or from a second thread
// while the pool is busy, runs on its own thread alone.

// The threads a row loop may use (1 or more).
int ParallelThreads();

// For tests and benchmarks: use count threads (clamped to 1 .. the processors) and split
// loops of at least minWork units (0: every loop, however small). count 0 restores the
// defaults.
void SetParallelThreads(int count, int64_t minWork = -1);

// Runs body(first, last) over the rows [begin, end), each row exactly once. Rows are cut
// into chunks that run on the calling thread and the pool's workers at the same time, so
// body must only touch the rows it is given (and data it alone writes). rowWork is a rough
// cost of one row (pixels, say): loops whose total work is small run on the calling
// thread, row by row, exactly as a plain loop would, and so do loops whose rowWork is 0
// or less (rows that must not be touched from two threads at once). rowDone(y), when given, runs on the
// calling thread after row y is done, for every row in increasing order. An exception
// from body or rowDone stops handing out rows and is rethrown once the workers are idle.
void ParallelRows(int begin, int end, int64_t rowWork, const std::function<void(int first, int last)>& body,
                  const std::function<void(int row)>& rowDone = nullptr);

}  // namespace px
