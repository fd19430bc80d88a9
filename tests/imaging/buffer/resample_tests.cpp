// The resampler: identity for interpolating kernels, constant pictures, averaging on
// reduction, projection of black-and-white pictures, the alpha channel, and its use by the
// scaled drawing.

#include "imaging/buffer/resample.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "bitmap_test_util.h"
#include "parallel_test_util.h"

namespace px {
namespace {

using pxtest::FillRandom;
using pxtest::SamePixels;

// The fixture adds nothing of its own, so every test here runs with only the setup and teardown of
// pxtest::BufferTest.
class RenderResample : public pxtest::BufferTest {};

// Only the constant-picture test uses this list. It covers rfNone and both projection filters, so
// even those must keep a uniform colour.
const TResampleFilter kAllFilters[] = {rfNone,     rfTriangle, rfHermite,   rfBell,     rfBSpline,
                                       rfLanczos3, rfMitchell, rfNearest,   rfLinear,   rfFastLinear,
                                       rfBilinear, rfBicubic,  rfProjectBW, rfProjectWB};

// Kernels that pass through the samples at the same size.
const TResampleFilter kInterpolating[] = {rfTriangle, rfHermite,  rfLanczos3,   rfNearest,
                                          rfLinear,   rfBilinear, rfFastLinear, rfBicubic};

// Filters that blend neighbours rather than pick or project them.
const TResampleFilter kSmoothing[] = {rfTriangle, rfHermite, rfBell,     rfBSpline,    rfLanczos3,
                                      rfMitchell, rfLinear,  rfBilinear, rfFastLinear, rfBicubic};

// At the source's own size, each interpolating kernel must hand back the colour and the alpha
// unchanged. Colour and alpha are filled from separate seeds, 21 and 22, so a result that swapped
// or mixed the two planes would not match.
TEST_F(RenderResample, InterpolatingKernelsKeepPixelsAtTheSameSize) {
  TPxBitmap src(7, 5, px24RGB);
  FillRandom(src, 21);
  FillRandom(*src.AlphaChannel(), 22);
  for (TResampleFilter f : kInterpolating) {
    SCOPED_TRACE(testing::Message() << "filter " << int(f));
    auto out = Resample(src, 7, 5, f);
    ASSERT_TRUE(out);
    EXPECT_TRUE(SamePixels(*out, src));
    ASSERT_TRUE(out->HasAlphaChannel());
    EXPECT_TRUE(SamePixels(*out->AlphaChannel(), *src.AlphaChannel()));
  }
}

TEST_F(RenderResample, ConstantPictureStaysConstantUnderEveryFilter) {
  TPxBitmap src(9, 7, px24RGB);
  src.Fill(RGBToColor(10, 120, 250));
  src.AlphaChannel()->Fill(77);
  for (TResampleFilter f : kAllFilters) {
    // The sizes cover shrinking (9 x 7 to 4 x 3), growing (to 20 x 15) and the single-pixel
    // extreme 1 x 1. There, every source pixel falls under one output pixel.
    for (auto [w, h] : {std::pair{4, 3}, std::pair{20, 15}, std::pair{1, 1}}) {
      SCOPED_TRACE(testing::Message() << "filter " << int(f) << " to " << w << " x " << h);
      auto out = Resample(src, w, h, f);
      ASSERT_TRUE(out);
      ASSERT_EQ(out->PixelFormat(), px24RGB);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          // The braced TRGB lists the three values in the reverse order of the RGBToColor
          // arguments at the fill. The extra parentheses keep its commas from splitting the
          // macro's arguments.
          ASSERT_EQ(out->Pixel24RGB(x, y), (TRGB{250, 120, 10})) << x << "," << y;
          ASSERT_EQ(out->Alpha(x, y), 77) << x << "," << y;
        }
    }
  }
}

// Two white and two black pixels reduced to 1 x 1 average to 255 x 2 / 4 = 127.5. A smoothing
// filter may round that either way, so both 127 and 128 pass.
TEST_F(RenderResample, ReducingACheckerAverages) {
  TPxBitmap src(2, 2, px24RGB);
  src.Fill(0);
  src.SetPixel24RGB(0, 0, TRGB{255, 255, 255});
  src.SetPixel24RGB(1, 1, TRGB{255, 255, 255});
  for (TResampleFilter f : kSmoothing) {
    SCOPED_TRACE(testing::Message() << "filter " << int(f));
    auto out = Resample(src, 1, 1, f);
    ASSERT_TRUE(out);
    const TRGB p = out->Pixel24RGB(0, 0);
    EXPECT_GE(p.g, 127);
    EXPECT_LE(p.g, 128);
  }
}

// Each 2 x 2 block of the 4 x 4 source maps to one output pixel. The top-left and bottom-right
// blocks each hold one black pixel, and the other two blocks are all white.
TEST_F(RenderResample, BlackAndWhiteBecomesGreyExceptWhenProjected) {
  TPxBitmap bw(4, 4, px1g);
  bw.Fill(1);
  bw.SetPixel1g(0, 0, false);  // one black pixel in the top-left 2 x 2 block
  bw.SetPixel1g(3, 3, false);  // and one in the bottom-right block

  // rfTriangle widens the 1-bit source to px24RGB. The all-white block at (1, 0) stays pure white,
  // while the block with one black pixel blends to a grey strictly between 0 and 255.
  auto grey = Resample(bw, 2, 2, rfTriangle);
  ASSERT_TRUE(grey);
  EXPECT_EQ(grey->PixelFormat(), px24RGB);
  EXPECT_EQ(grey->Pixel24RGB(1, 0), (TRGB{255, 255, 255}));
  const uint8_t blended = grey->Pixel24RGB(0, 0).r;
  EXPECT_GT(blended, 0);
  EXPECT_LT(blended, 255);

  // rfProjectBW keeps the 1-bit format. A block turns black as soon as any of its pixels is black,
  // so exactly the two blocks holding a black pixel come out false.
  auto black = Resample(bw, 2, 2, rfProjectBW);
  ASSERT_TRUE(black);
  EXPECT_EQ(black->PixelFormat(), px1g);
  EXPECT_FALSE(black->Pixel1g(0, 0));
  EXPECT_TRUE(black->Pixel1g(1, 0));
  EXPECT_TRUE(black->Pixel1g(0, 1));
  EXPECT_FALSE(black->Pixel1g(1, 1));

  bw.Fill(0);
  bw.SetPixel1g(1, 1, true);  // one white pixel in the top-left block
  // rfProjectWB is the mirror rule: in an all-black picture, the single white pixel at (1, 1)
  // makes its top-left block white, and every other block stays black.
  auto white = Resample(bw, 2, 2, rfProjectWB);
  ASSERT_TRUE(white);
  EXPECT_TRUE(white->Pixel1g(0, 0));
  EXPECT_FALSE(white->Pixel1g(1, 0));
  EXPECT_FALSE(white->Pixel1g(0, 1));
  EXPECT_FALSE(white->Pixel1g(1, 1));
}

TEST_F(RenderResample, RectangleOfTheSourceAndUnsupportedInput) {
  TPxBitmap src(6, 4, px24RGB);
  FillRandom(src, 23);
  // With nearest sampling at the rectangle's own size, output (x, y) must equal source (x + 2, y +
  // 1). So TRect{2, 1, 5, 3} takes the 3 x 2 block of columns 2 to 4 and rows 1 to 2.
  auto part = ResampleRect(src, TRect{2, 1, 5, 3}, 3, 2, rfNearest, false);
  ASSERT_TRUE(part);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(part->Pixel24RGB(x, y), src.Pixel24RGB(x + 2, y + 1)) << x << "," << y;
  EXPECT_FALSE(part->HasAlphaChannel());

  // Each refusal comes back falsy. The three cases are an 8-bit grey source, a zero target width,
  // and a rectangle that starts at column 6 of a 6-wide source.
  TPxBitmap grey(4, 4, px8g);
  EXPECT_FALSE(Resample(grey, 2, 2, rfTriangle));
  EXPECT_FALSE(Resample(src, 0, 2, rfTriangle));
  EXPECT_FALSE(ResampleRect(src, TRect{6, 0, 9, 4}, 2, 2, rfTriangle, false));
}

// Drawing with a filter resamples 24-bit and black-and-white pictures; other formats fall
// through to the lookup tables.
TEST_F(RenderResample, DrawingWithAFilterSmoothsOnlyFormatsItCanResample) {
  struct Case {
    TPxPixelFormat format;
    TResampleFilter filter;
    bool smoothed;
  };
  for (const Case& c : {Case{px24RGB, rfNone, false}, Case{px24RGB, rfTriangle, true}, Case{px1g, rfTriangle, true},
                        Case{px8g, rfTriangle, false}}) {
    SCOPED_TRACE(testing::Message() << pxtest::FormatName(c.format) << " filter " << int(c.filter));
    TPxBitmap src(8, 8, c.format);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        // The source is a one-pixel checkerboard, with white where x + y is odd, written through
        // the setter matching the case's format.
        const bool white = (x + y) % 2 != 0;
        if (c.format == px1g) src.SetPixel1g(x, y, white);
        if (c.format == px8g) src.SetPixel8(x, y, white ? 255 : 0);
        if (c.format == px24RGB) src.SetPixel24RGB(x, y, white ? TRGB{255, 255, 255} : TRGB{});
      }
    TPxBitmap dst(4, 4, px24RGB);
    dst.Fill(0x123456);
    src.RenderToTPxBitmapEx(dst, 0, 0, 4, 4, 0, 0, 8, 8, 255, c.filter, pxlNormal);
    // Output (1, 1) is drawn from source pixels inside the picture. A blending path leaves it
    // between 64 and 192, while the lookup-table path copies a source pixel and so keeps 0 or 255.
    const uint8_t v = dst.Pixel24RGB(1, 1).g;
    if (c.smoothed) {
      EXPECT_GT(v, 64);
      EXPECT_LT(v, 192);
    } else {
      EXPECT_TRUE(v == 0 || v == 255) << int(v);
    }
  }
}

// Opaque white covers the top four rows and fully transparent white the bottom four, drawn over
// black. Output row 0 draws on the opaque rows and stays near white, while row 3 draws on the
// transparent rows and leaves the black untouched.
TEST_F(RenderResample, DrawingWithAFilterCarriesTheAlphaChannel) {
  TPxBitmap src(8, 8, px24RGB);
  src.Fill(0xFFFFFF);
  src.AlphaChannel()->Fill(0);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) src.SetAlpha(x, y, 255);  // opaque top half
  TPxBitmap dst(4, 4, px24RGB);
  dst.Fill(0);
  src.RenderToTPxBitmapEx(dst, 0, 0, 4, 4, 0, 0, 8, 8, 255, rfBilinear, pxlNormal);
  EXPECT_EQ(dst.Pixel24RGB(2, 0).r, 254);  // weight 255 over black
  EXPECT_EQ(dst.Pixel24RGB(2, 3).r, 0);
}

// Results recorded from the plain one-row-at-a-time resampler: the same bytes must come
// on one thread and on two (rows and columns split unevenly, a one-row picture, 1-bit
// and alpha inputs, shrinking and growing).
TEST_F(RenderResample, ResultsAreTheRecordedOnesOnOneAndTwoThreads) {
  struct TCase {
    int srcW, srcH, dstW, dstH;
    TPxPixelFormat format;
    bool alpha;
    TResampleFilter filter;
    uint64_t expected;
  };
  // Each expected value is the FNV-1a hash of the whole output, recorded from the plain resampler.
  const TCase cases[] = {
      {517, 389, 160, 120, px24RGB, false, rfTriangle, 0x117b598c76e1188eull},
      {517, 389, 161, 119, px24RGB, true, rfLanczos3, 0x1ad86d35d5f2202dull},
      {97, 1, 13, 1, px24RGB, false, rfTriangle, 0x90d7a978f8c79d13ull},
      {33, 70, 101, 211, px24RGB, false, rfMitchell, 0xdb3108e3b0862321ull},
      {64, 65, 7, 5, px24RGB, true, rfBSpline, 0xf0cd6057d741fd1aull},
      {203, 77, 30, 9, px1g, false, rfTriangle, 0xf467e29b44671559ull},
      {203, 77, 30, 9, px1g, true, rfBell, 0xb6b6fcd860396ff4ull},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.srcW << "x" << c.srcH << " to " << c.dstW << "x" << c.dstH << " filter "
                                    << int(c.filter) << (c.alpha ? " with alpha" : ""));
    TPxBitmap src(c.srcW, c.srcH, c.format);
    FillRandom(src, 11);
    if (c.alpha) FillRandom(*src.AlphaChannel(), 12);
    for (int threads : {1, 2}) {
      // Both passes resample the same source and must give the same hash, first under a thread
      // count of 1, then under 2.
      pxtest::TThreadCount use(threads);
      const auto out = Resample(src, c.dstW, c.dstH, c.filter);
      ASSERT_TRUE(out);
      // The hash starts from the 64-bit FNV-1a offset basis and runs on through every row.
      uint64_t h = 14695981039346656037ull;
      for (int y = 0; y < out->Height(); ++y) {
        // Each row is hashed over only its PixelBytes pixel bytes, so anything past the last pixel
        // is left out. When the case has alpha, the dstW alpha bytes of that row follow, so the
        // colour-then-alpha order per row is part of the recorded value.
        h = pxtest::Fnv1a({out->Scanline(y), static_cast<size_t>(pxtest::PixelBytes(*out))}, h);
        if (c.alpha) h = pxtest::Fnv1a({out->AlphaChannel()->Scanline(y), static_cast<size_t>(c.dstW)}, h);
      }
      // On failure the hash is also printed in hex, the form the expected column holds.
      EXPECT_EQ(h, c.expected) << "threads " << threads << ": 0x" << std::hex << h;
    }
  }
}

}  // namespace
}  // namespace px
