// The variance-split way: small pictures worked through by hand, and the properties every
// result must have on a photograph-like picture.
#include <gtest/gtest.h>

#include <map>

#include "quant_test_util.h"

namespace pxtest {
namespace {

struct HandCase {
  const char* name;
  std::vector<TRGB> pixels;  // one row
  int nCol;
  std::vector<TRGB> palette;  // the expected boxes
  std::vector<int> indexes;   // of the pixels
};

TRGB Red(int r) { return TRGB{0, 0, uint8_t(r)}; }

// Worked by hand from the splitting rules (means and bins in units of 8):
// - RedCutAboveTheMiddle: bins 0, 10, 20; mean 10; candidates s = 5 to e = 21; at 5 the
//   score is 1/2 x 10^2 = 50, at 10 it is 2/1 x (10 - 10/3)^2 = 88.9; cut after 10, so
//   {0, 10} | {20}: means 5 and 20.
// - SkewedRed: bins 0, 0, 2, 31; mean 8.25; s = 4, e = 20; the first score (3 pixels below)
//   stays the best; {0, 0, 2} | {31}: means 2/3 (rounds to 1) and 31.
// - SameOnBlue: the first case along blue.
// - FewerBoxesThanAsked: bins 0 x 8, 1 x 8, 2 x 4 (red 0..19); mean 0.8; scores 0.43 at bin
//   0 and 0.64 at bin 1, so {0, 1} | {2} (box 1); then {0, 1} splits into {0} | {1} (box 2)
//   and every box has no variance left: 3 boxes of 16.
const HandCase kHandCases[] = {
    {"RedCutAboveTheMiddle", {Red(0), Red(80), Red(160)}, 2, {Red(40), Red(160)}, {0, 0, 1}},
    {"SkewedRed", {Red(0), Red(0), Red(16), Red(248)}, 2, {Red(8), Red(248)}, {0, 0, 0, 1}},
    {"SameOnBlue", {TRGB{0, 0, 0}, TRGB{80, 0, 0}, TRGB{160, 0, 0}}, 2, {TRGB{40, 0, 0}, TRGB{160, 0, 0}}, {0, 0, 1}},
    {"FewerBoxesThanAsked",
     [] {
       std::vector<TRGB> v;
       for (int r = 0; r < 20; ++r) v.push_back(Red(r));
       return v;
     }(),
     16,
     {Red(0), Red(16), Red(8)},
     {0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1}},
};

void PrintTo(const HandCase& c, std::ostream* os) { *os << c.name; }

class VarianceSplitHandTest : public QuantTest, public testing::WithParamInterface<HandCase> {};

TEST_P(VarianceSplitHandTest, BoxesAsWorkedByHand) {
  const HandCase& c = GetParam();
  px::QuantizerMethodSetting() = 1;
  auto pic = MakeRGB(static_cast<int>(c.pixels.size()), 1, [&](int x, int) { return c.pixels[x]; });
  auto palette = FreshPalette();
  TPxQuantizer q(*pic, palette, c.nCol);
  ASSERT_EQ(q.Way(), TPxQuantizer::qwVarianceSplit);
  const int boxes = static_cast<int>(c.palette.size());
  EXPECT_EQ(std::vector<TRGB>(palette.begin(), palette.begin() + boxes), c.palette);
  EXPECT_EQ(palette[boxes], kUntouched);
  std::vector<int> indexes;
  for (TRGB p : c.pixels) indexes.push_back(q.ColorToIndex(p));
  EXPECT_EQ(indexes, c.indexes);
  // A cell outside every box: table value 0.
  EXPECT_EQ(q.ColorToIndex(TRGB{200, 100, 50}), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, VarianceSplitHandTest, testing::ValuesIn(kHandCases),
                         [](const testing::TestParamInfo<HandCase>& info) { return std::string(info.param.name); });

// Whatever the picture: N boxes when there are enough cells, palette levels that are
// multiples of 8, each palette entry the rounded mean cell of the pixels mapped to it, and
// those pixels' cells forming boxes that do not overlap.
TEST_F(QuantTest, VarianceSplitOfAPhotoIsBoxesOfCells) {
  auto photo = MakePhotoLike(160, 120, 9);
  const std::vector<TRGB> pixels = PixelsOf(*photo);
  for (int n : {16, 100}) {
    SCOPED_TRACE(n);
    auto palette = FreshPalette();
    TPxQuantizer q(*photo, palette, n);
    ASSERT_EQ(q.Way(), TPxQuantizer::qwVarianceSplit);
    EXPECT_EQ(palette[n], kUntouched);
    for (int i = 0; i < n; ++i)
      for (uint8_t level : {palette[i].r, palette[i].g, palette[i].b}) ASSERT_EQ(level % 8, 0) << i;

    struct Group {
      int64_t count = 0;
      int64_t sum[3] = {};
      int lo[3] = {32, 32, 32}, hi[3] = {-1, -1, -1};
    };
    std::map<int, Group> groups;
    for (TRGB p : pixels) {
      const int index = q.ColorToIndex(p);
      ASSERT_TRUE(index >= 0 && index < n) << index;
      Group& g = groups[index];
      const int cell[3] = {p.r >> 3, p.g >> 3, p.b >> 3};
      ++g.count;
      for (int k = 0; k < 3; ++k) {
        g.sum[k] += cell[k];
        g.lo[k] = std::min(g.lo[k], cell[k]);
        g.hi[k] = std::max(g.hi[k], cell[k]);
      }
    }
    EXPECT_EQ(static_cast<int>(groups.size()), n);
    for (const auto& [index, g] : groups) {
      auto level = [&](int k) { return static_cast<uint8_t>(std::nearbyint(double(g.sum[k]) / double(g.count)) * 8); };
      EXPECT_EQ(palette[index], (TRGB{level(2), level(1), level(0)})) << "box " << index;
    }
    for (TRGB p : pixels) {
      const int cell[3] = {p.r >> 3, p.g >> 3, p.b >> 3};
      const int index = q.ColorToIndex(p);
      for (const auto& [other, g] : groups) {
        if (other == index) continue;
        const bool inside = cell[0] >= g.lo[0] && cell[0] <= g.hi[0] && cell[1] >= g.lo[1] && cell[1] <= g.hi[1] &&
                            cell[2] >= g.lo[2] && cell[2] <= g.hi[2];
        ASSERT_FALSE(inside) << testing::PrintToString(p) << " of box " << index << " lies in box " << other;
      }
    }
  }
}

}  // namespace
}  // namespace pxtest
