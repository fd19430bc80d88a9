// The worker pool behind ParallelRows: a fixed set of std::thread workers that wait for
// one loop at a time and take its chunks from a shared counter.
#include "platform/parallel.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace px {

namespace {

// Below this much work a loop is not worth waking a worker for.
constexpr int64_t kDefaultMinWork = int64_t{1} << 16;
// Chunks per thread: enough for both threads to finish close together (also when one is
// held up by other processes on a busy machine) and for progress
// reports to come in small steps, few enough that handing them out costs nothing.
constexpr int kChunksPerThread = 64;

int Processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

int DefaultThreads() {
  int threads = Processors();
  if (const char* env = std::getenv("TINT_ROULETTE_THREADS"); env && *env) {
    char* end = nullptr;
    const long wanted = std::strtol(env, &end, 10);
    if (end && *end == '\0' && wanted >= 1) threads = std::min<long>(threads, wanted);
  }
  return threads;
}

std::atomic<int> gThreads{0};  // 0 until first asked for
std::atomic<int64_t> gMinWork{kDefaultMinWork};

// The loop in progress: chunk c covers rows begin + c * chunk up to the next chunk's.
struct TLoop {
  int begin = 0, end = 0, chunk = 1, chunks = 0;
  const std::function<void(int, int)>* body = nullptr;
  std::atomic<int> next{0};
  std::atomic<int> finishedCount{0};
  std::atomic<bool> failed{false};
  std::unique_ptr<std::atomic<bool>[]> finished;
  std::mutex errorMutex;
  std::exception_ptr error;
  std::mutex doneMutex;
  std::condition_variable doneSignal;

  // Runs chunks until none is left.
  void Work() {
    for (;;) {
      const int c = next.fetch_add(1, std::memory_order_relaxed);
      if (c >= chunks) return;
      const int first = begin + c * chunk, last = std::min(end, first + chunk);
      try {
        (*body)(first, last);
      } catch (...) {
        Fail(std::current_exception());
      }
      finished[static_cast<size_t>(c)].store(true, std::memory_order_release);
      {
        std::lock_guard lock(doneMutex);
        finishedCount.fetch_add(1, std::memory_order_relaxed);
      }
      doneSignal.notify_one();
    }
  }

  // Keeps the first error and hands out no further chunks.
  void Fail(std::exception_ptr e) {
    {
      std::lock_guard lock(errorMutex);
      if (!error) error = e;
    }
    next.store(chunks, std::memory_order_relaxed);
    {
      std::lock_guard lock(doneMutex);
      failed.store(true, std::memory_order_relaxed);
    }
    doneSignal.notify_one();
  }
};

thread_local bool tInsideLoop = false;

class TPool {
 public:
  static TPool& Instance() {
    static TPool pool;
    return pool;
  }

  ~TPool() {
    {
      std::lock_guard lock(fMutex);
      fStop = true;
    }
    fWake.notify_all();
    for (auto& t : fWorkers) t.join();
  }

  // Lets helpers workers join loop; false when another thread holds the pool.
  bool Start(TLoop& loop, int helpers) {
    if (!fBusy.try_lock()) return false;
    std::lock_guard lock(fMutex);
    while (static_cast<int>(fWorkers.size()) < helpers) fWorkers.emplace_back([this] { Run(); });
    fLoop = &loop;
    fSeats = helpers;
    ++fGeneration;
    fWake.notify_all();
    return true;
  }

  // Closes the loop to late workers and waits for those inside it to leave.
  void Finish() {
    {
      std::unique_lock lock(fMutex);
      fLoop = nullptr;
      fIdle.wait(lock, [this] { return fInside == 0; });
    }
    fBusy.unlock();
  }

 private:
  void Run() {
    tInsideLoop = true;  // a loop started by a body runs on its worker alone
    uint64_t seen = 0;
    std::unique_lock lock(fMutex);
    for (;;) {
      fWake.wait(lock, [&] { return fStop || fGeneration != seen; });
      if (fStop) return;
      seen = fGeneration;
      if (!fLoop || fSeats == 0) continue;
      --fSeats;
      TLoop* loop = fLoop;
      ++fInside;
      lock.unlock();
      loop->Work();
      lock.lock();
      if (--fInside == 0) fIdle.notify_all();
    }
  }

  std::mutex fBusy;  // held by the thread whose loop the pool serves
  std::mutex fMutex;
  std::condition_variable fWake, fIdle;
  std::vector<std::thread> fWorkers;
  TLoop* fLoop = nullptr;
  uint64_t fGeneration = 0;
  int fSeats = 0, fInside = 0;
  bool fStop = false;
};

void RunRowByRow(int begin, int end, const std::function<void(int, int)>& body,
                 const std::function<void(int)>& rowDone) {
  for (int y = begin; y < end; ++y) {
    body(y, y + 1);
    if (rowDone) rowDone(y);
  }
}

}  // namespace

int ParallelThreads() {
  int threads = gThreads.load(std::memory_order_relaxed);
  if (threads == 0) {
    threads = DefaultThreads();
    gThreads.store(threads, std::memory_order_relaxed);
  }
  return threads;
}

void SetParallelThreads(int count, int64_t minWork) {
  gThreads.store(count <= 0 ? DefaultThreads() : std::min(count, Processors()), std::memory_order_relaxed);
  gMinWork.store(count <= 0 || minWork < 0 ? kDefaultMinWork : minWork, std::memory_order_relaxed);
}

void ParallelRows(int begin, int end, int64_t rowWork, const std::function<void(int, int)>& body,
                  const std::function<void(int)>& rowDone) {
  if (end <= begin) return;
  const int rows = end - begin;
  const int threads = std::min(ParallelThreads(), rows);
  if (threads <= 1 || tInsideLoop || rowWork <= 0 ||
      static_cast<int64_t>(rows) * rowWork < gMinWork.load(std::memory_order_relaxed)) {
    RunRowByRow(begin, end, body, rowDone);
    return;
  }

  TLoop loop;
  loop.begin = begin;
  loop.end = end;
  loop.chunks = std::min(rows, threads * kChunksPerThread);
  loop.chunk = (rows + loop.chunks - 1) / loop.chunks;
  loop.chunks = (rows + loop.chunk - 1) / loop.chunk;
  loop.body = &body;
  loop.finished = std::make_unique<std::atomic<bool>[]>(static_cast<size_t>(loop.chunks));
  TPool& pool = TPool::Instance();
  if (!pool.Start(loop, threads - 1)) {
    RunRowByRow(begin, end, body, rowDone);
    return;
  }

  // Reports the rows of every chunk finished in an unbroken run from the top.
  int reported = 0;  // chunks whose rows were reported
  auto report = [&] {
    while (reported < loop.chunks && loop.finished[static_cast<size_t>(reported)].load(std::memory_order_acquire)) {
      const int first = begin + reported * loop.chunk, last = std::min(end, first + loop.chunk);
      ++reported;
      if (rowDone)
        for (int y = first; y < last; ++y) rowDone(y);
    }
  };
  tInsideLoop = true;
  try {
    loop.Work();
    report();
    // Every chunk was handed out; wait for the workers' last ones (after an error, chunks
    // never handed out will not finish: the workers only have to leave).
    for (;;) {
      std::unique_lock lock(loop.doneMutex);
      const int seen = loop.finishedCount.load(std::memory_order_relaxed);
      if (seen == loop.chunks || loop.failed.load(std::memory_order_relaxed)) break;
      loop.doneSignal.wait(lock, [&] {
        return loop.finishedCount.load(std::memory_order_relaxed) != seen ||
               loop.failed.load(std::memory_order_relaxed);
      });
      lock.unlock();
      report();
    }
    pool.Finish();
    tInsideLoop = false;
    {
      std::lock_guard lock(loop.errorMutex);
      if (loop.error) std::rethrow_exception(loop.error);
    }
    report();
  } catch (...) {
    if (tInsideLoop) {  // from body or rowDone on this thread: let the workers leave first
      loop.Fail(std::current_exception());
      pool.Finish();
      tInsideLoop = false;
    }
    throw;
  }
}

}  // namespace px
