// The program's random number generator and the hidden trackbar values.

#include "platform/random.h"

#include <gtest/gtest.h>

#include "platform/trackbar_value.h"

namespace px {
namespace {

TEST(Random, DrawsFromSeedZeroAsTheRandomizeButtonDoes) {
  TPxRandom::Seed() = 0;
  // First press: hue 0 (the state becomes 1), swap 0.
  EXPECT_EQ(TPxRandom::Random(180), 0u);
  EXPECT_EQ(TPxRandom::Seed(), 1u);
  EXPECT_EQ(TPxRandom::Random(5), 0u);
  // Second press: hue 154, swap 1.
  EXPECT_EQ(TPxRandom::Random(180), 154u);
  EXPECT_EQ(TPxRandom::Random(5), 1u);
  // The result is the high half of S x n.
  TPxRandom::Seed() = 0xFFFFFFFFu;
  const uint32_t next = 0xFFFFFFFFu * 134775813u + 1u;
  EXPECT_EQ(TPxRandom::Random(1000), static_cast<uint32_t>((uint64_t{next} * 1000) >> 32));
}

TEST(TrackBarValue, ClampsAndFiresOnlyOnChange) {
  TTrackBarValue swap(0, 5);
  int fired = 0;
  swap.OnChange = [&] { ++fired; };
  swap.SetPosition(0);
  EXPECT_EQ(fired, 0);
  swap.SetPosition(9);
  EXPECT_EQ(swap.Position(), 5);
  EXPECT_EQ(fired, 1);
  swap.SetPosition(5);
  EXPECT_EQ(fired, 1);
  swap.SetPosition(-3);
  EXPECT_EQ(swap.Position(), 0);
  EXPECT_EQ(fired, 2);
}

}  // namespace
}  // namespace px
