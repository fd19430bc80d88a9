// The alpha channel: born fully opaque on first read, its Full flag, merging it away,
// and installing one from outside.

#include <gtest/gtest.h>

#include "bitmap_test_util.h"
#include "imaging/buffer/pxbitmap.h"

namespace px {
namespace {

class PxBitmapAlpha : public pxtest::BufferTest {};

TEST_F(PxBitmapAlpha, FirstReadCreatesAFullyOpaqueChannelOfTheSameSize) {
  // Each check runs with pxMemory and then with pxFile storage.
  for (TPxLocation loc : {pxMemory, pxFile}) {
    SCOPED_TRACE(pxtest::LocationName(loc));
    UseLocation(loc);
    auto b = Make(7, 5, px24RGB, loc);
    EXPECT_FALSE(b->HasAlphaChannel());
    // AlphaChannel creates the channel on its first call: HasAlphaChannel is false before it and
    // true after.
    TPxBitmap* alpha = b->AlphaChannel();
    ASSERT_NE(alpha, nullptr);
    EXPECT_TRUE(b->HasAlphaChannel());
    EXPECT_EQ(b->AlphaChannel(), alpha) << "later reads give the same channel";
    EXPECT_EQ(alpha->Width(), 7);
    EXPECT_EQ(alpha->Height(), 5);
    EXPECT_EQ(alpha->PixelFormat(), px8g);
    EXPECT_TRUE(alpha->IsAlpha());
    // The channel is itself a bitmap, but it never gets a channel of its own.
    EXPECT_FALSE(alpha->HasAlphaChannel());
    EXPECT_TRUE(alpha->Full());
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 7; ++x) ASSERT_EQ(alpha->Pixel8(x, y), 255) << x << "," << y;
  }
}

TEST_F(PxBitmapAlpha, ReadingOnePixelCreatesTheChannelAndWritingBelow255ClearsFull) {
  TPxBitmap b(4, 4, px8g);
  // Reading one alpha value is enough to create the channel, and an untouched pixel reads 255.
  EXPECT_EQ(b.Alpha(2, 3), 255);
  ASSERT_TRUE(b.HasAlphaChannel());
  // Writing 255 keeps Full set; the 254 written next clears it, while pixel (3, 2) still reads
  // 255.
  b.SetAlpha(2, 3, 255);
  EXPECT_TRUE(b.AlphaChannel()->Full());
  b.SetAlpha(2, 3, 254);
  EXPECT_FALSE(b.AlphaChannel()->Full());
  EXPECT_EQ(b.Alpha(2, 3), 254);
  EXPECT_EQ(b.Alpha(3, 2), 255);
}

TEST_F(PxBitmapAlpha, MergingBlendsOverTheBackgroundWithFlooredSteps) {
  // c' = bg + floor((c - bg) * a / 256)
  struct Case {
    uint8_t c;
    uint8_t a;
    TColor background;
    uint8_t want;
  };
  // Worked: 200 over black at 100 is floor(200 * 100 / 256) = floor(78.125) = 78; 200 at 255 is
  // floor(199.2) = 199; 255 at 1 is floor(0.996) = 0; over clBtnFace, 240 + floor(-240 * 128 /
  // 256) = 120.
  const Case cases[] = {
      {0, 128, clWhite, 127},  // 255 + floor(-127.5) = 127
      {10, 255, clWhite, 10},  // 255 + floor(-244.04) = 10: truncation would give 11
      {0, 0, clWhite, 255},     {200, 100, clBlack, 78},
      {200, 255, clBlack, 199}, {0, 128, clBtnFace, 120},  // system colour resolved to 240
      {255, 1, clBlack, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.c) << " alpha " << int(c.a) << " over " << std::hex << c.background);
    TPxBitmap b(3, 2, px24RGB);
    b.Fill(RGBToColor(c.c, c.c, c.c));
    // Only pixel (1, 1) gets the case's alpha; the rest of the channel is 0.
    b.AlphaChannel()->Fill(0);
    b.SetAlpha(1, 1, c.a);
    // Merging blends every pixel over the background and drops the channel in the same call.
    b.RemoveAlphaChannel(true, c.background);
    EXPECT_FALSE(b.HasAlphaChannel());
    EXPECT_EQ(b.Pixel24RGB(1, 1), (TRGB{c.want, c.want, c.want}));
  }

  // Each channel is blended with its own background channel.
  TPxBitmap b(1, 1, px24RGB);
  b.Fill(RGBToColor(0, 100, 200));
  b.SetAlpha(0, 0, 64);
  b.RemoveAlphaChannel(true, RGBToColor(255, 0, 100));
  // TRGB lists blue first. Blue is 100 + floor(100 * 64 / 256) = 125, green is floor(100 * 64 /
  // 256) = 25, and red is 255 + floor(-255 * 64 / 256) = 255 - 64 = 191.
  EXPECT_EQ(b.Pixel24RGB(0, 0), (TRGB{125, 25, 191}));
}

TEST_F(PxBitmapAlpha, RemovingWithoutMergeOrFromOtherFormatsKeepsThePixels) {
  TPxBitmap grey(2, 2, px8g);
  grey.Fill(40);
  grey.SetAlpha(0, 0, 0);
  // Merge is requested, yet the grey pixel at (0, 0) keeps 40 although its alpha is 0.
  grey.RemoveAlphaChannel(true, clWhite);
  EXPECT_FALSE(grey.HasAlphaChannel());
  EXPECT_EQ(grey.Pixel8(0, 0), 40);

  TPxBitmap rgb(2, 2, px24RGB);
  rgb.Fill(clBlack);
  rgb.SetAlpha(0, 0, 0);
  // With merge false the channel is dropped without blending, so the black pixel with alpha 0
  // stays black.
  rgb.RemoveAlphaChannel(false, clWhite);
  EXPECT_FALSE(rgb.HasAlphaChannel());
  EXPECT_EQ(rgb.Pixel24RGB(0, 0), TRGB{});

  TPxBitmap none(2, 2, px24RGB);
  // Removing a channel that was never created is allowed and leaves none.
  none.RemoveAlphaChannel(true, clWhite);
  EXPECT_FALSE(none.HasAlphaChannel());
}

TEST_F(PxBitmapAlpha, InstalledChannelIsMarkedAsAlpha) {
  TPxBitmap b(3, 3, px24RGB);
  auto alpha = std::make_unique<TPxBitmap>(3, 3, px8g);
  alpha->Fill(17);
  TPxBitmap* raw = alpha.get();
  // SetAlphaChannel takes ownership; raw stays usable because b now holds the object, and it is
  // flagged as alpha.
  b.SetAlphaChannel(std::move(alpha));
  EXPECT_EQ(b.AlphaChannel(), raw);
  EXPECT_TRUE(raw->IsAlpha());
  EXPECT_EQ(b.Alpha(2, 2), 17);
}

TEST_F(PxBitmapAlpha, CreateAsAlphaChannelGivesAnOpaqueMemoryChannelForPlatformBitmaps) {
  // Asking for a channel for pxTBitmap still yields memory storage.
  auto alpha = TPxBitmap::CreateAsAlphaChannel(5, 2, pxTBitmap);
  EXPECT_TRUE(alpha->IsAlpha());
  EXPECT_EQ(alpha->Location(), pxMemory);
  EXPECT_EQ(alpha->PixelFormat(), px8g);
  EXPECT_TRUE(alpha->Full());
  EXPECT_EQ(alpha->Pixel8(4, 1), 255);
}

}  // namespace
}  // namespace px
