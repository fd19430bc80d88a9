// ParallelRows: every row exactly once, row reports in order on the calling thread,
// errors carried back, loops inside loops, and the one-thread switch.
#include "platform/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "parallel_test_util.h"

namespace px {
namespace {

using pxtest::TThreadCount;

// Rows start at 5 so that an offset mistake shows. Visits are counted atomically because the work
// runs on several threads, while reports must arrive in row order, on the calling thread, and only
// after that row's work.
TEST(ParallelRows, EveryRowOnceAndReportsInOrderOnTheCaller) {
  // Row counts below, at and above the chunk count, none a multiple of the split.
  for (int threads : {1, 2})
    for (int rows : {1, 2, 3, 31, 33, 97, 1001}) {
      SCOPED_TRACE(testing::Message() << threads << " threads, " << rows << " rows");
      // For this scope, the thread count is forced and even a single row may be split.
      TThreadCount use(threads);
      auto visits = std::make_unique<std::atomic<int>[]>(static_cast<size_t>(rows));
      std::vector<int> reported;
      const auto caller = std::this_thread::get_id();
      bool reportsOnCaller = true;
      ParallelRows(
          5, 5 + rows, 1,
          [&](int first, int last) {
            ASSERT_LT(first, last);
            for (int y = first; y < last; ++y) visits[static_cast<size_t>(y - 5)]++;
          },
          [&](int y) {
            reportsOnCaller = reportsOnCaller && std::this_thread::get_id() == caller;
            // A row is reported only once its work is done.
            EXPECT_EQ(visits[static_cast<size_t>(y - 5)].load(), 1) << "row " << y;
            reported.push_back(y);
          });
      for (int i = 0; i < rows; ++i) EXPECT_EQ(visits[static_cast<size_t>(i)].load(), 1) << "row " << i + 5;
      ASSERT_EQ(static_cast<int>(reported.size()), rows);
      for (int i = 0; i < rows; ++i) EXPECT_EQ(reported[static_cast<size_t>(i)], i + 5);
      EXPECT_TRUE(reportsOnCaller);
    }
}

TEST(ParallelRows, OneThreadRunsRowByRowOnTheCaller) {
  TThreadCount use(1);
  // With one thread, the work gets one row per call on the caller, each followed by its report,
  // even with 1000000 as the third argument.
  EXPECT_EQ(ParallelThreads(), 1);
  const auto caller = std::this_thread::get_id();
  std::vector<int> order;
  ParallelRows(
      0, 6, 1000000,
      [&](int first, int last) {
        EXPECT_EQ(last, first + 1);
        EXPECT_EQ(std::this_thread::get_id(), caller);
        order.push_back(first);
      },
      [&](int y) { order.push_back(-y - 1); });
  EXPECT_EQ(order, (std::vector<int>{0, -1, 1, -2, 2, -3, 3, -4, 4, -5, 5, -6}));
}

TEST(ParallelRows, ErrorsComeBackAndThePoolStaysUsable) {
  TThreadCount use(2);
  for (int failing : {0, 57, 99}) {  // a row of the caller's first chunk, a middle one, the last
    SCOPED_TRACE(failing);
    // An exception thrown inside any chunk comes back to the caller as the same type.
    EXPECT_THROW(ParallelRows(0, 100, 1,
                              [&](int first, int last) {
                                if (failing >= first && failing < last) throw std::runtime_error("row");
                              }),
                 std::runtime_error);
  }
  int reports = 0;
  // A throwing report stops the reporting: rows 0 to 40 give 41 calls, then the logic_error comes
  // back.
  EXPECT_THROW(ParallelRows(
                   0, 100, 1, [](int, int) {},
                   [&](int y) {
                     ++reports;
                     if (y == 40) throw std::logic_error("progress");
                   }),
               std::logic_error);
  EXPECT_EQ(reports, 41);
  // After both failures a plain run still covers all 100 rows, so the pool is left usable.
  std::atomic<int> rows{0};
  ParallelRows(0, 100, 1, [&](int first, int last) { rows += last - first; });
  EXPECT_EQ(rows.load(), 100);
}

TEST(ParallelRows, LoopsInsideLoopsAndEmptyRanges) {
  TThreadCount use(2);
  std::atomic<int> cells{0};
  // Each of the nine outer rows runs a 7-row loop from inside the work, giving 63 cells in all.
  ParallelRows(0, 9, 1, [&](int first, int last) {
    for (int y = first; y < last; ++y) ParallelRows(0, 7, 1, [&](int a, int b) { cells += b - a; });
  });
  EXPECT_EQ(cells.load(), 63);
  bool ran = false;
  // The empty range 3..3 and the reversed range 3..1 must call neither the work nor the report.
  ParallelRows(
      3, 3, 1, [&](int, int) { ran = true; }, [&](int) { ran = true; });
  ParallelRows(3, 1, 1, [&](int, int) { ran = true; });
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace px
