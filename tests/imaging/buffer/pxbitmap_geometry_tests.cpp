// Canvas geometry: the Width and Height setters, Resize with alignment and MoveRegion,
// each checked against a plain per-pixel model of what should land where.

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "bitmap_test_util.h"
#include "imaging/buffer/pxbitmap.h"

namespace px {
namespace {

using pxtest::FillRandom;

// Every test of this fixture runs once per storage location listed in the instantiation at the end
// of the file; SetUp passes that location to UseLocation before any picture is made.
class PxBitmapGeometry : public pxtest::BufferTest, public testing::WithParamInterface<TPxLocation> {
 protected:
  void SetUp() override {
    BufferTest::SetUp();
    UseLocation(GetParam());
  }
};

// A grey picture whose every pixel names its coordinates.
uint8_t Tag(int x, int y) { return static_cast<uint8_t>(1 + x + 16 * y); }

// Builds a w x h px8g picture in the given location with every pixel set to Tag(x, y). For
// example, pixel (2, 1) holds 1 + 2 + 16 = 19. Values stay distinct while x < 16, and the largest
// pictures here (6 x 4) reach only 1 + 5 + 48 = 54.
std::unique_ptr<TPxBitmap> Tagged(int w, int h, TPxLocation loc) {
  auto b = pxtest::MakeIn(w, h, px8g, loc);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b->SetPixel8(x, y, Tag(x, y));
  return b;
}

// Checks every pixel against the model: want(x, y) gives the expected value.
void ExpectPixels(TPxBitmap& b, int w, int h, const std::function<uint8_t(int, int)>& want) {
  // The size is asserted before the loop so that a wrong size stops the check instead of reading
  // pixels that do not exist. A failing ASSERT leaves only this helper, so callers go on to their
  // next statement.
  ASSERT_EQ(b.Width(), w);
  ASSERT_EQ(b.Height(), h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) ASSERT_EQ(b.Pixel8(x, y), want(x, y)) << "at " << x << "," << y;
}

// The three formats cover 24, 1 and 48 bits per pixel, so both pixels that share a byte and pixels
// that span several bytes are exercised.
TEST_P(PxBitmapGeometry, WidthAndHeightSettersKeepEveryOldPixelInPlace) {
  for (TPxPixelFormat f : {px24RGB, px1g, px48RGB}) {
    SCOPED_TRACE(pxtest::FormatName(f));
    auto b = Make(5, 4, f, GetParam());
    FillRandom(*b, 21);
    // Full is set here so that the next step can show that changing the width clears it.
    b->SetFull(true);
    const auto before = pxtest::CopyRows(*b);
    // Pixels are compared bit by bit rather than byte by byte. In px1g a byte also holds
    // neighbouring pixels that lie outside the corner, and bits beyond the old width need not
    // match.
    const int bits = b->BitCount();
    // Compares the pixels of the top-left w x h corner with the original.
    auto expectCorner = [&](int w, int h) {
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          for (int bit = x * bits; bit < (x + 1) * bits; ++bit) {
            // Bits are numbered from the most significant bit of each byte. In px1g, pixel x = 3
            // is bit 3, which is byte 0 under mask 0x10. In px24RGB, pixel x = 1 covers bits 24 to
            // 47, which are bytes 3 to 5.
            const int mask = 0x80 >> (bit % 8);
            ASSERT_EQ(b->Scanline(y)[bit / 8] & mask, before[y][bit / 8] & mask) << "at " << x << "," << y;
          }
    };
    // Growing the width must leave the old 5 x 4 corner at the same coordinates and keep the pixel
    // format.
    b->SetWidth(11);
    EXPECT_FALSE(b->Full());
    EXPECT_EQ(b->Width(), 11);
    EXPECT_EQ(b->PixelFormat(), f);
    expectCorner(5, 4);
    b->SetHeight(9);
    EXPECT_EQ(b->Height(), 9);
    expectCorner(5, 4);
    // Shrinking both sizes afterwards must keep only the top-left 3 x 2 part of the original.
    b->SetWidth(3);
    b->SetHeight(2);
    expectCorner(3, 2);
  }
}

// The alpha channel is written through SetAlpha with distinct tags, so the check shows both that
// it grows with the picture and that its old pixels keep their coordinates.
TEST_P(PxBitmapGeometry, AlphaChannelIsResizedAlongWithThePicture) {
  auto b = Make(4, 3, px24RGB, GetParam());
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) b->SetAlpha(x, y, Tag(x, y));
  b->SetWidth(7);
  b->SetHeight(5);
  ASSERT_TRUE(b->HasAlphaChannel());
  TPxBitmap& alpha = *b->AlphaChannel();
  EXPECT_EQ(alpha.Width(), 7);
  EXPECT_EQ(alpha.Height(), 5);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) ASSERT_EQ(alpha.Pixel8(x, y), Tag(x, y)) << x << "," << y;
}

// A picture without a pixel format only records the new size. It allocates nothing and stays
// empty.
TEST_P(PxBitmapGeometry, SizeOfAPictureWithoutFormatIsOnlyStored) {
  TPxBitmap b;
  b.SetWidth(10);
  b.SetHeight(5);
  EXPECT_EQ(b.Width(), 10);
  EXPECT_EQ(b.Height(), 5);
  EXPECT_EQ(b.PixelFormat(), pxnull);
  EXPECT_TRUE(b.IsEmpty());
}

// Where an old coordinate ends up along one axis: the reference for Resize.
struct Axis {
  // Old and new length along this axis. Source compares them to decide between cropping and
  // padding.
  int oldSize, newSize;
  int align;  // 0 left/top, 1 centre, 2 right/bottom
  // The old coordinate shown at new coordinate n, or -1 for background.
  int Source(int n) const {
    // Equal sizes fall through to the growth branch with a shift of 0, which maps every coordinate
    // to itself.
    if (newSize < oldSize) {
      const int from = align == 1 ? (oldSize - newSize) / 2 : align == 2 ? oldSize - newSize : 0;
      return n + from;
    }
    const int shift = align == 1 ? (newSize - oldSize) / 2 : align == 2 ? newSize - oldSize : 0;
    const int o = n - shift;
    return o >= 0 && o < oldSize ? o : -1;
  }
};

// The picture and the alpha channel use different backgrounds (200 and 7) and different tags, so a
// swap of fill values or channels shows up as a wrong pixel.
TEST_P(PxBitmapGeometry, ResizeAlignsTheOldCanvasAndFillsTheRest) {
  struct Case {
    int w, h;
    TPxHAlign h_align;
    TPxVAlign v_align;
  };
  const Case cases[] = {
      {9, 6, pxhLeft, pxvTop},      {9, 6, pxhCenter, pxvCenter}, {9, 6, pxhRight, pxvBottom},
      {2, 1, pxhCenter, pxvCenter}, {2, 1, pxhRight, pxvBottom},  {3, 2, pxhLeft, pxvTop},
      {8, 2, pxhRight, pxvCenter},  {3, 7, pxhCenter, pxvBottom}, {5, 3, pxhCenter, pxvCenter},
      {8, 6, pxhCenter, pxvCenter},  // odd growth: the centre rounds down
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " align " << int(c.h_align) << "," << int(c.v_align));
    auto b = Tagged(5, 3, GetParam());
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) b->SetAlpha(x, y, Tag(y, x));
    b->Resize(c.w, c.h, 200, 7, c.h_align, c.v_align);
    // The alignment enums are passed straight into Axis::align. Their values have to line up with
    // its 0, 1 and 2 meanings for this model to hold.
    const Axis ax{5, c.w, c.h_align}, ay{3, c.h, c.v_align};
    ExpectPixels(*b, c.w, c.h, [&](int x, int y) {
      const int sx = ax.Source(x), sy = ay.Source(y);
      return sx < 0 || sy < 0 ? uint8_t{200} : Tag(sx, sy);
    });
    ASSERT_TRUE(b->HasAlphaChannel());
    ExpectPixels(*b->AlphaChannel(), c.w, c.h, [&](int x, int y) {
      const int sx = ax.Source(x), sy = ay.Source(y);
      return sx < 0 || sy < 0 ? uint8_t{7} : Tag(sy, sx);
    });
  }
}

// The rectangle is inclusive at both ends. The model checks the pasted copy first, so wherever
// destination and source overlap the copy wins over the fill value 99.
TEST_P(PxBitmapGeometry, MoveRegionCopiesTheSavedRectangleWithClipping) {
  struct Case {
    int x1, y1, x2, y2, dx, dy;
    bool fillSource;
  };
  const Case cases[] = {
      {1, 1, 2, 2, 4, 2, true}, {0, 0, 3, 1, 1, 1, true},   {0, 0, 3, 1, 1, 1, false},
      {2, 0, 5, 3, 4, 2, true}, {1, 1, 3, 2, -2, -1, true}, {0, 0, 5, 3, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x1 << "," << c.y1 << "-" << c.x2 << "," << c.y2 << " to " << c.dx << ","
                                    << c.dy << (c.fillSource ? " filling" : ""));
    auto b = Tagged(6, 4, GetParam());
    b->MoveRegion(c.x1, c.y1, c.x2, c.y2, c.dx, c.dy, 99, c.fillSource);
    ExpectPixels(*b, 6, 4, [&](int x, int y) {
      // The pasted rectangle, clipped at the top-left by moving the source start.
      const int sx = x - c.dx + c.x1, sy = y - c.dy + c.y1;
      if (sx >= c.x1 && sx <= c.x2 && sy >= c.y1 && sy <= c.y2) return Tag(sx, sy);
      const bool inSource = x >= c.x1 && x <= c.x2 && y >= c.y1 && y <= c.y2;
      // For the case (0,0)-(5,3) to (0,0), every pixel maps to itself, so the whole picture must
      // stay unchanged even with filling on.
      return inSource && c.fillSource ? uint8_t{99} : Tag(x, y);
    });
  }
}

INSTANTIATE_TEST_SUITE_P(Locations, PxBitmapGeometry, testing::Values(pxMemory, pxFile),
                         [](const auto& info) { return pxtest::LocationName(info.param); });

}  // namespace
}  // namespace px
