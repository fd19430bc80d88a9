// Pixel format conversion: the per-pair rules, dithering to black and white, the grey
// display range, conversion to palette pictures and the PixelFormat setter.

#include "cmyk_formulas.h"
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "bitmap_test_util.h"
#include "imaging/buffer/pxbitmap.h"
#include "parallel_test_util.h"

namespace px {
namespace {

using pxtest::BufferTest;

// Tests derive from the shared fixture, so each one gets its own temporary folder and gets back
// the storage settings it started with.
class Convert : public BufferTest {};

// The ordered-dither matrix built by the usual recursion M(2n) = [4M, 4M+2; 4M+3, 4M+1],
// indexed [x][y].
std::array<std::array<int, 8>, 8> BayerByRecursion() {
  // Starts from the 1×1 matrix {0} and doubles it: after one pass it is [[0, 2], [3, 1]], and
  // after three passes it is 8×8 with each value 0 to 63 once.
  std::vector<std::vector<int>> m = {{0}};
  // n takes the values 1, 2 and 4, and the loop stops once the matrix is 8 wide.
  for (int n = 1; n < 8; n *= 2) {
    std::vector<std::vector<int>> next(2 * n, std::vector<int>(2 * n));
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        // Each quadrant is four times the previous matrix plus its offset, which keeps the values
        // of every 2×2 block spread over the range.
        next[i][j] = 4 * m[i][j];
        next[i][j + n] = 4 * m[i][j] + 2;
        next[i + n][j] = 4 * m[i][j] + 3;
        next[i + n][j + n] = 4 * m[i][j] + 1;
      }
    m = next;
  }
  // Copies the finished 8×8 vector matrix into a fixed array so callers can index it as [x][y].
  std::array<std::array<int, 8>, 8> out{};
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j) out[i][j] = m[i][j];
  return out;
}

// A one-pixel picture of the given format holding the given bytes (palette for px8p).
std::unique_ptr<TPxBitmap> OnePixel(TPxPixelFormat f, std::vector<uint8_t> bytes, TRGB entry = {}) {
  // The picture is created already allocated, so the bytes go straight into row 0. The byte list
  // must not be longer than that row.
  auto b = std::make_unique<TPxBitmap>(1, 1, f);
  std::memcpy(b->Scanline(0), bytes.data(), bytes.size());
  // For a palette picture, the single byte is the pixel's index. Only that palette entry is set,
  // so the other 255 entries do not affect the result.
  if (f == px8p) b->SetPalette(bytes[0], entry);
  return b;
}

// Lays out each value's bytes one after another in the host's byte order, the same order that
// memcpy into a row of 16-bit or float pixels gives.
template <typename T>
std::vector<uint8_t> Bytes(std::initializer_list<T> values) {
  std::vector<uint8_t> out;
  for (T v : values) {
    uint8_t b[sizeof(T)];
    std::memcpy(b, &v, sizeof v);
    out.insert(out.end(), b, b + sizeof v);
  }
  return out;
}

TEST_F(Convert, EachPairFollowsItsRule) {
  const pxtest::CMYKFormulas formulas;  // this test pins the CMYK formulas
  struct Case {
    const char* what;
    TPxPixelFormat from;
    std::vector<uint8_t> in;
    TPxPixelFormat to;
    std::vector<uint8_t> out;
  };
  const TRGB c102030{30, 20, 10};  // red 10, green 20, blue 30
  // The table shows the byte orders: 24-bit bytes go blue, green, red, while 48-bit values go red,
  // green, blue (2570 is red 10 × 257). Narrowing from 16 bits keeps the high byte, and floats
  // scale by 255 or 65535 with truncation, so 0.5 gives 127 and 32767.
  const Case cases[] = {
      // From 24-bit colour (bytes blue, green, red).
      {"rgb to grey", px24RGB, {30, 20, 10}, px8g, {18}},
      {"rgb to grey16", px24RGB, {30, 20, 10}, px16g, Bytes<uint16_t>({4787})},
      {"rgb to float",
       px24RGB,
       {30, 20, 10},
       px32f,
       Bytes<float>({static_cast<float>((0.2126 * 10 + 0.7152 * 20 + 0.0722 * 30) / 255)})},
      {"rgb to cmyk", px24RGB, {30, 20, 10}, pxCMYK, {85, 170, 255, 30}},
      {"black to cmyk", px24RGB, {0, 0, 0}, pxCMYK, {0, 0, 0, 1}},  // m is taken as 1
      {"rgb to rgb48", px24RGB, {30, 20, 10}, px48RGB, Bytes<uint16_t>({2570, 5140, 7710})},
      {"rgb to rgb32", px24RGB, {30, 20, 10}, px32RGB, {30, 20, 10, 255}},
      {"white to lab", px24RGB, {255, 255, 255}, pxCIELab, {250, 0, 0}},
      {"black to lab", px24RGB, {0, 0, 0}, pxCIELab, {0, 0, 0}},
      // To 24-bit colour.
      {"1 bit to rgb", px1g, {0x80}, px24RGB, {255, 255, 255}},
      {"palette to rgb", px8p, {7}, px24RGB, {30, 20, 10}},
      {"grey to rgb", px8g, {99}, px24RGB, {99, 99, 99}},
      {"grey16 to rgb", px16g, Bytes<uint16_t>({0xABCD}), px24RGB, {0xAB, 0xAB, 0xAB}},
      {"float to rgb", px32f, Bytes<float>({0.5f}), px24RGB, {127, 127, 127}},
      {"float above 1 to rgb", px32f, Bytes<float>({3.0f}), px24RGB, {255, 255, 255}},
      {"cmyk to rgb", pxCMYK, {85, 170, 255, 30}, px24RGB, {30, 20, 10}},
      {"rgb48 to rgb", px48RGB, Bytes<uint16_t>({0x1234, 0x5678, 0x9ABC}), px24RGB, {0x9A, 0x56, 0x12}},
      {"lab to rgb", pxCIELab, {250, 0, 0}, px24RGB, {255, 255, 255}},
      {"rgb32 to rgb", px32RGB, {30, 20, 10, 99}, px24RGB, {30, 20, 10}},
      // Black and white to the other formats.
      {"1 bit to grey", px1g, {0x80}, px8g, {255}},
      {"1 bit to grey16", px1g, {0x80}, px16g, Bytes<uint16_t>({65535})},
      {"1 bit to float", px1g, {0x00}, px32f, Bytes<float>({0.0f})},
      {"1 bit to rgb48", px1g, {0x80}, px48RGB, Bytes<uint16_t>({65535, 65535, 65535})},
      {"1 bit black to rgb32", px1g, {0x00}, px32RGB, {0, 0, 0, 255}},
      {"1 bit to lab", px1g, {0x80}, pxCIELab, {250, 0, 0}},
      // Grey.
      {"grey to grey16", px8g, {100}, px16g, Bytes<uint16_t>({25700})},
      {"grey to float", px8g, {100}, px32f, Bytes<float>({static_cast<float>(100 / 255.0)})},
      {"grey to rgb48", px8g, {100}, px48RGB, Bytes<uint16_t>({25700, 25700, 25700})},
      {"grey to rgb32", px8g, {100}, px32RGB, {100, 100, 100, 255}},
      {"grey to cmyk", px8g, {100}, pxCMYK, {255, 255, 255, 100}},
      {"grey16 to grey", px16g, Bytes<uint16_t>({0x1234}), px8g, {0x12}},
      {"grey16 to float", px16g, Bytes<uint16_t>({4660}), px32f, Bytes<float>({static_cast<float>(4660 / 65535.0)})},
      {"grey16 to rgb48", px16g, Bytes<uint16_t>({4660}), px48RGB, Bytes<uint16_t>({4660, 4660, 4660})},
      {"grey16 to rgb32", px16g, Bytes<uint16_t>({0x1234}), px32RGB, {0x12, 0x12, 0x12, 255}},
      {"float to grey", px32f, Bytes<float>({0.5f}), px8g, {127}},
      {"float to grey16", px32f, Bytes<float>({0.5f}), px16g, Bytes<uint16_t>({32767})},
      {"float to rgb48", px32f, Bytes<float>({0.5f}), px48RGB, Bytes<uint16_t>({32767, 32767, 32767})},
      {"float to rgb32", px32f, Bytes<float>({0.5f}), px32RGB, {127, 127, 127, 255}},
      // Palette entries through the 24-bit rules.
      {"palette to grey", px8p, {7}, px8g, {18}},
      {"palette to grey16", px8p, {7}, px16g, Bytes<uint16_t>({4787})},
      {"palette to rgb32", px8p, {7}, px32RGB, {30, 20, 10, 255}},
      // 48-bit colour on its 16-bit values.
      {"rgb48 to grey", px48RGB, Bytes<uint16_t>({1000, 2000, 3000}), px8g, {6}},
      {"rgb48 to grey16", px48RGB, Bytes<uint16_t>({1000, 2000, 3000}), px16g, Bytes<uint16_t>({1863})},
      {"rgb48 to float", px48RGB, Bytes<uint16_t>({1000, 2000, 3000}), px32f,
       Bytes<float>({static_cast<float>((0.2126 * 1000 + 0.7152 * 2000 + 0.0722 * 3000) / 256 / 255)})},
      {"rgb48 to rgb32", px48RGB, Bytes<uint16_t>({0x1234, 0x5678, 0x9ABC}), px32RGB, {0x9A, 0x56, 0x12, 255}},
      // Everything else through 24-bit colour.
      {"cmyk to grey", pxCMYK, {85, 170, 255, 30}, px8g, {18}},
      {"rgb32 to grey", px32RGB, {30, 20, 10, 0}, px8g, {18}},
      {"rgb32 to cmyk", px32RGB, {30, 20, 10, 0}, pxCMYK, {85, 170, 255, 30}},
      {"lab to grey", pxCIELab, {250, 0, 0}, px8g, {255}},
  };
  // The trace names the failing case. The palette entry is only used when the source is px8p.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto src = OnePixel(c.from, c.in, c102030);
    // The target is allocated in its final format beforehand, and the conversion fills it in that
    // format.
    TPxBitmap dst(1, 1, c.to);
    dst.CopyAndConvertFormat(*src);
    // Only the expected bytes are compared, so row padding and bytes past the pixel are ignored.
    EXPECT_TRUE(pxtest::RowsStartWith(dst, {c.out}));
  }
}

// Mid grey 0x80 (128) against a 64-level matrix makes a pixel white where the matrix value is
// below 32, which is half the cells.
TEST_F(Convert, UniformGreyDithersToTheBayerPattern) {
  const auto bayer = BayerByRecursion();
  TPxBitmap src(16, 16, px24RGB);
  src.Fill(0x808080);
  TPxBitmap dst(16, 16, px1g);
  // The default method is threshold (asserted further down), so ordered dithering has to be
  // requested explicitly.
  dst.SetDefaultDitherMethod(pxOrdered);
  dst.CopyAndConvertFormat(src);
  int white = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      // The matrix is indexed [x % 8][y % 8], the same [x][y] order the helper builds.
      EXPECT_EQ(dst.Pixel1g(x, y), bayer[x % 8][y % 8] < 32) << x << "," << y;
      white += dst.Pixel1g(x, y);
    }
  // The 16×16 picture holds four copies of the 8×8 tile, each with 32 white cells: 4 × 32 = 128.
  EXPECT_EQ(white, 4 * 32);
}

TEST_F(Convert, ThresholdIsTheGreyOfTheMeanOfRowMeans) {
  // Rows 1,2 and 2,3: integer row means 1 and 2 give a threshold of 1, where the mean of
  // all four values would give 2 and turn the first pixel black.
  TPxBitmap src(2, 2, px8g);
  src.SetPixel8(0, 0, 1), src.SetPixel8(1, 0, 2), src.SetPixel8(0, 1, 2), src.SetPixel8(1, 1, 3);
  TPxBitmap dst(2, 2, px1g);
  // This confirms that the plain conversion below takes the default threshold path.
  ASSERT_EQ(dst.DefaultDitherMethod(), pxThreshold);
  dst.CopyAndConvertFormat(src);
  // All four pixels are white, including the one equal to the threshold of 1, so equal to the
  // threshold counts as white.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) EXPECT_TRUE(dst.Pixel1g(x, y)) << x << "," << y;

  // Colour: the threshold is the grey of the mean colour.
  TPxBitmap rgb(4, 1, px24RGB);
  const TRGB colours[] = {{0, 0, 200}, {0, 0, 10}, {0, 90, 0}, {250, 250, 250}};
  for (int x = 0; x < 4; ++x) rgb.SetPixel24RGB(x, 0, colours[x]);
  TPxBitmap bw(4, 1, px1g);
  bw.CopyAndConvertFormat(rgb);
  // Mean (r 115, g 85, b 62) has grey (2415 + 6035 + 496) div 100 = 89.
  EXPECT_FALSE(bw.Pixel1g(0, 0));  // grey 42
  EXPECT_FALSE(bw.Pixel1g(1, 0));  // grey 2
  EXPECT_FALSE(bw.Pixel1g(2, 0));  // grey 63
  // Only grey 250 is above the threshold of 89, so only this pixel is white.
  EXPECT_TRUE(bw.Pixel1g(3, 0));   // grey 250
}

TEST_F(Convert, Grey16DisplayRangeMapsOntoFullBlackToWhite) {
  const pxtest::CMYKFormulas formulas;  // this test pins the CMYK formulas
  TPxBitmap src(5, 1, px16g);
  const uint16_t values[] = {500, 1000, 1500, 2000, 2500};
  for (int x = 0; x < 5; ++x) src.SetPixel16g(x, 0, values[x]);
  // The display range is black 1000 to white 2000. Values outside it clamp, and values inside
  // scale linearly.
  src.SetBlackValue(1000);
  src.SetWhiteValue(2000);
  TPxBitmap dst(5, 1, px24RGB);
  dst.CopyAndConvertFormat(src);
  // 500 and 2500 clamp to 0 and 255. 1500 gives (1500 − 1000) × 255 / 1000 = 127.5, truncated to
  // 127.
  const uint8_t expected[] = {0, 0, 127, 255, 255};
  for (int x = 0; x < 5; ++x) EXPECT_EQ(dst.Pixel24RGB(x, 0), (TRGB{expected[x], expected[x], expected[x]})) << x;

  // Formats without a 24-bit rule of their own see the range too; direct rules do not.
  TPxBitmap cmyk(5, 1, pxCMYK);
  cmyk.CopyAndConvertFormat(src);
  // Grey 127 through the 24-bit rule gives the same pattern as the grey to cmyk case: three 255s
  // and 127 last.
  EXPECT_EQ(cmyk.PixelCMYK(2, 0), (TCMYK{255, 255, 255, 127}));
  TPxBitmap grey(5, 1, px8g);
  grey.CopyAndConvertFormat(src);
  // The direct 16-to-8-bit rule keeps the high byte and ignores the range: 1500 >> 8 = 5.
  EXPECT_EQ(grey.Pixel8(2, 0), 1500 >> 8);
}

TEST_F(Convert, GreySourcesBecomeGreyPalettesAndBlackAndWhiteTwoEntries) {
  TPxBitmap grey16(3, 1, px16g);
  grey16.SetPixel16g(0, 0, 0x0100), grey16.SetPixel16g(1, 0, 0x7FFF), grey16.SetPixel16g(2, 0, 0xFFFF);
  TPxBitmap pal(3, 1, px8p);
  // The high byte becomes the index (0x0100 gives 1, 0x7FFF gives 0x7F), and the palette is the
  // grey ramp, entry i being grey i.
  pal.CopyAndConvertFormat(grey16);
  EXPECT_EQ(pal.Pixel8(0, 0), 1);
  EXPECT_EQ(pal.Pixel8(1, 0), 0x7F);
  EXPECT_EQ(pal.Pixel8(2, 0), 0xFF);
  for (int i : {0, 1, 128, 255}) EXPECT_EQ(pal.Palette(i), (TRGB{uint8_t(i), uint8_t(i), uint8_t(i)}));

  TPxBitmap bits(10, 1, px1g);
  bits.Fill(0);
  bits.SetPixel1g(3, 0, true), bits.SetPixel1g(9, 0, true);
  TPxBitmap two(10, 1, px8p);
  // Black and white gives a two-entry palette, black at 0 and white at 1, and set bits map to
  // index 1.
  two.CopyAndConvertFormat(bits);
  EXPECT_EQ(two.Palette(0), (TRGB{0, 0, 0}));
  EXPECT_EQ(two.Palette(1), (TRGB{255, 255, 255}));
  for (int x = 0; x < 10; ++x) EXPECT_EQ(two.Pixel8(x, 0), (x == 3 || x == 9) ? 1 : 0) << x;
}

TEST_F(Convert, FewColoursBecomeAnExactPalette) {
  TPxBitmap src(4, 2, px24RGB);
  const TRGB colours[] = {{1, 2, 3}, {200, 100, 50}, {1, 2, 3}, {9, 9, 250}};
  // (x + y) % 4 places colours[0] twice in every row, so the source has only three distinct
  // colours.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) src.SetPixel24RGB(x, y, colours[(x + y) % 4]);
  TPxBitmap dst(4, 2, px8p);
  dst.CopyAndConvertFormat(src);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(dst.PixelAsRGB(x, y), colours[(x + y) % 4]) << x << "," << y;
  // Entries follow first appearance in row 0, and the repeated colour takes no entry of its own,
  // so entry 2 is colours[3].
  EXPECT_EQ(dst.Palette(0), colours[0]);
  EXPECT_EQ(dst.Palette(1), colours[1]);
  EXPECT_EQ(dst.Palette(2), colours[3]);
}

TEST_F(Convert, PairsWithoutARuleLeaveTheSourceAlone) {
  TPxBitmap src(2, 1, px48RGB);
  src.SetPixel48RGB(0, 0, TRGB48{0xFF00, 0, 0});
  src.SetPixel48RGB(1, 0, TRGB48{0, 0, 0xFF00});
  TPxBitmap dst(2, 1, px8p);
  // px48RGB to px8p has no rule of its own. The assertions require that the source keeps its
  // format and that the target still shows each colour from its high bytes.
  dst.CopyAndConvertFormat(src);
  EXPECT_EQ(src.PixelFormat(), px48RGB);
  EXPECT_EQ(dst.PixelAsRGB(0, 0), (TRGB{0, 0, 255}));
  EXPECT_EQ(dst.PixelAsRGB(1, 0), (TRGB{255, 0, 0}));
}

TEST_F(Convert, MismatchedSizesOrNoFormatChangeNothing) {
  TPxBitmap src(3, 3, px8g);
  src.Fill(200);
  TPxBitmap dst(2, 3, px24RGB);
  dst.Fill(0);
  // Width 3 against width 2 is refused, so the target keeps its zero fill.
  dst.CopyAndConvertFormat(src);
  EXPECT_TRUE(dst.IsAllBlack());
  TPxBitmap empty;
  TPxBitmap same(3, 3, px24RGB);
  same.Fill(0);
  // An empty source likewise leaves the target unchanged.
  same.CopyAndConvertFormat(empty);
  EXPECT_TRUE(same.IsAllBlack());
}

TEST_F(Convert, SetterConvertsInPlaceKeepingAlphaInEachStorage) {
  for (TPxLocation location : {pxMemory, pxFile}) {
    SCOPED_TRACE(pxtest::LocationName(location));
    UseLocation(location);
    auto b = Make(7, 5, px24RGB, location);
    pxtest::FillRandom(*b, 7);
    const pxtest::Rows original = pxtest::CopyRows(*b);
    // After this, the alpha channel must survive each format change below.
    b->SetAlpha(2, 3, 77);

    // Through lossless formats and back.
    for (TPxPixelFormat via : {px48RGB, px32RGB, px24RGB}) {
      b->SetPixelFormat(via);
      EXPECT_EQ(b->PixelFormat(), via);
      EXPECT_EQ(b->Width(), 7);
      ASSERT_TRUE(b->HasAlphaChannel());
      EXPECT_EQ(b->Alpha(2, 3), 77);
    }
    EXPECT_TRUE(pxtest::RowsStartWith(*b, original));

    b->SetPixelFormat(px8g);
    const TRGB c = b->PixelAsRGB(4, 1);
    // Byte 12 of row 1 is pixel x = 4 (3 bytes per pixel), stored blue, green, red, so p[2] is
    // red.
    const uint8_t* p = &original[1][12];
    EXPECT_EQ(c.r, GrayLevel(p[2], p[1], p[0]));
  }
}

TEST_F(Convert, SetterOnAPictureWithoutFormatOnlyAllocates) {
  TPxBitmap b;
  // With no pixels, the setter only records the format, and the picture stays empty.
  b.SetPixelFormat(px8g);
  EXPECT_EQ(b.PixelFormat(), px8g);
  EXPECT_TRUE(b.IsEmpty());
}

TEST_F(Convert, GreyScaleTestPerFormat) {
  TPxBitmap rgb(2, 1, px24RGB);
  rgb.Fill(0x404040);
  // An RGB picture is grey only while every pixel has equal channels. One pixel off by one in blue
  // is enough to fail.
  EXPECT_TRUE(rgb.IsGrayScale());
  rgb.SetPixel24RGB(1, 0, TRGB{1, 1, 2});
  EXPECT_FALSE(rgb.IsGrayScale());

  TPxBitmap pal(2, 1, px8p);
  for (int i = 0; i < 256; ++i) pal.SetPalette(i, TRGB{uint8_t(i), uint8_t(i), uint8_t(i)});
  EXPECT_TRUE(pal.IsGrayScale());
  // All 256 palette entries are checked, not only those the pixels use.
  pal.SetPalette(200, TRGB{0, 0, 1});  // unused entries count too
  EXPECT_FALSE(pal.IsGrayScale());

  TPxBitmap wide(1, 1, px48RGB);
  wide.SetPixel48RGB(0, 0, TRGB48{5, 5, 6});
  // 16-bit channels are compared at full width, so 5 against 6 counts as colour.
  EXPECT_FALSE(wide.IsGrayScale());
  TPxBitmap cmyk(1, 1, pxCMYK);
  cmyk.SetPixelCMYK(0, 0, TCMYK{1, 2, 3, 4});
  // The assertion fixes that a CMYK picture reports grey even with four different inks.
  EXPECT_TRUE(cmyk.IsGrayScale());
}

// Every conversion gives the same rows on two threads as on one, on a one-row picture
// and on one whose rows do not split evenly (CMYK included, which stays on one thread).
TEST_F(Convert, TwoThreadsGiveTheOneThreadRows) {
  const TPxPixelFormat formats[] = {px1g, px8p, px8g, px16g, px24RGB, px32f, pxCMYK, px48RGB, pxCIELab, px32RGB};
  for (TPxPixelFormat from : formats)
    for (TPxPixelFormat to : formats)
      for (int height : {1, 37}) {
        // Same-format pairs are skipped, so every remaining pair runs a real conversion.
        if (from == to) continue;
        SCOPED_TRACE(testing::Message() << pxtest::FormatName(from) << " to " << pxtest::FormatName(to) << ", "
                                        << height << " rows");
        TPxBitmap source(23, height, from);
        pxtest::FillRandom(source, 3);
        // The random bytes are overwritten, since random float bit patterns could be NaN or far
        // outside 0 to 1.
        if (from == px32f)  // floats in 0 .. 1, as pictures hold them
          for (int y = 0; y < height; ++y)
            for (int x = 0; x < 23; ++x) {
              // (x × 7 + y) % 100 ranges over 0 to 99, so dividing by 99 covers 0 to 1 inclusive.
              const float v = static_cast<float>((x * 7 + y) % 100) / 99;
              std::memcpy(source.Scanline(y) + 4 * x, &v, 4);
            }
        // The fill only writes rows, so the palette is set separately to give palette sources
        // distinct colours.
        if (from == px8p)
          for (int i = 0; i < 256; ++i) source.SetPalette(i, TRGB{uint8_t(i), uint8_t(i * 3), uint8_t(255 - i)});
        pxtest::Rows rows[2];
        // rows[0] holds the one-thread result and rows[1] the two-thread result. Each target is a
        // new picture in the target format.
        for (int threads : {1, 2}) {
          pxtest::TThreadCount use(threads);
          TPxBitmap target(23, height, to);
          target.CopyAndConvertFormat(source);
          // Rows are copied without padding, so only pixel bytes must agree between the two runs.
          rows[threads - 1] = pxtest::CopyRows(target);
        }
        EXPECT_EQ(rows[0], rows[1]);
      }
}

}  // namespace
}  // namespace px
