/*
 * Exercises the bitmap's row layout and resizing: rows of 24-bit pixels are padded to a multiple
 * of four bytes unless an explicit stride is given, and resizing keeps the old top-left pixels
 * while zeroing the added ones.
 */
#include "platform/platform_bitmap.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace px {
namespace {

// Within the painted 5x4 area the largest value is 4*7+3*31+2+1 = 124, so every painted byte is
// nonzero and cannot be mistaken for a blackened one.
uint8_t Pattern(int x, int y, int c) { return static_cast<uint8_t>(x * 7 + y * 31 + c + 1); }

void Paint(TPlatformBitmap& bmp) {
  for (int y = 0; y < bmp.Height(); ++y)
    for (int x = 0; x < bmp.Width(); ++x)
      for (int c = 0; c < 3; ++c) bmp.Scanline(y)[x * 3 + c] = Pattern(x, y, c);
}

TEST(PlatformBitmap, RowsArePaddedTo32Bits) {
  TPlatformBitmap bmp;
  ASSERT_TRUE(bmp.SetDepth(24));
  ASSERT_TRUE(bmp.SetSize(5, 3));
  // Five pixels take 15 bytes, rounded up to 16.
  EXPECT_EQ(bmp.Stride(), 16);
  EXPECT_EQ(bmp.Scanline(2) - bmp.Scanline(0), 32);
  ASSERT_TRUE(bmp.SetSize(5, 3, 40));
  EXPECT_EQ(bmp.Stride(), 40);
  EXPECT_FALSE(bmp.SetDepth(12));
  EXPECT_EQ(bmp.Depth(), 24);
}

TEST(PlatformBitmap, ResizeKeepsTopLeftContentAndBlackensNewPixels) {
  struct Case {
    int w, h;
  };
  for (const Case size : {Case{9, 7}, Case{3, 2}, Case{2, 9}}) {
    SCOPED_TRACE(testing::Message() << size.w << "x" << size.h);
    TPlatformBitmap bmp;
    ASSERT_TRUE(bmp.SetDepth(24));
    ASSERT_TRUE(bmp.SetSize(5, 4));
    Paint(bmp);
    ASSERT_TRUE(bmp.SetSize(size.w, size.h));
    ASSERT_EQ(bmp.Width(), size.w);
    ASSERT_EQ(bmp.Height(), size.h);
    for (int y = 0; y < size.h; ++y)
      for (int x = 0; x < size.w; ++x)
        for (int c = 0; c < 3; ++c) {
          const uint8_t want = (x < 5 && y < 4) ? Pattern(x, y, c) : 0;
          ASSERT_EQ(bmp.Scanline(y)[x * 3 + c], want) << "at " << x << "," << y;
        }
  }
}

}  // namespace
}  // namespace px
