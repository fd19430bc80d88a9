// Background styles of the view, the soft shadow and its blur in particular.

#include <gtest/gtest.h>

#include "imaging/view/view_background.h"

namespace px {
namespace {

uint8_t Red(TPxBitmap& b, int x, int y) { return b.Pixel24RGB(x, y).r; }

TEST(ViewBackground, BlurWeightsForRadiusTwoAndAHalf) {
  const TGaussianWeights w = GaussianWeights(2.5);
  ASSERT_EQ(w.reach, 11);
  const int expected[] = {10458, 9654, 7594, 5090, 2908, 1415, 587, 207, 62, 16, 4, 1};
  for (int k = 0; k <= 11; ++k) {
    EXPECT_EQ(w(k), expected[k]) << k;
    EXPECT_EQ(w(-k), expected[k]) << -k;
  }
}

TEST(ViewBackground, ShadowMaskEqualsBlurringTheWholeMask) {
  for (const auto& [w, h] : {std::pair{2, 2}, std::pair{3, 17}, std::pair{40, 25}}) {
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    TPxBitmap mask(w + 11, h + 11, px8g);
    mask.Fill(0);
    mask.FillRect(5, 5, w + 7, h + 7, 255);
    GaussianBlur8(mask, 2.5);
    const TSoftShadowMask fast(w, h);
    ASSERT_EQ(fast.Width(), w + 11);
    ASSERT_EQ(fast.Height(), h + 11);
    for (int y = 0; y < h + 11; ++y)
      for (int x = 0; x < w + 11; ++x) ASSERT_EQ(fast(x, y), mask.Pixel8(x, y)) << x << "," << y;
  }
}

TEST(ViewBackground, SoftShadowOnSilverAlongALongEdge) {
  TPxBitmap d(200, 200, px24RGB);
  const TRect r{60, 50, 140, 150};  // 80 x 100
  DrawViewBackground(d, pxbsSoftShadow, clSilver, clWhite, r, nullptr, TPoint{2, 2});
  const int midY = 100, midX = 100;
  const uint8_t left[] = {185, 176, 161, 139, 111};     // outermost first
  const uint8_t right[] = {30, 52, 80, 111, 139, 161};  // nearest first
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(Red(d, r.Left - 5 + i, midY), left[i]) << i;
    EXPECT_EQ(Red(d, midX, r.Top - 5 + i), left[i]) << i;
  }
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(Red(d, r.Right + i, midY), right[i]) << i;
    EXPECT_EQ(Red(d, midX, r.Bottom + i), right[i]) << i;
  }
  // Beyond the shadow the background is untouched; the picture area is left alone.
  EXPECT_EQ(Red(d, r.Left - 6, midY), 192);
  EXPECT_EQ(Red(d, r.Right + 6, midY), 192);
  EXPECT_EQ(d.Pixel24RGB(r.Right + 2, midY), (TRGB{80, 80, 80}));
  EXPECT_EQ(Red(d, midX, midY), 192);
}

TEST(ViewBackground, ShadowStaysInsideTheClipAndThePicture) {
  TPxBitmap d(40, 40, px24RGB);
  d.Fill(0x123456);
  const TRect clip{0, 0, 19, 39};  // right edge included: columns 0..19
  DrawViewBackground(d, pxbsSoftShadow, clSilver, clWhite, TRect{2, 2, 38, 38}, &clip, TPoint{2, 2});
  EXPECT_EQ(d.Pixel24RGB(19, 20).r, 192);
  EXPECT_EQ(d.Pixel24RGB(20, 20), (TRGB{0x12, 0x34, 0x56}));
  // A picture touching the edges: the shadow is cut, nothing is written outside.
  TPxBitmap small(10, 10, px24RGB);
  DrawViewBackground(small, pxbsSoftShadow, clSilver, clWhite, TRect{-3, -3, 12, 12}, nullptr, TPoint{2, 2});
  SUCCEED();
}

TEST(ViewBackground, EveryStyleFillsTheWholeTarget) {
  for (int style = pxbsSolid; style <= pxbsPhotoLike; ++style) {
    SCOPED_TRACE(style);
    TPxBitmap d(64, 48, px24RGB);
    d.Fill(0);
    d.SetPixel24RGB(0, 0, TRGB{1, 2, 3});
    DrawViewBackground(d, static_cast<TPxBackgroundStyle>(style), clSilver, clWhite, TRect{16, 16, 48, 32}, nullptr,
                       TPoint{2, 2});
    // The corner far from the picture carries the style's colours, not what was there.
    EXPECT_NE(d.Pixel24RGB(63, 47), (TRGB{0, 0, 0}));
  }
  TPxBitmap solid(8, 8, px24RGB);
  DrawViewBackground(solid, pxbsSolid, clBtnFace, clWhite, TRect{2, 2, 6, 6}, nullptr, TPoint{2, 2});
  EXPECT_EQ(solid.Pixel24RGB(4, 4), (TRGB{240, 240, 240}));
}

}  // namespace
}  // namespace px
