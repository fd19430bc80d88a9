// Pixel values: Fill and FillRect in every format, the Full flag, the per-pixel
// accessors and PixelAsRGB.

#include "cmyk_formulas.h"
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bitmap_test_util.h"
#include "imaging/buffer/colorspace.h"
#include "imaging/buffer/pxbitmap.h"

namespace px {
namespace {

using pxtest::FillRandom;
using pxtest::FormatName;

// Returns the float's bytes in native order, the raw form a px32f pixel's bytes are compared with.
std::vector<uint8_t> FloatBytes(float f) {
  std::vector<uint8_t> v(4);
  std::memcpy(v.data(), &f, 4);
  return v;
}

struct FillCase {
  TPxPixelFormat format;
  double value;
  std::vector<uint8_t> pixel;  // expected bytes of every pixel; px32RGB's fourth byte is left alone
  // The Full flag expected right after Fill with this value.
  bool full;
};

std::ostream& operator<<(std::ostream& os, const FillCase& c) { return os << FormatName(c.format) << " " << c.value; }

// Worked values: px16g 1000 is 0x03E8, expected low byte first as E8 03. px48RGB expects each
// 8-bit value v as v * 257, red first, so red 1 gives 0x0101 and blue 200 gives 0xC8C8. The pxCMYK
// bytes for (200, 100, 50) have the largest channel, 200, as the fourth byte. Each byte before it
// equals a channel * 255 div 200: 255, 127, 63.
const FillCase kFillCases[] = {
    {px8g, 255, {255}, true},
    {px8g, 254, {254}, false},
    {px8g, 263.9, {7}, false},  // the low byte of the truncated value
    {px8p, 3, {3}, false},
    {px16g, 65535, {0xFF, 0xFF}, true},
    {px16g, 1000, {0xE8, 0x03}, false},
    {px24RGB, RGBToColor(10, 20, 30), {30, 20, 10}, false},
    {px24RGB, clWhite, {255, 255, 255}, true},
    {px24RGB, clBtnFace, {240, 240, 240}, false},
    {px32f, 0.5, FloatBytes(0.5f), false},
    {px32f, 1.0, FloatBytes(1.0f), true},
    {pxCMYK, RGBToColor(200, 100, 50), {255, 127, 63, 200}, false},
    {pxCMYK, clWhite, {255, 255, 255, 255}, true},
    {px48RGB, RGBToColor(1, 2, 200), {0x01, 0x01, 0x02, 0x02, 0xC8, 0xC8}, false},
    {px48RGB, clWhite, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, true},
    {pxCIELab, clBlack, {0, 0, 0}, false},
    {pxCIELab, clWhite, {250, 0, 0}, true},
    {px32RGB, RGBToColor(10, 20, 30), {30, 20, 10}, false},
    {px32RGB, clWhite, {255, 255, 255}, true},
};

class PxBitmapFill : public pxtest::BufferTest,
                     public testing::WithParamInterface<std::tuple<FillCase, TPxLocation>> {};

TEST_P(PxBitmapFill, SetsEveryPixelOfEveryRowAndTheFullFlag) {
  const pxtest::CMYKFormulas formulas;  // this test pins the CMYK formulas
  const auto& [c, location] = GetParam();
  UseLocation(location);
  auto b = Make(5, 4, c.format, location);
  // The picture gets random contents first, so any pixel or row that Fill skips keeps a wrong
  // value. px32RGB's fourth bytes also get a known value to compare.
  FillRandom(*b, 11);
  const auto before = pxtest::CopyRows(*b);
  b->Fill(c.value);
  EXPECT_EQ(b->Full(), c.full);
  const int bpp = b->BitCount() / 8;
  for (int y = 0; y < 4; ++y) {
    const uint8_t* row = b->Scanline(y);
    for (int x = 0; x < 5; ++x) {
      for (int i = 0; i < bpp; ++i) {
        // Bytes past the case's pixel list, which occur only as px32RGB's fourth byte, must still
        // hold their random value.
        const uint8_t want = i < static_cast<int>(c.pixel.size()) ? c.pixel[i] : before[y][x * bpp + i];
        ASSERT_EQ(row[x * bpp + i], want) << "pixel " << x << "," << y << " byte " << i;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, PxBitmapFill,
                         testing::Combine(testing::ValuesIn(kFillCases), testing::Values(pxMemory, pxFile)));

class PxBitmapPixels : public pxtest::BufferTest {};

TEST_F(PxBitmapPixels, OneBitFillSetsOrClearsEveryPixel) {
  for (TPxLocation loc : {pxMemory, pxFile}) {
    SCOPED_TRACE(pxtest::LocationName(loc));
    auto b = Make(13, 3, px1g, loc);
    struct Case {
      double value;
      bool white;
    };
    // 1 and -2 set every bit, while 0 and 0.7 clear them; Full follows whether the picture became
    // white.
    for (const Case c : {Case{1, true}, Case{0, false}, Case{-2, true}, Case{0.7, false}}) {
      SCOPED_TRACE(c.value);
      b->Fill(c.value);
      EXPECT_EQ(b->Full(), c.white);
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 13; ++x) ASSERT_EQ(b->Pixel1g(x, y), c.white) << x << "," << y;
    }
  }
}

TEST_F(PxBitmapPixels, FillRectClipsToThePictureAndLeavesFullAlone) {
  TPxBitmap b(6, 5, px8g);
  struct Case {
    int x1, y1, x2, y2;
    int fx1, fy1, fx2, fy2;  // the filled rectangle after clipping; fx1 > fx2 when none
  };
  // Corners are inclusive and clipped to columns 0-5 and rows 0-4. Reversed corners, such as x 3
  // to 1 or y 4 to 2, fill nothing rather than being swapped.
  const Case cases[] = {
      {1, 1, 3, 2, 1, 1, 3, 2}, {-3, -2, 2, 1, 0, 0, 2, 1}, {4, 3, 100, 100, 4, 3, 5, 4},
      {3, 3, 1, 4, 1, 0, 0, 0}, {0, 4, 5, 2, 1, 0, 0, 0},   {-10, -10, 10, 10, 0, 0, 5, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x1 << "," << c.y1 << " - " << c.x2 << "," << c.y2);
    b.Fill(255);
    b.FillRect(c.x1, c.y1, c.x2, c.y2, 9);
    // Full stays set although some pixels now hold 9: FillRect does not touch the flag.
    EXPECT_TRUE(b.Full());
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 6; ++x) {
        const bool inside = x >= c.fx1 && x <= c.fx2 && y >= c.fy1 && y <= c.fy2;
        ASSERT_EQ(b.Pixel8(x, y), inside ? 9 : 255) << x << "," << y;
      }
  }
}

TEST_F(PxBitmapPixels, FillRectSetsBitRangesAndTruncatesFloats) {
  TPxBitmap bits(21, 3, px1g);
  bits.Fill(0);
  bits.FillRect(3, 1, 17, 2, 1);
  // The first fill spans bytes 0 to 2 of each row with partial edge bytes; the second clears only
  // x 9 and 10 in row 2.
  bits.FillRect(9, 2, 10, 2, 0);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 21; ++x) {
      const bool want = y >= 1 && x >= 3 && x <= 17 && !(y == 2 && (x == 9 || x == 10));
      ASSERT_EQ(bits.Pixel1g(x, y), want) << x << "," << y;
    }

  TPxBitmap f(3, 2, px32f);
  f.Fill(0.25);
  // The fill value 2.75 is stored as 2.0, while Fill kept 0.25 with its fraction.
  f.FillRect(1, 0, 2, 0, 2.75);
  EXPECT_EQ(f.Pixel32f(0, 0), 0.25f);
  EXPECT_EQ(f.Pixel32f(1, 0), 2.0f);
  EXPECT_EQ(f.Pixel32f(2, 1), 0.25f);

  TPxBitmap rgb(4, 3, px24RGB);
  rgb.Fill(clBlack);
  rgb.FillRect(1, 1, 2, 1, RGBToColor(1, 2, 3));
  EXPECT_EQ(rgb.Pixel24RGB(2, 1), (TRGB{3, 2, 1}));
  // Column 3 lies outside the inclusive range 1 to 2 and stays black.
  EXPECT_EQ(rgb.Pixel24RGB(3, 1), TRGB{});
}

TEST_F(PxBitmapPixels, PixelsAreStoredInTheDocumentedByteOrder) {
  TPxBitmap bits(16, 1, px1g);
  bits.Fill(0);
  bits.SetPixel1g(9, 0, true);
  bits.SetPixel1g(0, 0, true);
  EXPECT_EQ(bits.Scanline(0)[0], 0x80) << "the leftmost pixel is the most significant bit";
  // Pixel 9 is the second bit from the top of byte 1, hence 0x40.
  EXPECT_EQ(bits.Scanline(0)[1], 0x40);
  EXPECT_TRUE(bits.Pixel1g(9, 0));
  EXPECT_FALSE(bits.Pixel1g(8, 0));

  TPxBitmap rgb(2, 1, px24RGB);
  rgb.SetPixel24RGB(1, 0, TRGB{1, 2, 3});
  EXPECT_EQ(rgb.Scanline(0)[3], 1) << "blue first";
  EXPECT_EQ(rgb.Scanline(0)[5], 3);

  TPxBitmap wide(2, 1, px48RGB);
  wide.SetPixel48RGB(1, 0, TRGB48{0x0102, 0x0304, 0x0506});
  uint16_t words[3];
  // The six bytes of pixel 1 are read as native 16-bit words: red, green, blue in order.
  std::memcpy(words, wide.Scanline(0) + 6, 6);
  EXPECT_EQ(words[0], 0x0102) << "red first";
  EXPECT_EQ(words[2], 0x0506);
  EXPECT_EQ(wide.Pixel48RGB(1, 0), (TRGB48{0x0102, 0x0304, 0x0506}));

  TPxBitmap cmyk(1, 1, pxCMYK);
  cmyk.SetPixelCMYK(0, 0, TCMYK{1, 2, 3, 4});
  // Components are stored in field order, so the fourth byte holds the fourth value, 4.
  EXPECT_EQ(cmyk.Scanline(0)[3], 4);

  TPxBitmap lab(1, 1, pxCIELab);
  lab.SetPixelCIELab(0, 0, TCIELab{200, -5, 7});
  // The second component is stored as a signed byte, so -5 reads back through int8_t.
  EXPECT_EQ(static_cast<int8_t>(lab.Scanline(0)[1]), -5);
  EXPECT_EQ(lab.PixelCIELab(0, 0), (TCIELab{200, -5, 7}));
}

TEST_F(PxBitmapPixels, PixelAsRGBReadsEveryFormat) {
  const pxtest::CMYKFormulas formulas;  // this test pins the CMYK formulas
  struct Case {
    const char* name;
    TPxPixelFormat format;
    std::function<void(TPxBitmap&)> set;
    TRGB want;
  };
  // Expected colours are TRGB, blue first. px16g keeps the high byte 0x12. px32f 0.5 gives 127,
  // which matches 0.5 * 255 = 127.5 rounded down.
  const Case cases[] = {
      {"px1g white", px1g, [](TPxBitmap& b) { b.SetPixel1g(1, 1, true); }, {255, 255, 255}},
      {"px1g black", px1g, [](TPxBitmap& b) { b.SetPixel1g(1, 1, false); }, {0, 0, 0}},
      {"px8p",
       px8p,
       [](TPxBitmap& b) {
         b.SetPalette(5, TRGB{1, 2, 3});
         b.SetPixel8(1, 1, 5);
       },
       {1, 2, 3}},
      {"px8g", px8g, [](TPxBitmap& b) { b.SetPixel8(1, 1, 77); }, {77, 77, 77}},
      {"px16g", px16g, [](TPxBitmap& b) { b.SetPixel16g(1, 1, 0x12FF); }, {0x12, 0x12, 0x12}},
      {"px24RGB",
       px24RGB,
       [](TPxBitmap& b) {
         b.SetPixel24RGB(1, 1, TRGB{4, 5, 6});
       },
       {4, 5, 6}},
      {"px32f half", px32f, [](TPxBitmap& b) { b.SetPixel32f(1, 1, 0.5f); }, {127, 127, 127}},
      {"px32f one", px32f, [](TPxBitmap& b) { b.SetPixel32f(1, 1, 1.0f); }, {255, 255, 255}},
      // R = b0 * b3 div 255, G = b1 * b3 div 255, B = b2 * b3 div 255
      {"pxCMYK",
       pxCMYK,
       [](TPxBitmap& b) {
         // By the formula above: red is 200 * 128 div 255 = 100, green is 100 * 128 div 255 = 50,
         // blue is 50 * 128 div 255 = 25, listed blue first.
         b.SetPixelCMYK(1, 1, TCMYK{200, 100, 50, 128});
       },
       {25, 50, 100}},
      {"px48RGB",
       px48RGB,
       [](TPxBitmap& b) {
         // Stored red first, the high bytes 0x12, 0xAB and 0xFF are red, green and blue, listed
         // blue first as {0xFF, 0xAB, 0x12}.
         b.SetPixel48RGB(1, 1, TRGB48{0x12FF, 0xAB00, 0xFF01});
       },
       {0xFF, 0xAB, 0x12}},
      {"px32RGB",
       px32RGB,
       [](TPxBitmap& b) {
         uint8_t* p = b.Scanline(1) + 4;
         // Pixel 1 starts at byte 4; its fourth byte, 10, plays no part in the result.
         p[0] = 7, p[1] = 8, p[2] = 9, p[3] = 10;
       },
       {7, 8, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPxBitmap b(3, 2, c.format);
    // The random fill comes first, so only the value written at (1, 1) decides the result.
    FillRandom(b, 12);
    c.set(b);
    EXPECT_EQ(b.PixelAsRGB(1, 1), c.want);
  }

  TPxBitmap lab(1, 1, pxCIELab);
  lab.Fill(RGBToColor(255, 255, 255));
  const TRGB white = lab.PixelAsRGB(0, 0);
  // The conversion to Lab and back need not give exactly 255, only 250 or more per channel.
  EXPECT_GE(white.r, 250);
  EXPECT_GE(white.g, 250);
  EXPECT_GE(white.b, 250);

  TPxBitmap none;
  // A picture with no pixels reads as all zeros.
  EXPECT_EQ(none.PixelAsRGB(0, 0), TRGB{});
}

TEST_F(PxBitmapPixels, PixelWritesBelowTheMaximumClearFull) {
  struct Case {
    const char* name;
    TPxPixelFormat format;
    double fill;
    std::function<void(TPxBitmap&)> maximum, below;
  };
  // Each case fills with the format's maximum, so Full starts set. Writing the maximum again keeps
  // it, and a single channel below the maximum clears it.
  const Case cases[] = {
      {"px1g", px1g, 1, [](TPxBitmap& b) { b.SetPixel1g(2, 1, true); },
       [](TPxBitmap& b) { b.SetPixel1g(2, 1, false); }},
      {"px8g", px8g, 255, [](TPxBitmap& b) { b.SetPixel8(2, 1, 255); }, [](TPxBitmap& b) { b.SetPixel8(2, 1, 254); }},
      {"px16g", px16g, 65535, [](TPxBitmap& b) { b.SetPixel16g(2, 1, 65535); },
       [](TPxBitmap& b) { b.SetPixel16g(2, 1, 65534); }},
      {"px24RGB", px24RGB, clWhite,
       [](TPxBitmap& b) {
         b.SetPixel24RGB(2, 1, TRGB{255, 255, 255});
       },
       [](TPxBitmap& b) {
         b.SetPixel24RGB(2, 1, TRGB{255, 254, 255});
       }},
      {"px32f", px32f, 1.0, [](TPxBitmap& b) { b.SetPixel32f(2, 1, 1.0f); },
       [](TPxBitmap& b) { b.SetPixel32f(2, 1, 0.999f); }},
      {"px48RGB", px48RGB, clWhite,
       [](TPxBitmap& b) {
         b.SetPixel48RGB(2, 1, TRGB48{65535, 65535, 65535});
       },
       [](TPxBitmap& b) {
         b.SetPixel48RGB(2, 1, TRGB48{65535, 65535, 0});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPxBitmap b(4, 3, c.format);
    b.Fill(c.fill);
    ASSERT_TRUE(b.Full());
    c.maximum(b);
    EXPECT_TRUE(b.Full());
    c.below(b);
    EXPECT_FALSE(b.Full());
  }
}

TEST_F(PxBitmapPixels, SyncFullAndIsAllBlackIgnoreRowPadding) {
  // 1 x 2 px24RGB: 3 pixel bytes and 1 padding byte per row; 3 x 2 px8g: 3 and 1.
  for (TPxPixelFormat f : {px24RGB, px8g}) {
    SCOPED_TRACE(FormatName(f));
    TPxBitmap b(f == px24RGB ? 1 : 3, 2, f);
    for (int y = 0; y < 2; ++y) {
      std::memset(b.Scanline(y), 255, 3);
      b.Scanline(y)[3] = 0;
    }
    // SyncFull recomputes Full from the pixels; the padding byte is 0, yet Full becomes true.
    b.SyncFull();
    EXPECT_TRUE(b.Full());
    EXPECT_FALSE(b.IsAllBlack());
    // One pixel byte at 254 is enough to clear Full on the next SyncFull.
    b.Scanline(1)[2] = 254;
    b.SyncFull();
    EXPECT_FALSE(b.Full());

    for (int y = 0; y < 2; ++y) {
      std::memset(b.Scanline(y), 0, 3);
      // Padding set to 0xEE does not stop IsAllBlack, but a single pixel byte of 1 does.
      b.Scanline(y)[3] = 0xEE;
    }
    EXPECT_TRUE(b.IsAllBlack());
    b.Scanline(0)[1] = 1;
    EXPECT_FALSE(b.IsAllBlack());
  }
}

}  // namespace
}  // namespace px
