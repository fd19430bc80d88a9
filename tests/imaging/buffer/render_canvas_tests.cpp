// Drawing on canvases: TPxBitmapCanvas itself, blending over what a canvas shows, and the
// printing transfer (one stretch without a filter; gamma; bands of at most 40 MiB).

#include "imaging/buffer/bitmap_canvas.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "bitmap_test_util.h"

namespace px {
namespace {

class RenderCanvas : public pxtest::BufferTest {};

// Records every transfer; reading gives a fixed colour, or fails.
class RecordingCanvas : public TPxCanvas {
 public:
  // One StretchDraw24 call, keeping just enough of its pixels to check colours at both ends.
  struct Transfer {
    TRect dest;
    int width, height;
    int64_t stride;
    std::vector<TRGB> firstColumn;  // pixel 0 of every row
    TRGB last;                      // the last pixel of the last row
  };

  // Copies the first three bytes of each row into a TRGB in byte order, then the final pixel at
  // offset (height - 1) x stride + 3 x (width - 1); both steps assume a width and height of at
  // least 1.
  void StretchDraw24(const TRect& dest, const uint8_t* pixels, int width, int height, int64_t stride) override {
    Transfer t{dest, width, height, stride, {}, {}};
    for (int y = 0; y < height; ++y) {
      const uint8_t* p = pixels + y * stride;
      t.firstColumn.push_back(TRGB{p[0], p[1], p[2]});
    }
    const uint8_t* p = pixels + (height - 1) * stride + 3 * (width - 1);
    t.last = TRGB{p[0], p[1], p[2]};
    transfers.push_back(std::move(t));
  }
  bool Read24(const TRect& area, uint8_t* pixels, int64_t stride) override {
    // Fails when readable is false, like a device whose contents can't be read back; otherwise it
    // fills the whole area with background, row by row at the given stride.
    if (!readable) return false;
    for (int y = 0; y < area.Height(); ++y)
      for (int x = 0; x < area.Width(); ++x) std::memcpy(pixels + y * stride + 3 * x, &background, 3);
    return true;
  }
  void DashedInvertRect(const TRect&) override {}
  int PixelsPerInchX() const override { return 600; }
  int PixelsPerInchY() const override { return 600; }

  bool readable = true;
  TRGB background{};
  std::vector<Transfer> transfers;
};

TEST_F(RenderCanvas, BitmapCanvasStretchesByNearestPixelAndClips) {
  TPxBitmap target(5, 5, px24RGB);
  target.Fill(0);
  TPxBitmapCanvas canvas(target);
  // A 2 x 2 picture: blue x + 1, green y + 1.
  const uint8_t pixels[2 * 8] = {1, 1, 0, 2, 1, 0, 0, 0, 1, 2, 0, 2, 2, 0, 0, 0};
  // Rows are 8 bytes: two 3-byte pixels and 2 bytes of padding. The 4 x 4 destination at (1, 1)
  // turns each source pixel into a 2 x 2 block, so x 3 takes source column (3 - 1) / 2 = 1, which
  // has blue 2.
  canvas.StretchDraw24(TRect{1, 1, 5, 5}, pixels, 2, 2, 8);
  canvas.StretchDraw24(TRect{-2, -2, 0, 0}, pixels, 2, 2, 8);  // entirely outside
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x) {
      const TRGB want = x == 0 || y == 0 ? TRGB{} : TRGB{uint8_t((x - 1) / 2 + 1), uint8_t((y - 1) / 2 + 1), 0};
      EXPECT_EQ(target.Pixel24RGB(x, y), want) << x << "," << y;
    }

  uint8_t read[3 * 3 * 2];
  std::memset(read, 0xEE, sizeof read);
  // The area spans x 3 to 5 and y 4 to 5 with a 9-byte stride, three pixels per row. Only (3, 4)
  // and (4, 4) lie inside the 5 x 5 picture, and both have blue 2 and green (4 - 1) / 2 + 1 = 2.
  ASSERT_TRUE(canvas.Read24(TRect{3, 4, 6, 6}, read, 9));
  EXPECT_EQ((TRGB{read[0], read[1], read[2]}), (TRGB{2, 2, 0}));
  EXPECT_EQ((TRGB{read[3], read[4], read[5]}), (TRGB{2, 2, 0}));
  EXPECT_EQ(read[6], 0xEE) << "outside the picture stays as it was";
  EXPECT_EQ(read[9], 0xEE);

  canvas.SetPixelsPerInch(300, 150);
  EXPECT_EQ(canvas.PixelsPerInchX(), 300);
  EXPECT_EQ(canvas.PixelsPerInchY(), 150);
}

TEST_F(RenderCanvas, DashedRectangleInvertsItsOutlineInDashes) {
  TPxBitmap target(12, 4, px24RGB);
  target.Fill(0);
  TPxBitmapCanvas canvas(target);
  // Counting on from the top row's 12 pixels, the right side's pixels are dash positions 12 to 14,
  // all on. The bottom row then runs right to left, so x 10 is position 15 and x 9 and 8 fall in a
  // gap.
  canvas.DashedInvertRect(TRect{0, 0, 12, 4});
  // Clockwise from the top-left corner: 4 pixels on, 2 off.
  const char* const expected[] = {
      "####..####..",
      "#          #",
      "#          #",
      "##..####..##",
  };
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 12; ++x) {
      const char c = expected[y][x];
      const uint8_t want = c == '#' ? 255 : 0;
      // Only green is checked; the fill of 0 is expected to invert to 255.
      EXPECT_EQ(target.Pixel24RGB(x, y).g, want) << x << "," << y;
    }
  canvas.DashedInvertRect(TRect{0, 0, 12, 4});
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 12; ++x) EXPECT_EQ(target.Pixel24RGB(x, y).g, 0) << "twice restores, at " << x << "," << y;
}

TEST_F(RenderCanvas, WithAlphaBlendsOverWhatTheCanvasShows) {
  TPxBitmap picture(2, 2, px24RGB);
  picture.Fill(0xFFFFFF);
  RecordingCanvas canvas;
  canvas.background = TRGB{100, 100, 100};
  // A 2 x 2 source is stretched to 4 x 4 at (10, 20) with transparency 128, blended over what
  // Read24 returns, and sent as a single transfer.
  picture.RenderToCanvasWithAlpha(canvas, 10, 20, 4, 4, 0, 0, 2, 2, 128, rfNone, pxlNormal);
  ASSERT_EQ(canvas.transfers.size(), 1u);
  EXPECT_EQ(canvas.transfers[0].dest, (TRect{10, 20, 14, 24}));
  EXPECT_EQ(canvas.transfers[0].last, (TRGB{177, 177, 177}));  // 100 + floor(128 x 155 / 256)

  canvas.readable = false;  // blank paper
  picture.Fill(0);
  picture.RenderToCanvasWithAlpha(canvas, 0, 0, 4, 4, 0, 0, 2, 2, 128, rfNone, pxlNormal);
  ASSERT_EQ(canvas.transfers.size(), 2u);
  // With the read failing, the paper is taken as white: 255 + floor(128 x -255 / 256) = 255 - 128
  // = 127.
  EXPECT_EQ(canvas.transfers[1].last, (TRGB{127, 127, 127}));

  TPxBitmap target(4, 4, px24RGB);
  target.Fill(RGBToColor(100, 100, 100));
  TPxBitmapCanvas bitmapCanvas(target);
  picture.Fill(0xFFFFFF);
  // On a bitmap canvas the blend lands only in the 2 x 2 area at (1, 1); the corners outside it
  // keep 100.
  picture.RenderToCanvasWithAlpha(bitmapCanvas, 1, 1, 2, 2, 0, 0, 2, 2, 128, rfNone, pxlNormal);
  EXPECT_EQ(target.Pixel24RGB(0, 0).r, 100);
  EXPECT_EQ(target.Pixel24RGB(1, 1).r, 177);
  EXPECT_EQ(target.Pixel24RGB(2, 2).r, 177);
  EXPECT_EQ(target.Pixel24RGB(3, 3).r, 100);
}

TEST_F(RenderCanvas, WithoutFilterTheWholePictureGoesInOneStretch) {
  TPxBitmap picture(3, 2, px8g);
  picture.Fill(64);
  picture.SetPixel8(0, 1, 128);
  struct Case {
    double gamma;
    uint8_t at64, at128;
  };
  // min(255, Round(255 (v / 255)^(1 / gamma))).
  for (const Case& c : {Case{1, 64, 128}, Case{0, 64, 128}, Case{2, 128, 181}, Case{0.5, 16, 64}}) {
    // Gamma 0 is expected to act like 1. For gamma 2, 255 x (128 / 255)^0.5 is about 180.7, which
    // rounds to 181; for gamma 0.5, 64^2 / 255 is about 16.06, which gives 16.
    SCOPED_TRACE(testing::Message() << "gamma " << c.gamma);
    RecordingCanvas canvas;
    // With rfNone one transfer carries the source at its own 3 x 2 size and the canvas stretches
    // it to 300 x 200; each 9-byte row is padded to a stride of 12.
    picture.RenderToCanvas(canvas, 5, 6, 300, 200, rfNone, c.gamma);
    ASSERT_EQ(canvas.transfers.size(), 1u);
    const auto& t = canvas.transfers[0];
    EXPECT_EQ(t.dest, (TRect{5, 6, 305, 206}));
    EXPECT_EQ(t.width, 3);
    EXPECT_EQ(t.height, 2);
    EXPECT_EQ(t.stride, 12);
    EXPECT_EQ(t.firstColumn[0], (TRGB{c.at64, c.at64, c.at64}));
    EXPECT_EQ(t.firstColumn[1], (TRGB{c.at128, c.at128, c.at128}));
  }
}

// A 1,000,000-pixel-wide rectangle has 3,000,000-byte rows: 13 of them fit in 40 MiB.
TEST_F(RenderCanvas, WithFilterTheResampledPictureGoesInBands) {
  TPxBitmap picture(1, 2, px24RGB);
  picture.SetPixel24RGB(0, 0, TRGB{64, 64, 64});
  picture.SetPixel24RGB(0, 1, TRGB{255, 255, 255});
  RecordingCanvas canvas;
  // Nearest-neighbour output of 1,000,000 x 15 with gamma 2. The 41,943,040 bytes of 40 MiB
  // divided by 3,000,000 is 13.98, so the first band has 13 rows; the second starts at y 3 + 13 =
  // 16 and holds the remaining 2 rows.
  picture.RenderToCanvas(canvas, 7, 3, 1000000, 15, rfNearest, 2);
  ASSERT_EQ(canvas.transfers.size(), 2u);
  const auto& first = canvas.transfers[0];
  const auto& second = canvas.transfers[1];
  EXPECT_EQ(first.dest, (TRect{7, 3, 1000007, 16}));
  EXPECT_EQ(first.height, 13);
  EXPECT_EQ(first.stride, 3000000);
  EXPECT_EQ(second.dest, (TRect{7, 16, 1000007, 18}));
  EXPECT_EQ(second.height, 2);
  EXPECT_EQ(first.width, 1000000);
  // Rows 0..6 come from the grey source row (gamma 2 makes 64 into 128), the rest white.
  EXPECT_EQ(first.firstColumn[0], (TRGB{128, 128, 128}));
  EXPECT_EQ(first.firstColumn[6], (TRGB{128, 128, 128}));
  EXPECT_EQ(first.firstColumn[7], (TRGB{255, 255, 255}));
  EXPECT_EQ(second.last, (TRGB{255, 255, 255}));
}

TEST_F(RenderCanvas, ProjectionOfBlackAndWhiteSendsBlackAndWhite) {
  TPxBitmap picture(8, 2, px1g);
  picture.Fill(1);
  picture.SetPixel1g(5, 1, false);
  RecordingCanvas canvas;
  // The 8 x 2 picture is reduced to 2 x 1, so each destination pixel covers a 4 x 2 block. The
  // single black pixel at (5, 1) lies in the right block and is expected to make it black, while
  // the all-white left block stays white.
  picture.RenderToCanvas(canvas, 0, 0, 2, 1, rfProjectBW, 1);
  ASSERT_EQ(canvas.transfers.size(), 1u);
  EXPECT_EQ(canvas.transfers[0].firstColumn[0], (TRGB{255, 255, 255}));
  EXPECT_EQ(canvas.transfers[0].last, (TRGB{0, 0, 0}));
}

}  // namespace
}  // namespace px
