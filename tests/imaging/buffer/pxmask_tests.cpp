// The transparency mask codecs hand to their callers: values, Full, the bounding
// rectangle of non-zero values, and the copies to and from a picture's alpha channel.

#include "imaging/buffer/pxmask.h"

#include <gtest/gtest.h>

#include "bitmap_test_util.h"
#include "imaging/buffer/pxbitmap.h"

namespace px {
namespace {

class PxMaskTest : public pxtest::BufferTest {};

// Both depths are checked: a freshly allocated mask is expected to report an empty non-zero
// rectangle and Full false before anything is written.
TEST_F(PxMaskTest, NewValuesHaveAnEmptyRectangleAndAreNotFull) {
  for (int bits : {1, 8}) {
    SCOPED_TRACE(bits);
    TPxMask m;
    ASSERT_TRUE(m.AllocateBits(10, 6, bits));
    EXPECT_EQ(m.Width(), 10);
    EXPECT_EQ(m.Height(), 6);
    EXPECT_EQ(m.BitsPerPixel(), bits);
    EXPECT_TRUE(m.IsEmpty());
    EXPECT_FALSE(m.Full());
  }
}

TEST_F(PxMaskTest, FillSetsEveryValueAndFull) {
  TPxMask m;
  ASSERT_TRUE(m.AllocateBits(5, 3, 8));
  m.Fill(255);
  EXPECT_TRUE(m.Full());
  // For an 8-bit mask Full needs every value at 255, so filling with 254 clears it while still
  // writing each value.
  m.Fill(254);
  EXPECT_FALSE(m.Full());
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) ASSERT_EQ(m.Pixel(x, y), 254);

  TPxMask bits;
  // Thirteen 1-bit values need two bytes per row, so pixel 12 lies in the partly used second byte
  // and shows that Fill reaches it.
  ASSERT_TRUE(bits.AllocateBits(13, 2, 1));
  bits.Fill(1);
  EXPECT_TRUE(bits.Full());
  EXPECT_EQ(bits.Pixel(12, 1), 1);
  bits.Fill(0);
  EXPECT_TRUE(bits.Full()) << "a filled 1-bit mask is always marked full";
  EXPECT_EQ(bits.Pixel(12, 1), 0);
}

TEST_F(PxMaskTest, SyncRectBoundsTheNonZeroValues) {
  for (int bits : {1, 8}) {
    SCOPED_TRACE(bits);
    TPxMask m;
    // At 17 values wide the 1-bit rows span three bytes, and x 15 sits in the third.
    ASSERT_TRUE(m.AllocateBits(17, 6, bits));
    m.Fill(0);
    m.SyncRect();
    EXPECT_TRUE(m.IsEmpty());
    m.SetPixel(2, 4, 1);
    m.SetPixel(15, 1, 1);
    EXPECT_EQ(m.Pixel(15, 1), 1);
    EXPECT_EQ(m.Pixel(14, 1), 0);
    m.SyncRect();
    EXPECT_FALSE(m.IsEmpty());
    // The rectangle's right and bottom are exclusive: x runs 2 to 15 and y 1 to 4, giving {2, 1,
    // 16, 5}.
    EXPECT_EQ(m.Rect(), (TRect{2, 1, 16, 5}));
  }
}

TEST_F(PxMaskTest, WritingBelowTheMaximumClearsFull) {
  TPxMask m;
  ASSERT_TRUE(m.AllocateBits(4, 4, 8));
  m.Fill(255);
  m.SetPixel(1, 1, 255);
  EXPECT_TRUE(m.Full());
  m.SetPixel(1, 1, 128);
  EXPECT_FALSE(m.Full());
}

TEST_F(PxMaskTest, CopiesToAndFromTheAlphaChannelValueForValue) {
  TPxMask m;
  ASSERT_TRUE(m.AllocateBits(6, 4, 8));
  // x * 40 + y peaks at 5 x 40 + 3 = 203, so every value fits in a byte.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) m.SetPixel(x, y, x * 40 + y);
  m.SetFull(true);  // the flag travels as it is
  TPxBitmap b(6, 4, px24RGB);
  m.CopyToAlphaChannel(b);
  ASSERT_TRUE(b.HasAlphaChannel());
  EXPECT_TRUE(b.AlphaChannel()->Full());
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) ASSERT_EQ(b.Alpha(x, y), x * 40 + y);

  // Writing 9 is below the maximum, so it is expected to clear Full on the bitmap's alpha channel,
  // and the mask built from it reports false.
  b.SetAlpha(5, 3, 9);
  auto back = TPxMask::FromAlphaChannel(b);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->BitsPerPixel(), 8);
  EXPECT_FALSE(back->Full());
  EXPECT_EQ(back->Pixel(5, 3), 9);
  // Pixel (2, 1) still holds 2 x 40 + 1 = 81 from the first loop.
  EXPECT_EQ(back->Pixel(2, 1), 81);

  TPxBitmap plain(2, 2, px24RGB);
  // A bitmap without an alpha channel gives nullptr.
  EXPECT_EQ(TPxMask::FromAlphaChannel(plain), nullptr);
}

}  // namespace
}  // namespace px
