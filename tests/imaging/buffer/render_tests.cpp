// Scaled drawing into px24RGB pictures: geometry and clipping, lookup tables, weights and
// blend operations, the per-format rules, display adjustments and storage kinds.

#include "cmyk_formulas.h"
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "bitmap_test_util.h"
#include "imaging/buffer/pxbitmap.h"

namespace px {

// Colours in failure messages as red, green, blue.
static void PrintTo(const TRGB& c, std::ostream* os) {
  *os << "(r " << int(c.r) << ", g " << int(c.g) << ", b " << int(c.b) << ")";
}

namespace {

using pxtest::FillRandom;
using pxtest::SamePixels;

class RenderGeometry : public pxtest::BufferTest {};
class RenderBlend : public pxtest::BufferTest {};
class RenderFormats : public pxtest::BufferTest {};
class RenderTables : public pxtest::BufferTest {};
class RenderStorage : public pxtest::BufferTest {};

// Takes red, green and blue and builds a TRGB in its field order of blue, green, red, so tests can
// write colours the usual way.
TRGB RGB(uint8_t r, uint8_t g, uint8_t b) { return TRGB{b, g, r}; }

// A px24RGB picture whose pixel (x, y) holds blue x and green y, so a drawn pixel tells
// where it came from.
std::unique_ptr<TPxBitmap> Coordinates(int w, int h) {
  // Red is always 7, so a red of 99 marks a pixel the draw left alone. The coordinates are stored
  // in bytes, so widths and heights above 256 would wrap.
  auto b = std::make_unique<TPxBitmap>(w, h, px24RGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b->SetPixel24RGB(x, y, RGB(7, uint8_t(y), uint8_t(x)));
  return b;
}

std::unique_ptr<TPxBitmap> Solid(int w, int h, TRGB c) {
  auto b = std::make_unique<TPxBitmap>(w, h, px24RGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b->SetPixel24RGB(x, y, c);
  return b;
}

// Draws with tables of its own, as a view does: no update rectangle, FreeTables true.
void Draw(TPxBitmap& src, TPxBitmap& dst, int xDst, int yDst, int dxDst, int dyDst, int xSrc, int ySrc, int dxSrc,
          int dySrc, bool enableAlpha = true, bool solidBackground = false, int transparency = 255,
          TPxRenderOperation op = pxlNormal, const TRect* updRect = nullptr) {
  // The three vectors start empty, so RenderToTPxBitmap must build its row and lookup tables
  // itself.
  std::vector<uint8_t*> rows;
  std::vector<int32_t> xLut, yLut;
  src.RenderToTPxBitmap(dst, rows, xLut, yLut, updRect, xDst, yDst, dxDst, dyDst, xSrc, ySrc, dxSrc, dySrc, enableAlpha,
                        solidBackground, transparency, rfNone, true, op);
}

// ---- geometry ----

TEST_F(RenderGeometry, DoublingMakesTwoByTwoBlocksAndHandsBackTheTables) {
  auto src = Coordinates(100, 100);
  TPxBitmap dst(200, 200, px24RGB);
  std::vector<uint8_t*> rows;
  std::vector<int32_t> xLut, yLut;
  // FreeTables is false here, so the tables built for the 2x stretch stay in the vectors for the
  // checks below.
  src->RenderToTPxBitmap(dst, rows, xLut, yLut, nullptr, 0, 0, 200, 200, 0, 0, 100, 100, true, false, 255, rfNone,
                         false, pxlNormal);
  ASSERT_EQ(xLut.size(), 200u);
  ASSERT_EQ(yLut.size(), 200u);
  ASSERT_EQ(rows.size(), 200u);
  for (int k = 0; k < 200; ++k) {
    EXPECT_EQ(xLut[k], k / 2);
    EXPECT_EQ(yLut[k], k / 2);
    // rows holds one scanline pointer per destination row, in order.
    EXPECT_EQ(rows[k], dst.Scanline(k));
  }
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 200; ++x)
      ASSERT_EQ(dst.Pixel24RGB(x, y), RGB(7, uint8_t(y / 2), uint8_t(x / 2))) << x << "," << y;
}

// One axis of the clipping: the destination is 6 pixels long and starts out filled with
// 99; expected[k] is the source index drawn at destination k, or -1 where nothing is drawn.
struct ClipCase {
  const char* what;
  int srcLen, dst, dstExt, src, srcExt;
  std::array<int, 6> expected;
};

const ClipCase kClipCases[] = {
    {"start cut by Round(4 x 0.5), end by Trunc(6 x 0.5)", 8, -4, 16, 0, 8, {2, 2, 3, 3, 4, 4}},
    {"x = -10 at 1/4: Round(2.5) is 2", 8, -10, 32, 0, 8, {2, 2, 2, 2, 3, 3}},
    {"x = -14 at 1/4: Round(3.5) is 4", 8, -14, 32, 0, 8, {4, 4, 4, 4, 5, 5}},
    {"x = -10 at 1:1", 20, -10, 20, 0, 20, {10, 11, 12, 13, 14, 15}},
    {"end cut at 1:1", 8, 3, 4, 0, 4, {-1, -1, -1, 0, 1, 2}},
    {"1:1 source running past its end repeats its edge", 8, 0, 4, 6, 4, {6, 7, 7, 7, -1, -1}},
    {"scaled source running past its end repeats its edge", 8, 0, 8, 6, 4, {6, 6, 7, 7, 7, 7}},
};

TEST_F(RenderGeometry, ClippingMovesTheSourceRectangleAlongBothAxes) {
  for (const ClipCase& c : kClipCases) {
    for (bool vertical : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.what << (vertical ? " (rows)" : " (columns)"));
      // One-pixel-thin pictures put the whole case on a single axis, with the other axis always
      // 1:1.
      auto src = vertical ? Coordinates(1, c.srcLen) : Coordinates(c.srcLen, 1);
      auto dst = vertical ? Solid(1, 6, RGB(99, 99, 99)) : Solid(6, 1, RGB(99, 99, 99));
      if (vertical)
        Draw(*src, *dst, 0, c.dst, 1, c.dstExt, 0, c.src, 1, c.srcExt);
      else
        Draw(*src, *dst, c.dst, 0, c.dstExt, 1, c.src, 0, c.srcExt, 1);
      for (int k = 0; k < 6; ++k) {
        const TRGB p = vertical ? dst->Pixel24RGB(0, k) : dst->Pixel24RGB(k, 0);
        // The source index is read back from blue along a row and from green along a column.
        const int drawn = p.r == 99 ? -1 : vertical ? p.g : p.b;
        EXPECT_EQ(drawn, c.expected[k]) << "at " << k;
      }
    }
  }
}

TEST_F(RenderGeometry, NothingIsDrawnForEmptyOrOutsideRectangles) {
  struct Case {
    const char* what;
    int xDst, yDst, dxDst, dyDst, dxSrc, dySrc;
  };
  // The last case spans x -10 to -5, wholly left of column 0.
  for (const Case& c :
       {Case{"zero destination width", 0, 0, 0, 4, 4, 4}, Case{"zero source height", 0, 0, 4, 4, 4, 0},
        Case{"starts right of the picture", 4, 0, 4, 4, 4, 4}, Case{"starts below the picture", 0, 4, 4, 4, 4, 4},
        Case{"ends left of the picture", -10, 0, 5, 4, 5, 4}}) {
    SCOPED_TRACE(c.what);
    auto src = Solid(4, 4, RGB(1, 2, 3));
    auto dst = Solid(4, 4, RGB(99, 99, 99));
    Draw(*src, *dst, c.xDst, c.yDst, c.dxDst, c.dyDst, 0, 0, c.dxSrc, c.dySrc);
    auto untouched = Solid(4, 4, RGB(99, 99, 99));
    EXPECT_TRUE(SamePixels(*dst, *untouched));
  }
}

TEST_F(RenderGeometry, UpdateRectangleLimitsTheDrawnArea) {
  const TRect upd{1, 1, 3, 3};
  for (int srcSize : {4, 2}) {  // 1:1 row copies, and the scaled path
    SCOPED_TRACE(testing::Message() << "source " << srcSize << " x " << srcSize);
    auto src = Coordinates(srcSize, srcSize);
    auto dst = Solid(4, 4, RGB(99, 99, 99));
    Draw(*src, *dst, 0, 0, 4, 4, 0, 0, srcSize, srcSize, true, false, 255, pxlNormal, &upd);
    // scale is 1 for the 4 x 4 source and 2 for the 2 x 2 one. The update rectangle's right and
    // bottom are exclusive, so only x and y values 1 and 2 change.
    const int scale = 4 / srcSize;
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) {
        const bool inside = x >= 1 && x < 3 && y >= 1 && y < 3;
        const TRGB want = inside ? RGB(7, uint8_t(y / scale), uint8_t(x / scale)) : RGB(99, 99, 99);
        EXPECT_EQ(dst->Pixel24RGB(x, y), want) << x << "," << y;
      }
  }
}

TEST_F(RenderGeometry, DrawsIntoAPlatformBitmapOfTwentyFourBitsOnly) {
  auto src = Coordinates(2, 2);
  TPlatformBitmap bitmap;
  ASSERT_TRUE(bitmap.SetDepth(24));
  ASSERT_TRUE(bitmap.SetSize(4, 4));
  // Rows are read back as three bytes per pixel in TRGB order, and each source pixel becomes a 2 x
  // 2 block.
  src->RenderToTBitmapEx(bitmap, 0, 0, 4, 4, 0, 0, 2, 2, 255, rfNone, pxlNormal);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      const uint8_t* p = bitmap.Scanline(y) + 3 * x;
      EXPECT_EQ((TRGB{p[0], p[1], p[2]}), RGB(7, uint8_t(y / 2), uint8_t(x / 2))) << x << "," << y;
    }

  TPlatformBitmap deep;
  ASSERT_TRUE(deep.SetDepth(32));
  ASSERT_TRUE(deep.SetSize(4, 4));
  // A 32-bit platform bitmap is expected to stay zero in all 16 bytes of each row, so nothing is
  // drawn into it.
  src->RenderToTBitmapEx(deep, 0, 0, 4, 4, 0, 0, 2, 2, 255, rfNone, pxlNormal);
  for (int y = 0; y < 4; ++y)
    for (int i = 0; i < 16; ++i) EXPECT_EQ(deep.Scanline(y)[i], 0);
}

// ---- weights and blend operations ----

TEST_F(RenderBlend, WeightIsTheSmallerOfTransparencyAndAlphaAndMixesByFloor) {
  struct Case {
    int transparency, alpha;  // alpha -1: no alpha channel
    uint8_t s, d, expected;
  };
  // Each case expects d + floor(w (s - d) / 256), with w the smaller of transparency and alpha.
  // For 100 and 200, w is 100 and floor(100 x 255 / 256) = 99; a w of 0 leaves d unchanged.
  const Case cases[] = {
      {128, -1, 255, 0, 127},   // floor(128 x 255 / 256)
      {255, 128, 0, 255, 127},  // 255 + floor(128 x -255 / 256) = 255 - 128
      {128, -1, 11, 200, 105},  // floor, not truncation: 200 - 95
      {255, 255, 255, 0, 254},  // a weight of 255 never quite reaches the source
      {255, 255, 0, 255, 0},   {100, 200, 255, 0, 99}, {200, 100, 255, 0, 99},
      {0, -1, 255, 10, 10},    {255, 0, 255, 10, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "transparency " << c.transparency << " alpha " << c.alpha << " s " << int(c.s)
                                    << " d " << int(c.d));
    // Two pixels, the second fully transparent, so the alpha channel is never Full.
    auto src = Solid(2, 1, RGB(c.s, c.s, c.s));
    if (c.alpha >= 0) {
      src->SetAlpha(0, 0, uint8_t(c.alpha));
      src->SetAlpha(1, 0, 0);
    }
    auto dst = Solid(2, 1, RGB(c.d, c.d, c.d));
    // The whole 2 x 1 picture is drawn 1:1, and only pixel (0, 0), the one with the chosen alpha,
    // is checked.
    Draw(*src, *dst, 0, 0, 2, 1, 0, 0, 2, 1, true, false, c.transparency);
    EXPECT_EQ(dst->Pixel24RGB(0, 0), RGB(c.expected, c.expected, c.expected));
  }
}

TEST_F(RenderBlend, AlphaIsIgnoredWhenDisabledOrFull) {
  auto src = Solid(2, 1, RGB(200, 200, 200));
  src->SetAlpha(0, 0, 0);
  src->SetAlpha(1, 0, 0);
  auto dst = Solid(2, 1, RGB(0, 0, 0));
  // Had the alpha values of 0 been honoured, the black destination would stay 0; getting 200 shows
  // they were skipped.
  Draw(*src, *dst, 0, 0, 2, 1, 0, 0, 2, 1, /*enableAlpha=*/false);
  EXPECT_EQ(dst->Pixel24RGB(0, 0), RGB(200, 200, 200));

  src->AlphaChannel()->Fill(255);  // sets Full
  dst = Solid(2, 1, RGB(0, 0, 0));
  Draw(*src, *dst, 0, 0, 2, 1, 0, 0, 2, 1);
  // Applied as a weight, alpha 255 would give floor(255 x 200 / 256) = 199, so exactly 200 shows a
  // Full channel is skipped rather than used as weight 255.
  EXPECT_EQ(dst->Pixel24RGB(0, 0), RGB(200, 200, 200));
}

// The layer pixel (200, 100, 30) over (50, 150, 255), channel by channel.
TEST_F(RenderBlend, OperationsCombineEachChannel) {
  struct Case {
    TPxRenderOperation op;
    TRGB expected;
  };
  // The checked results: pxlSub gives the absolute difference (|100 - 150| = 50); pxlDiv divides
  // the canvas value by the layer value (255 div 30 = 8); pxlMul gives s x d div 256 (30 x 255 div
  // 256 = 29); pxlNegation gives 255 - |255 - s - d| (blue 255 - 30 = 225); pxlExclusion gives s +
  // d - s x d div 128 (red 250 - 78 = 172). pxlAdd clamps 285 to 255, and pxlOverlay and
  // pxlStereoOdd are expected to give the layer value unchanged.
  const Case cases[] = {
      {pxlNormal, RGB(200, 100, 30)},    {pxlAdd, RGB(250, 250, 255)},
      {pxlSub, RGB(150, 50, 225)},       {pxlDiv, RGB(0, 1, 8)},
      {pxlMul, RGB(39, 58, 29)},         {pxlOR, RGB(250, 246, 255)},
      {pxlAND, RGB(0, 4, 30)},           {pxlXOR, RGB(250, 242, 225)},
      {pxlMAX, RGB(200, 150, 255)},      {pxlMIN, RGB(50, 100, 30)},
      {pxlAverage, RGB(125, 125, 142)},  {pxlScreen, RGB(210, 191, 255)},
      {pxlNegation, RGB(250, 250, 225)}, {pxlExclusion, RGB(172, 133, 226)},
      {pxlOverlay, RGB(200, 100, 30)},   {pxlStereoOdd, RGB(200, 100, 30)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "operation " << int(c.op));
    // Only the last pixel (2, 1) is checked, so the operation must reach the end of the last row.
    auto src = Solid(3, 2, RGB(200, 100, 30));
    auto dst = Solid(3, 2, RGB(50, 150, 255));
    Draw(*src, *dst, 0, 0, 3, 2, 0, 0, 3, 2, true, false, 255, c.op);
    EXPECT_EQ(dst->Pixel24RGB(2, 1), c.expected);
  }
}

TEST_F(RenderBlend, OperationResultIsMixedByTheWeight) {
  auto src = Solid(1, 1, RGB(200, 100, 30));
  auto dst = Solid(1, 1, RGB(50, 150, 255));
  // Red works out as 50 + floor(128 x 200 / 256) = 150 and green as 150 + floor(128 x 100 / 256) =
  // 200; blue is already 255.
  Draw(*src, *dst, 0, 0, 1, 1, 0, 0, 1, 1, true, false, 128, pxlAdd);
  // x = (250, 250, 255); d + floor(128 (x - d) / 256).
  EXPECT_EQ(dst->Pixel24RGB(0, 0), RGB(150, 200, 255));
}

TEST_F(RenderBlend, OperationsApplyToColourFormatsOnly) {
  TPxBitmap rgb32(1, 1, px32RGB);
  uint8_t* p = rgb32.Scanline(0);
  // The bytes are blue, green, red and an unused fourth byte of 0, giving the same layer colour as
  // above.
  p[0] = 30, p[1] = 100, p[2] = 200, p[3] = 0;
  auto dst = Solid(1, 1, RGB(50, 150, 255));
  Draw(rgb32, *dst, 0, 0, 1, 1, 0, 0, 1, 1, true, false, 255, pxlAdd);
  // px32RGB takes the operation, so pxlAdd gives (250, 250, 255).
  EXPECT_EQ(dst->Pixel24RGB(0, 0), RGB(250, 250, 255));

  TPxBitmap grey(1, 1, px8g);
  grey.SetPixel8(0, 0, 100);
  dst = Solid(1, 1, RGB(50, 150, 255));
  Draw(grey, *dst, 0, 0, 1, 1, 0, 0, 1, 1, true, false, 255, pxlAdd);
  // A grey source ignores the operation and is drawn as plain 100 grey.
  EXPECT_EQ(dst->Pixel24RGB(0, 0), RGB(100, 100, 100));
}

// With SolidBackground a destination row whose source row repeats is a copy of the one
// above; over a background that is not solid this shows.
TEST_F(RenderBlend, SolidBackgroundRepeatsTheRowAbove) {
  struct Case {
    const char* what;
    TPxPixelFormat format;
    bool solid, range;
    uint8_t second;
  };
  // Row 0 always becomes 0 + floor(128 x 255 / 256) = 127. When row 1 is drawn, white blends over
  // white to 255; when it is copied, it holds row 0's 127. A display range on px24RGB stops the
  // copy, while a grey picture with a range still copies.
  for (const Case& c : {Case{"drawn", px24RGB, false, false, 255}, Case{"reused", px24RGB, true, false, 127},
                        Case{"not reused with a range", px24RGB, true, true, 255},
                        Case{"grey reused with a range", px8g, true, true, 127}}) {
    SCOPED_TRACE(c.what);
    TPxBitmap src(1, 1, c.format);
    src.Fill(c.format == px24RGB ? 0xFFFFFF : 255);
    if (c.range) src.SetBlackValue(0), src.SetWhiteValue(255);
    TPxBitmap dst(1, 2, px24RGB);
    dst.SetPixel24RGB(0, 0, RGB(0, 0, 0));
    dst.SetPixel24RGB(0, 1, RGB(255, 255, 255));
    // One source row is stretched over two destination rows, so row 1 repeats row 0's source row.
    Draw(src, dst, 0, 0, 1, 2, 0, 0, 1, 1, true, c.solid, 128);
    EXPECT_EQ(dst.Pixel24RGB(0, 0).g, 127);
    EXPECT_EQ(dst.Pixel24RGB(0, 1).g, c.second);
  }
}

// ---- per-format rules ----

struct FormatCase {
  TPxPixelFormat format;
  std::function<void(TPxBitmap&)> set;  // writes pixel (0, 0)
  TRGB expected;
};

TEST_F(RenderFormats, EachFormatDrawsAsItsTwentyFourBitValue) {
  const pxtest::CMYKFormulas formulas;  // this test pins the CMYK formulas
  // px16g and px48RGB show their high byte (0xABCD gives 0xAB). px32f is scaled by 255, so 0.5
  // gives 127, and it clamps outside 0 to 1. px32RGB drops its fourth byte, and a CIELab L of 0
  // gives black.
  const FormatCase cases[] = {
      {px1g, [](TPxBitmap& b) { b.SetPixel1g(0, 0, true); }, RGB(255, 255, 255)},
      {px1g, [](TPxBitmap& b) { b.SetPixel1g(0, 0, false); }, RGB(0, 0, 0)},
      {px8p,
       [](TPxBitmap& b) {
         // Palette entry 7 and pixel value 7 are set, so the drawn colour comes from the palette
         // lookup.
         b.SetPalette(7, RGB(3, 2, 1));
         b.SetPixel8(0, 0, 7);
       },
       RGB(3, 2, 1)},
      {px8g, [](TPxBitmap& b) { b.SetPixel8(0, 0, 77); }, RGB(77, 77, 77)},
      {px16g, [](TPxBitmap& b) { b.SetPixel16g(0, 0, 0xABCD); }, RGB(0xAB, 0xAB, 0xAB)},
      {px24RGB, [](TPxBitmap& b) { b.SetPixel24RGB(0, 0, RGB(1, 2, 3)); }, RGB(1, 2, 3)},
      {px32f, [](TPxBitmap& b) { b.SetPixel32f(0, 0, 0.5f); }, RGB(127, 127, 127)},
      {px32f, [](TPxBitmap& b) { b.SetPixel32f(0, 0, 1.5f); }, RGB(255, 255, 255)},
      {px32f, [](TPxBitmap& b) { b.SetPixel32f(0, 0, -0.2f); }, RGB(0, 0, 0)},
      // R = 200 x 128 div 255, G = 100 x 128 div 255, B = 50 x 128 div 255.
      {pxCMYK,
       [](TPxBitmap& b) {
         b.SetPixelCMYK(0, 0, TCMYK{200, 100, 50, 128});
       },
       RGB(100, 50, 25)},
      {px48RGB,
       [](TPxBitmap& b) {
         b.SetPixel48RGB(0, 0, TRGB48{0x1234, 0xABCD, 0xFF00});
       },
       RGB(0x12, 0xAB, 0xFF)},
      {pxCIELab,
       [](TPxBitmap& b) {
         b.SetPixelCIELab(0, 0, TCIELab{0, 0, 0});
       },
       RGB(0, 0, 0)},
      {pxCIELab,
       [](TPxBitmap& b) {
         b.SetPixelCIELab(0, 0, TCIELab{200, 20, -30});
       },
       LabToRGB(TCIELab{200, 20, -30})},
      {px32RGB,
       [](TPxBitmap& b) {
         uint8_t* p = b.Scanline(0);
         p[0] = 3, p[1] = 2, p[2] = 1, p[3] = 99;
       },
       RGB(1, 2, 3)},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(pxtest::FormatName(c.format));
    TPxBitmap src(3, 2, c.format);
    // Only pixel (0, 0) is written; the other pixels are not checked.
    c.set(src);
    auto dst = Solid(3, 2, RGB(0, 0, 0));
    Draw(src, *dst, 0, 0, 3, 2, 0, 0, 3, 2);
    EXPECT_EQ(dst->Pixel24RGB(0, 0), c.expected);

    // The blending variant over black: floor(128 v / 256).
    dst = Solid(3, 2, RGB(0, 0, 0));
    Draw(src, *dst, 0, 0, 3, 2, 0, 0, 3, 2, true, false, 128);
    // With a weight of 128 over black, each channel is v div 2, so 255 gives 127.
    EXPECT_EQ(dst->Pixel24RGB(0, 0), RGB(c.expected.r / 2, c.expected.g / 2, c.expected.b / 2));
  }
}

TEST_F(RenderFormats, DisplayRangeMapsBlackToWhite) {
  struct Case {
    TPxPixelFormat format;
    double black, white, value;
    uint8_t expected;
  };
  // Values at or below black give 0, and values at or above white give 255. In between, the result
  // is (v - black) x 255 / (white - black) truncated, so 1500 in 1000 to 2000 gives 127.5, shown
  // as 127.
  const Case cases[] = {
      {px16g, 1000, 2000, 500, 0},    {px16g, 1000, 2000, 1000, 0},    {px16g, 1000, 2000, 1500, 127},
      {px16g, 1000, 2000, 2000, 255}, {px16g, 1000, 2000, 60000, 255}, {px8g, 100, 200, 150, 127},
      {px8g, 100, 200, 99, 0},        {px8g, 100, 200, 250, 255},      {px32f, 0.25, 0.75, 0.5, 127},
      {px32f, 0.25, 0.75, 0.1, 0},    {px32f, 0.25, 0.75, 0.9, 255},   {px24RGB, 50, 150, 100, 127},
      {px24RGB, 50, 150, 20, 0},      {px24RGB, 50, 150, 200, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << pxtest::FormatName(c.format) << " " << c.black << ".." << c.white << " value "
                                    << c.value);
    TPxBitmap src(2, 2, c.format);
    switch (c.format) {
      case px16g: src.Fill(c.value); break;
      case px8g: src.Fill(c.value); break;
      case px32f: src.Fill(c.value); break;
      default: {
        // The 24-bit case puts the value into all three channels through RGBToColor, so every
        // channel goes through the same range.
        const uint8_t v = uint8_t(c.value);
        src.Fill(RGBToColor(v, v, v));
      }
    }
    src.SetBlackValue(c.black);
    src.SetWhiteValue(c.white);
    auto dst = Solid(4, 4, RGB(9, 9, 9));
    // Both the 2x scaled path and the 1:1 copy are expected to apply the range.
    Draw(src, *dst, 0, 0, 4, 4, 0, 0, 2, 2);  // scaled
    EXPECT_EQ(dst->Pixel24RGB(3, 3), RGB(c.expected, c.expected, c.expected));
    dst = Solid(4, 4, RGB(9, 9, 9));
    Draw(src, *dst, 0, 0, 2, 2, 0, 0, 2, 2);  // 1:1
    EXPECT_EQ(dst->Pixel24RGB(1, 1), RGB(c.expected, c.expected, c.expected));
  }
}

TEST_F(RenderFormats, ContrastAndChannelOffsetsAdjustColour) {
  struct Case {
    const char* what;
    int contrast;
    bool offsets;
    int red, green, blue;
    TRGB in, expected;
  };
  // Offsets are added and clamped, so 100 + 300 gives 255. Contrast 10 doubles the distance from
  // 128: 128 + 2 x (100 - 128) = 72, and 200 reaches 272, which is clamped to 255. In the last
  // case red's offset gives 114 first, and contrast then takes it to 128 + 2 x (114 - 128) = 100.
  const Case cases[] = {
      {"offsets, clamped", 0, true, 10, -20, 300, RGB(100, 100, 100), RGB(110, 80, 255)},
      {"offsets set but off", 0, false, 10, -20, 300, RGB(100, 100, 100), RGB(100, 100, 100)},
      {"contrast 10 doubles the distance from 128", 10, false, 0, 0, 0, RGB(100, 200, 128), RGB(72, 255, 128)},
      // w = 32768; 32768 x -101 div 65536 is -50 (towards zero).
      {"contrast -25 halves it", -25, false, 0, 0, 0, RGB(100, 201, 27), RGB(114, 164, 78)},
      {"contrast -100 flattens", -100, false, 0, 0, 0, RGB(0, 90, 255), RGB(128, 128, 128)},
      {"offset before contrast", 10, true, 14, 0, 0, RGB(100, 100, 100), RGB(100, 72, 72)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto src = Solid(2, 2, c.in);
    src->SetContrast(c.contrast);
    src->SetEnableChannelOffset(c.offsets);
    // Index 0 is red, 1 is green and 2 is blue, as the expected colours show.
    src->SetChannelOffset(0, c.red);
    src->SetChannelOffset(1, c.green);
    src->SetChannelOffset(2, c.blue);
    // Size 2 draws 1:1 and size 4 scales by 2; pixel (1, 1) is expected to match either way.
    for (int size : {2, 4}) {
      auto dst = Solid(4, 4, RGB(9, 9, 9));
      Draw(*src, *dst, 0, 0, size, size, 0, 0, 2, 2);
      EXPECT_EQ(dst->Pixel24RGB(1, 1), c.expected) << "drawn " << size << " wide";
    }
  }
}

// ---- lookup tables ----

TEST_F(RenderTables, TablesAreFreedOnRequestAndNotBuiltForRowCopies) {
  auto src = Coordinates(4, 4);
  TPxBitmap dst(8, 8, px24RGB);
  std::vector<uint8_t*> rows;
  std::vector<int32_t> xLut, yLut;
  // Scaling 4 to 8 builds all three tables, and FreeTables true leaves every one of them empty
  // afterwards.
  src->RenderToTPxBitmap(dst, rows, xLut, yLut, nullptr, 0, 0, 8, 8, 0, 0, 4, 4, true, false, 255, rfNone, true,
                         pxlNormal);
  EXPECT_TRUE(rows.empty());
  EXPECT_TRUE(xLut.empty());
  EXPECT_TRUE(yLut.empty());

  // A 1:1 draw with FreeTables false leaves one row pointer for each of the destination's 8 rows,
  // but no lookup tables.
  src->RenderToTPxBitmap(dst, rows, xLut, yLut, nullptr, 0, 0, 4, 4, 0, 0, 4, 4, true, false, 255, rfNone, false,
                         pxlNormal);
  EXPECT_EQ(rows.size(), 8u);
  EXPECT_TRUE(xLut.empty());
  EXPECT_TRUE(yLut.empty());
}

TEST_F(RenderTables, TablesPassedInAreUsedAndKept) {
  auto src = Coordinates(4, 1);
  auto dst = Solid(8, 1, RGB(99, 99, 99));
  std::vector<uint8_t*> rows;
  // The caller's xLut maps destination columns to source columns in reverse, 3 down to 0 in pairs;
  // yLut has one entry for the single row.
  std::vector<int32_t> xLut{3, 3, 2, 2, 1, 1, 0, 0}, yLut{0};
  src->RenderToTPxBitmap(*dst, rows, xLut, yLut, nullptr, 0, 0, 8, 1, 0, 0, 4, 1, true, false, 255, rfNone, true,
                         pxlNormal);
  for (int x = 0; x < 8; ++x) EXPECT_EQ(dst->Pixel24RGB(x, 0).b, 3 - x / 2) << x;
  // Tables the caller passed in keep their sizes even though FreeTables is true.
  EXPECT_EQ(xLut.size(), 8u);
  EXPECT_EQ(yLut.size(), 1u);
}

TEST_F(RenderTables, TrailingEntriesBeyondTheSourceDropColumnsAndRows) {
  auto src = Coordinates(4, 2);
  auto dst = Solid(8, 3, RGB(99, 99, 99));
  std::vector<uint8_t*> rows;
  // The xLut entries 4, 5 and 9 and the yLut entry 2 point past the 4 x 2 source, so those columns
  // and the third row are expected to stay 99. yLut {1, 0} also swaps the first two rows.
  std::vector<int32_t> xLut{0, 1, 2, 3, 4, 5, 9, 9}, yLut{1, 0, 2};
  src->RenderToTPxBitmap(*dst, rows, xLut, yLut, nullptr, 0, 0, 8, 3, 0, 0, 4, 2, true, false, 255, rfNone, true,
                         pxlNormal);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 8; ++x) {
      const TRGB want = x < 4 && y < 2 ? RGB(7, uint8_t(1 - y), uint8_t(x)) : RGB(99, 99, 99);
      EXPECT_EQ(dst->Pixel24RGB(x, y), want) << x << "," << y;
    }
}

// The 1:1 row copy against the general path, forced by settings that change nothing.
TEST_F(RenderTables, RowCopyMatchesTheGeneralPath) {
  struct Geometry {
    int xDst, yDst, w, h, xSrc, ySrc;
    bool upd;
  };
  const TRect upd{5, 3, 30, 20};
  // The third geometry pairs a source offset and update rectangle with rows that run past the
  // picture's 23. The fourth starts at source column 30 with a 37-pixel extent past the picture's
  // edge, drawn to a destination that runs past 40.
  for (const Geometry& g : {Geometry{0, 0, 37, 23, 0, 0, false}, Geometry{-3, 2, 37, 23, 0, 0, false},
                            Geometry{4, -5, 30, 30, 6, 1, true}, Geometry{20, 10, 37, 23, 30, 0, false}}) {
    SCOPED_TRACE(testing::Message() << "at " << g.xDst << "," << g.yDst << " from " << g.xSrc << "," << g.ySrc);
    TPxBitmap src(37, 23, px24RGB);
    FillRandom(src, 5);
    TPxBitmap fast(40, 30, px24RGB), offsets(40, 30, px24RGB), equalRange(40, 30, px24RGB);
    // All three destinations get the same random fill from seed 6, so pixels outside the drawn
    // area compare equal too.
    for (TPxBitmap* d : {&fast, &offsets, &equalRange}) FillRandom(*d, 6);
    const TRect* u = g.upd ? &upd : nullptr;
    Draw(src, fast, g.xDst, g.yDst, g.w, g.h, g.xSrc, g.ySrc, g.w, g.h, true, false, 255, pxlNormal, u);
    // The enabled offsets are left at zero.
    src.SetEnableChannelOffset(true);
    Draw(src, offsets, g.xDst, g.yDst, g.w, g.h, g.xSrc, g.ySrc, g.w, g.h, true, false, 255, pxlNormal, u);
    src.SetEnableChannelOffset(false);
    src.SetBlackValue(7);
    src.SetWhiteValue(7);
    Draw(src, equalRange, g.xDst, g.yDst, g.w, g.h, g.xSrc, g.ySrc, g.w, g.h, true, false, 255, pxlNormal, u);
    EXPECT_TRUE(SamePixels(fast, offsets));
    EXPECT_TRUE(SamePixels(fast, equalRange));
  }
}

// ---- storage ----

// Pictures in temporary files hand out one row at a time; drawing from and into them must
// give what drawing between memory pictures gives.
TEST_F(RenderStorage, FileBackedPicturesDrawLikeMemoryPictures) {
  struct Case {
    const char* what;
    TPxPixelFormat format;
    int dx, dy, transparency;
    TResampleFilter filter;
  };
  // The cases are a 1:1 copy, 31 x 17 scaled to 50 x 40 with weight 200, a reduction to 12 x 9
  // with rfTriangle, and 16-bit grey scaled up.
  for (const Case& c :
       {Case{"1:1", px24RGB, 31, 17, 255, rfNone}, Case{"scaled, blended", px24RGB, 50, 40, 200, rfNone},
        Case{"reduced, filtered", px24RGB, 12, 9, 255, rfTriangle}, Case{"grey, scaled", px16g, 50, 40, 255, rfNone}}) {
    SCOPED_TRACE(c.what);
    auto fileSrc = pxtest::MakeIn(31, 17, c.format, pxFile);
    auto memSrc = pxtest::MakeIn(31, 17, c.format, pxMemory);
    for (TPxBitmap* s : {fileSrc.get(), memSrc.get()}) {
      FillRandom(*s, 11);
      // The alpha channel gets random values too, and SyncFull sets its Full flag from those
      // values before any draw.
      FillRandom(*s->AlphaChannel(), 12);
      s->AlphaChannel()->SyncFull();
      // The access mode set here is expected back unchanged after the draws.
      s->SetAccess(TPxDataAccess{pxdWrite});
    }
    // Confirms that the file picture's alpha channel is also stored in a file.
    ASSERT_EQ(fileSrc->AlphaChannel()->Location(), pxFile);
    auto fileDst = pxtest::MakeIn(60, 45, px24RGB, pxFile);
    auto memDst = pxtest::MakeIn(60, 45, px24RGB, pxMemory);
    FillRandom(*fileDst, 13);
    // Both destinations use seed 13, so all three outputs start out identical.
    FillRandom(*memDst, 13);
    auto drawFrom = [&](TPxBitmap& src, TPxBitmap& dst) {
      std::vector<uint8_t*> rows;
      std::vector<int32_t> xLut, yLut;
      // Draws the whole 31 x 17 source to (3, 2) with SolidBackground true and FreeTables true.
      src.RenderToTPxBitmap(dst, rows, xLut, yLut, nullptr, 3, 2, c.dx, c.dy, 0, 0, 31, 17, true, true, c.transparency,
                            c.filter, true, pxlNormal);
    };
    // The reference copy must be taken before memDst is drawn into below.
    TPxBitmap reference(*memDst);
    drawFrom(*memSrc, reference);
    drawFrom(*fileSrc, *memDst);
    drawFrom(*memSrc, *fileDst);
    EXPECT_TRUE(SamePixels(*memDst, reference)) << "file-backed source";
    EXPECT_TRUE(SamePixels(*fileDst, reference)) << "file-backed destination";
    EXPECT_EQ(fileSrc->Access(), TPxDataAccess{pxdWrite}) << "access restored";
  }
}

}  // namespace
}  // namespace px
