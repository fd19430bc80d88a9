/*
 * Round goes to the nearest integer with halves to even, and Trunc drops the fraction toward zero.
 * Both map NaN to 0 and saturate out-of-range values at the int64_t limits. CheckedMul and
 * CheckedAdd return an optional size_t that is empty on overflow or on a negative operand; they
 * also take an optional, so an empty result carries through a chain.
 */
#include "platform/numeric.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace px {
namespace {

TEST(Numeric, RoundHalvesToEvenAndTruncGoesTowardsZero) {
  struct Case {
    double x;
    int64_t round, trunc;
  };
  const Case cases[] = {
      {2.5, 2, 2},    {3.5, 4, 3}, {-2.5, -2, -2}, {0.5, 0, 0},    {-0.5, 0, 0}, {1.5, 2, 1},
      {-1.5, -2, -1}, {2.9, 3, 2}, {-2.9, -3, -2}, {2.4999, 2, 2}, {0.0, 0, 0},  {127.5, 128, 127},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(Round(c.x), c.round);
    EXPECT_EQ(Trunc(c.x), c.trunc);
  }
}

TEST(Numeric, NumbersFromBadDataDoNotMakeConversionsUndefined) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(Round(nan), 0);
  EXPECT_EQ(Trunc(nan), 0);
  EXPECT_EQ(Trunc(1e300), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(Trunc(-1e300), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(Round(std::numeric_limits<double>::infinity()), std::numeric_limits<int64_t>::max());
}

TEST(Numeric, CheckedArithmeticRefusesOverflowAndNegatives) {
  // (2^31 - 1) squared is just under 2^62 and fits in a 64-bit size_t.
  EXPECT_EQ(CheckedMul(0x7fffffff, 0x7fffffff), size_t{0x7fffffff} * size_t{0x7fffffff});
  EXPECT_EQ(CheckedMul(std::numeric_limits<int64_t>::max(), 3), std::nullopt);
  EXPECT_EQ(CheckedMul(-1, 4), std::nullopt);
  EXPECT_EQ(CheckedMul(4, -1), std::nullopt);
  EXPECT_EQ(CheckedMul(0, std::numeric_limits<int64_t>::max()), size_t{0});

  EXPECT_EQ(CheckedAdd(40, 2), size_t{42});
  EXPECT_EQ(CheckedAdd(-40, 2), std::nullopt);

  // Chained: a row length times a height times a channel count.
  EXPECT_EQ(CheckedMul(CheckedMul(0x7fffffff, 0x7fffffff), 2), size_t{0x7fffffff} * size_t{0x7fffffff} * 2);
  // That product still fits when doubled, but times 6 passes 2^64.
  EXPECT_EQ(CheckedMul(CheckedMul(0x7fffffff, 0x7fffffff), 6), std::nullopt);
  EXPECT_EQ(CheckedMul(CheckedMul(0x7fffffff, 0x7fffffff), 0x7fffffff), std::nullopt);
  // The negative operand empties the inner result, and the add passes the empty result on.
  EXPECT_EQ(CheckedAdd(CheckedMul(-1, 1), 1), std::nullopt);
  EXPECT_EQ(CheckedAdd(std::optional<size_t>{std::numeric_limits<size_t>::max() - 1}, 1), std::nullopt);
}

}  // namespace
}  // namespace px
