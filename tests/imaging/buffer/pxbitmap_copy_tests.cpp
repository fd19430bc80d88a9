// Copying between pictures: CopyRectTo with its clipping and format pairs,
// MergeAlphaRectTo, Assign across storages, and AssignImage.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <random>

#include "bitmap_test_util.h"
#include "imaging/buffer/pxbitmap.h"

namespace px {
namespace {

using pxtest::CopyRows;
using pxtest::FillRandom;
using pxtest::RowsStartWith;
using pxtest::SamePixels;

class PxBitmapCopy : public pxtest::BufferTest {};

// The rectangle CopyRectTo copies after clipping: source origin, destination origin, size.
struct Clipped {
  int sx, sy, dx, dy, w, h;
};

// Applies the clipping the tests expect of CopyRectTo and MergeAlphaRectTo. A negative destination
// origin moves the source origin by the same amount and shrinks the size. The origins are then
// pulled inside their pictures, and the size is limited to what remains in both. Example, 7 x 5
// into 5 x 4 with (0, 0, -2, -1, 4, 4): sx 2, sy 1, dx 0, dy 0, w min(2, 5, 5) = 2, h min(3, 4, 4)
// = 3.
Clipped Clip(int srcW, int srcH, int dstW, int dstH, int sx, int sy, int dx, int dy, int w, int h) {
  if (dx < 0) sx -= dx, w += dx, dx = 0;
  if (dy < 0) sy -= dy, h += dy, dy = 0;
  dx = std::min(dx, dstW - 1);
  dy = std::min(dy, dstH - 1);
  // A negative source origin is clamped to 0 without shrinking the size, so (-3, 0) with dx 1 and
  // width 2 copies source columns 0 and 1.
  sx = std::clamp(sx, 0, srcW - 1);
  sy = std::clamp(sy, 0, srcH - 1);
  // The result can be zero or negative, meaning nothing is copied: dx -10 with width 4 gives w =
  // -6.
  w = std::min({w, srcW - sx, dstW - dx});
  h = std::min({h, srcH - sy, dstH - dy});
  return {sx, sy, dx, dy, w, h};
}

struct RectCase {
  int sx, sy, dx, dy, w, h;
};

// Source 7 x 5, destination 5 x 4.
const RectCase kRects[] = {
    {0, 0, 0, 0, 100, 100}, {1, 1, 2, 1, 10, 10}, {0, 0, -2, -1, 4, 4}, {3, 2, 0, 0, 2, 2},
    {6, 4, 4, 3, 5, 5},     {2, 1, 1, 2, 3, 1},   {-3, 0, 1, 0, 2, 2},  {0, 0, -10, 0, 4, 4},
};

TEST_F(PxBitmapCopy, CopyRectToCopiesTheClippedRectangleInEveryByteFormat) {
  // All of these formats have whole-byte pixels, so BitCount / 8 gives each pixel's byte size for
  // the memcmp below.
  for (TPxPixelFormat f : {px8p, px8g, px16g, px24RGB, px32f, pxCMYK, px48RGB, pxCIELab}) {
    for (const RectCase& r : kRects) {
      SCOPED_TRACE(testing::Message() << pxtest::FormatName(f) << " src " << r.sx << "," << r.sy << " dst " << r.dx
                                      << "," << r.dy << " size " << r.w << "x" << r.h);
      TPxBitmap src(7, 5, f), dst(5, 4, f);
      FillRandom(src, 31);
      FillRandom(dst, 32);
      // A copy of the destination rows taken before the call gives the expected bytes outside the
      // clipped rectangle.
      const auto before = CopyRows(dst);
      src.CopyRectTo(dst, r.sx, r.sy, r.dx, r.dy, r.w, r.h);
      const Clipped c = Clip(7, 5, 5, 4, r.sx, r.sy, r.dx, r.dy, r.w, r.h);
      const int bpp = src.BitCount() / 8;
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) {
          // Inside the rectangle, a pixel must equal the source pixel at the same offset from (sx,
          // sy); outside it, the destination must be unchanged.
          const bool inside = x >= c.dx && x < c.dx + c.w && y >= c.dy && y < c.dy + c.h;
          const uint8_t* want =
              inside ? src.Scanline(y - c.dy + c.sy) + (x - c.dx + c.sx) * bpp : before[y].data() + x * bpp;
          ASSERT_EQ(std::memcmp(dst.Scanline(y) + x * bpp, want, bpp), 0) << "at " << x << "," << y;
        }
    }
  }
}

TEST_F(PxBitmapCopy, CopyRectToCopiesOneBitRangesAtAnyBitOffset) {
  std::mt19937 gen(33);
  struct Case {
    int sx, dx, w;
  };
  for (const Case r :
       {Case{0, 0, 8}, Case{3, 5, 11}, Case{7, 1, 9}, Case{1, 9, 10}, Case{0, 0, 30}, Case{12, 0, 1}, Case{5, 16, 3}}) {
    SCOPED_TRACE(testing::Message() << "src x " << r.sx << " dst x " << r.dx << " width " << r.w);
    TPxBitmap src(21, 3, px1g), dst(19, 3, px1g);
    FillRandom(src, gen());
    FillRandom(dst, gen());
    // One-bit pixels share bytes, so the expected state is kept per pixel rather than as raw row
    // bytes.
    std::vector<std::vector<bool>> before(3, std::vector<bool>(19));
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 19; ++x) before[y][x] = dst.Pixel1g(x, y);
    // Source rows 1 and 2 go to destination rows 0 and 1; the clipped height is min(2, 2, 3) = 2,
    // so row 2 must stay as before.
    src.CopyRectTo(dst, r.sx, 1, r.dx, 0, r.w, 2);
    const Clipped c = Clip(21, 3, 19, 3, r.sx, 1, r.dx, 0, r.w, 2);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 19; ++x) {
        const bool inside = x >= c.dx && x < c.dx + c.w && y >= c.dy && y < c.dy + c.h;
        const bool want = inside ? src.Pixel1g(x - c.dx + c.sx, y - c.dy + c.sy) : before[y][x];
        ASSERT_EQ(dst.Pixel1g(x, y), want) << "at " << x << "," << y;
      }
  }
}

TEST_F(PxBitmapCopy, CopyRectToWidensOneBitToBlackOrWhiteAndSkipsOtherPairs) {
  TPxBitmap bits(10, 2, px1g);
  FillRandom(bits, 34);
  TPxBitmap rgb(6, 3, px24RGB);
  rgb.Fill(RGBToColor(1, 2, 3));
  // Clipping gives width min(20, 10 - 4, 6 - 1) = 5 and height min(20, 2, 3 - 1) = 2, placed at
  // (1, 1); a set bit becomes white and a clear one black.
  bits.CopyRectTo(rgb, 4, 0, 1, 1, 20, 20);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 6; ++x) {
      const bool inside = x >= 1 && y >= 1;  // 5 x 2 from (4, 0)
      const uint8_t v = inside && bits.Pixel1g(x - 1 + 4, y - 1) ? 255 : 0;
      // Pixels outside the rectangle keep the fill, which TRGB lists blue first as {3, 2, 1}.
      const TRGB want = inside ? TRGB{v, v, v} : TRGB{3, 2, 1};
      ASSERT_EQ(rgb.Pixel24RGB(x, y), want) << "at " << x << "," << y;
    }

  TPxBitmap grey(4, 4, px8g), rgb2(4, 4, px24RGB);
  grey.Fill(100);
  rgb2.Fill(RGBToColor(1, 2, 3));
  // From px8g to px24RGB nothing is copied at all, so the destination keeps its fill.
  grey.CopyRectTo(rgb2, 0, 0, 0, 0, 4, 4);
  EXPECT_EQ(rgb2.Pixel24RGB(2, 2), (TRGB{3, 2, 1})) << "no conversion between other formats";
}

TEST_F(PxBitmapCopy, MergeAlphaRectToKeepsTheLargerValueInTheClippedRectangle) {
  TPxBitmap src(7, 5, px24RGB), dst(5, 4, px24RGB);
  // Calling AlphaChannel first creates each channel, so FillRandom can write into it.
  FillRandom(*src.AlphaChannel(), 35);
  FillRandom(*dst.AlphaChannel(), 36);
  const auto before = CopyRows(*dst.AlphaChannel());
  src.MergeAlphaRectTo(dst, 1, 0, -1, 1, 4, 10);
  // Clipped: sx 2, sy 0, dx 0, dy 1, w 3, h min(10, 5, 3) = 3, so a 3 x 3 block from (2, 0) lands
  // at (0, 1).
  const Clipped c = Clip(7, 5, 5, 4, 1, 0, -1, 1, 4, 10);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) {
      const bool inside = x >= c.dx && x < c.dx + c.w && y >= c.dy && y < c.dy + c.h;
      const uint8_t want = inside ? std::max(before[y][x], src.Alpha(x - c.dx + c.sx, y - c.dy + c.sy)) : before[y][x];
      ASSERT_EQ(dst.Alpha(x, y), want) << "at " << x << "," << y;
    }

  // A source without alpha channel counts as opaque.
  TPxBitmap plain(3, 3, px24RGB), target(3, 3, px24RGB);
  target.AlphaChannel()->Fill(0);
  // plain has no channel, so its alpha counts as 255, and the larger value wins only in the 1 x 1
  // rectangle at (1, 1).
  plain.MergeAlphaRectTo(target, 0, 0, 1, 1, 1, 1);
  EXPECT_EQ(target.Alpha(1, 1), 255);
  EXPECT_EQ(target.Alpha(0, 0), 0);
  EXPECT_EQ(target.Alpha(2, 2), 0);
}

// ---- Assign ----

class PxBitmapAssign : public pxtest::BufferTest,
                       public testing::WithParamInterface<std::tuple<TPxLocation, TPxLocation>> {};

TEST_P(PxBitmapAssign, CopiesPixelsPaletteAlphaAndSettingsIntoTheDestinationsStorage) {
  // The parameters give all four pairs of source and destination storage.
  const auto [from, to] = GetParam();
  for (bool withAlpha : {false, true}) {
    SCOPED_TRACE(withAlpha ? "with alpha" : "without alpha");
    auto src = Make(9, 6, px8p, from);
    // With 8-bit alignment a 9-pixel px8p row has no padding, which the RowLen check of 9
    // confirms.
    src->SetBitAlignment(8);
    ASSERT_TRUE(src->Allocate(9, 6, px8p));  // a file picture takes the new stride here
    ASSERT_EQ(src->RowLen(), 9);
    FillRandom(*src, 41);
    // Every palette entry differs, so a wrong or partial palette copy shows up at index 200.
    for (int i = 0; i < 256; ++i) src->SetPalette(i, TRGB{uint8_t(i), uint8_t(i ^ 0x5A), 9});
    src->SetPaletteUsed(40);
    src->SetFull(true);
    src->SetDefaultDitherMethod(pxOrdered);
    if (withAlpha) FillRandom(*src->AlphaChannel(), 42);

    auto dst = Make(3, 3, px24RGB, to);
    dst->AlphaChannel()->Fill(0);  // replaced by the source's, or dropped
    dst->Assign(*src);

    EXPECT_EQ(dst->Location(), to) << "the destination keeps its own storage policy";
    EXPECT_EQ(dst->BitAlignment(), 8);
    // The destination takes the source's alignment and with it the 9-byte stride.
    EXPECT_EQ(dst->RowLen(), 9);
    EXPECT_TRUE(SamePixels(*src, *dst, true));
    EXPECT_TRUE(dst->Full());
    EXPECT_EQ(dst->PaletteUsed(), 40);
    EXPECT_EQ(dst->Palette(200), (TRGB{200, 200 ^ 0x5A, 9}));
    EXPECT_EQ(dst->DefaultDitherMethod(), pxOrdered);
    // The 0-filled channel from before Assign must be gone when the source has none.
    ASSERT_EQ(dst->HasAlphaChannel(), withAlpha);
    if (withAlpha) {
      EXPECT_TRUE(SamePixels(*src->AlphaChannel(), *dst->AlphaChannel()));
    }

    // Both are whole again afterwards: row access reads and writes back, and they are
    // independent copies.
    EXPECT_EQ(src->Access(), (TPxDataAccess{pxdRead, pxdWrite}));
    EXPECT_EQ(dst->Access(), (TPxDataAccess{pxdRead, pxdWrite}));
    // Each side writes a pixel and then touches row 0. The destination still reads was at (2, 2),
    // so the two share no pixel storage.
    const uint8_t was = dst->Pixel8(2, 2);
    src->SetPixel8(2, 2, static_cast<uint8_t>(was + 1));
    dst->SetPixel8(3, 3, 0);
    src->Scanline(0);
    dst->Scanline(0);
    EXPECT_EQ(dst->Pixel8(2, 2), was);
    EXPECT_EQ(src->Pixel8(2, 2), static_cast<uint8_t>(was + 1));
    EXPECT_EQ(dst->Pixel8(3, 3), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Storages, PxBitmapAssign,
                         testing::Combine(testing::Values(pxMemory, pxFile), testing::Values(pxMemory, pxFile)),
                         [](const auto& info) {
                           // Test names join the two location names with "To".
                           return std::string(pxtest::LocationName(std::get<0>(info.param))) + "To" +
                                  pxtest::LocationName(std::get<1>(info.param));
                         });

TEST_F(PxBitmapCopy, AssignIntoAnAlphaBitmapLeavesItWithoutChannel) {
  TPxBitmap src(4, 4, px8g);
  src.Fill(10);
  // The source gets a channel so the test shows that Assign does not carry it into an alpha
  // bitmap.
  src.AlphaChannel();
  auto alpha = TPxBitmap::CreateAsAlphaChannel(4, 4, pxMemory);
  alpha->Assign(src);
  EXPECT_FALSE(alpha->HasAlphaChannel());
  EXPECT_EQ(alpha->Pixel8(3, 3), 10);
}

TEST_F(PxBitmapCopy, AssignImageKeepsTheDestinationsOwnAlphaChannel) {
  TPxBitmap src(5, 4, px8p);
  FillRandom(src, 43);
  src.SetPalette(9, TRGB{9, 8, 7});
  src.SetFull(true);
  src.AlphaChannel()->Fill(1);

  TPxBitmap dst(3, 3, px24RGB);
  dst.AlphaChannel()->Fill(0);
  dst.SetAlpha(2, 2, 222);
  // AssignImage takes the source's size, pixels and palette but not its channel. Full ends false
  // here although it was set on the source. The destination's own 3 x 3 channel keeps 222 at (2,
  // 2).
  dst.AssignImage(src);
  EXPECT_TRUE(SamePixels(src, dst));
  EXPECT_FALSE(dst.Full());
  EXPECT_EQ(dst.Palette(9), (TRGB{9, 8, 7}));
  ASSERT_TRUE(dst.HasAlphaChannel());
  EXPECT_EQ(dst.AlphaChannel()->Width(), 3) << "the alpha channel is neither resized nor copied";
  EXPECT_EQ(dst.Alpha(2, 2), 222);
  EXPECT_EQ(dst.Alpha(0, 0), 0);

  TPxBitmap empty;
  // An empty source leaves the 5 x 4 picture as it was.
  dst.AssignImage(empty);
  EXPECT_EQ(dst.Width(), 5) << "an empty source changes nothing";
  EXPECT_TRUE(SamePixels(src, dst));
}

TEST_F(PxBitmapCopy, AssignFromAPlatformBitmapTakesItsDepth) {
  TPlatformBitmap platform;
  ASSERT_TRUE(platform.SetDepth(24));
  ASSERT_TRUE(platform.SetSize(3, 2));
  platform.Scanline(1)[3] = 11;  // pixel (1, 1), blue
  // Byte 5 is pixel 1's red; TRGB lists blue first, so the expected value is {11, 0, 33}.
  platform.Scanline(1)[5] = 33;
  TPxBitmap b;
  // Assign takes the format from the platform bitmap's depth: 24 bits give px24RGB.
  b.Assign(platform);
  EXPECT_EQ(b.PixelFormat(), px24RGB);
  EXPECT_EQ(b.Width(), 3);
  EXPECT_EQ(b.Height(), 2);
  EXPECT_EQ(b.Pixel24RGB(1, 1), (TRGB{11, 0, 33}));
  EXPECT_EQ(b.Pixel24RGB(1, 0), TRGB{});
}

}  // namespace
}  // namespace px
