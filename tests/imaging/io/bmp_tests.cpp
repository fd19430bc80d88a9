// The BMP codec: round trips over every depth the writer makes, the header and pixel
// rules of the reader, the writer's choices and encodings, and malformed files.
#include <gtest/gtest.h>

#include <algorithm>

#include "imaging/io/codecs/one_bit.h"
#include "imaging/io/io_test_util.h"

namespace {

using namespace pxtest;
using px::TRGB;

// Four palette entries, so indexes 0 to 3 are valid and any higher index read against it lies past
// the map.
const std::vector<TRGB> kPalette4 = {RGB(0, 0, 0), RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255)};

// Little-endian read of four bytes; the top byte is cast to uint32_t before the shift so that a
// byte of 128 or more shifted by 24 stays unsigned. Bytes 0x36, 0, 0, 0 give 54. The caller must
// keep at + 3 inside b.
uint32_t U32At(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}
// Little-endian read of two bytes: the signature bytes 'B', 'M' give 0x4D42.
uint16_t U16At(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

// ---- round trips ----

struct RoundTrip {
  // Shown in the SCOPED_TRACE of each failing size.
  const char* Name;
  px::TPxPixelFormat Format;  // of the picture written
  // Handed to the writer's params; SamplesPerPixel 3 with 8 bits is the 24-bit colour layout, 1
  // the palette or bilevel one.
  int BitsPerSample, SamplesPerPixel;
  px::TIOBMPVersion Version;
  px::TIOBMPCompression Compression;
  // Gives the source an alpha channel and asks both the encoder and the decoder to keep it; the
  // decoded mask must then exist and match.
  bool Alpha;
};

// Each case is written and read back at each size, and every pixel must return with the same
// colour, and the same alpha where kept.
TEST(BMPRoundTrip, EveryDepthComesBackExactlyAtAwkwardSizes) {
  const RoundTrip cases[] = {
      {"24 bits", px::px24RGB, 8, 3, px::ioBMP_BM3, px::ioBMP_UNCOMPRESSED, false},
      {"24 bits, core header", px::px24RGB, 8, 3, px::ioBMP_BMOS2V1, px::ioBMP_UNCOMPRESSED, false},
      {"24 bits, 64-byte header", px::px24RGB, 8, 3, px::ioBMP_BMOS2V2, px::ioBMP_UNCOMPRESSED, false},
      {"32 bits with alpha", px::px24RGB, 8, 3, px::ioBMP_BM3, px::ioBMP_UNCOMPRESSED, true},
      {"8 bits", px::px8p, 8, 1, px::ioBMP_BM3, px::ioBMP_UNCOMPRESSED, false},
      {"8 bits RLE", px::px8p, 8, 1, px::ioBMP_BM3, px::ioBMP_RLE, false},
      {"8 bits, core header", px::px8p, 8, 1, px::ioBMP_BMOS2V1, px::ioBMP_RLE, false},
      {"4 bits", px::px8p, 4, 1, px::ioBMP_BM, px::ioBMP_UNCOMPRESSED, false},
      {"4 bits RLE", px::px8p, 4, 1, px::ioBMP_BM3, px::ioBMP_RLE, false},
      {"1 bit", px::px1g, 1, 1, px::ioBMP_BM3, px::ioBMP_UNCOMPRESSED, false},
  };
  // Widths 1 to 9 hit every row-padding remainder at 1, 4, 8, 24 and 32 bits. Width 513 makes the
  // run on row 0 of RLE cases 256 pixels long, more than one RLE8 count byte of 255 can hold.
  const std::pair<int, int> sizes[] = {{1, 1}, {2, 3}, {3, 2}, {4, 1}, {5, 5},
                                       {6, 2}, {7, 3}, {8, 1}, {9, 4}, {513, 3}};
  // Incremented per picture, so each case and size gets different yet repeatable random content.
  uint32_t seed = 1;
  for (const RoundTrip& c : cases) {
    for (const auto& [w, h] : sizes) {
      SCOPED_TRACE(std::string(c.Name) + " " + std::to_string(w) + "x" + std::to_string(h));
      px::TPxBitmap source;
      FillRandom(source, w, h, c.Format, seed++);
      // A 4-bit file holds indexes 0 to 15 only; masking keeps the random indexes inside a nibble,
      // for example 200 & 15 = 8, so they are written as indexes rather than through the
      // quantizer.
      if (c.Format == px::px8p && c.BitsPerSample == 4)
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x) source.SetPixel8(x, y, source.Pixel8(x, y) & 15);
      if (c.Format == px::px8p && c.Compression == px::ioBMP_RLE)  // runs as well as literals
        for (int x = 0; x < w / 2; ++x) source.SetPixel8(x, 0, 7);
      if (c.Alpha) {
        source.AlphaChannel();
        // The value wraps modulo 256: (0,0) gets 1 and (1,0) gets 38. A 1x1 picture holds only 1,
        // so neither the all-0 nor the all-255 rule drops the mask.
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x)
            source.SetAlpha(x, y, static_cast<uint8_t>(x * 37 + y * 11 + 1));  // never all 0 or all 255
      }
      px::TIOParamsVals params;
      params.BitsPerSample = c.BitsPerSample;
      params.SamplesPerPixel = c.SamplesPerPixel;
      params.BMP_Version = c.Version;
      params.BMP_Compression = c.Compression;
      // Starts true, so the assertion below only passes once Encode has set the flag to false.
      bool aborted = true;
      const auto bytes = Encode(source, params, c.Alpha, &aborted);
      ASSERT_FALSE(aborted);
      // Bytes 2 to 5 of the file header hold the file size, which must match the bytes written,
      // including RLE output whose length is only known after encoding.
      EXPECT_EQ(U32At(bytes, 2), bytes.size()) << "file size completed";

      auto d = DecodeBMP(bytes, c.Alpha, /*native=*/true);
      ASSERT_FALSE(d->Aborted) << d->Reason;
      ASSERT_EQ(d->Bitmap.Width(), w);
      ASSERT_EQ(d->Bitmap.Height(), h);
      // A mask comes back exactly when one was written.
      ASSERT_EQ(d->Mask != nullptr, c.Alpha);
      // A request for ioBMP_BM reads back as ioBMP_BM3; every other version reads back as itself.
      EXPECT_EQ(d->Params.BMP_Version, c.Version == px::ioBMP_BM ? px::ioBMP_BM3 : c.Version);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          // Compared as colours, so the decoder may use any palette order as long as each pixel
          // shows the same RGB.
          ASSERT_EQ(d->Bitmap.PixelAsRGB(x, y), source.PixelAsRGB(x, y)) << x << "," << y;
          if (c.Alpha) {
            ASSERT_EQ(d->Mask->Pixel(x, y), source.Alpha(x, y));
          }
        }
    }
  }
}

// Cases: (x + y) runs from 0 to 16, and % 12 leaves 12 distinct red levels 0, 20, ..., 220 with
// fixed green and blue, so a 16-entry palette holds them all without loss.
TEST(BMPRoundTrip, ColourPicturesAtFewerBitsGoThroughThePalette) {
  // A px24RGB picture of 12 colours fits a 4-bit palette exactly, uncompressed and RLE.
  px::TPxBitmap source(13, 5, px::px24RGB);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 13; ++x) source.SetPixel24RGB(x, y, RGB(uint8_t((x + y) % 12 * 20), 40, 7));
  for (auto compression : {px::ioBMP_UNCOMPRESSED, px::ioBMP_RLE}) {
    px::TIOParamsVals params;
    params.BitsPerSample = 4;
    params.BMP_Compression = compression;
    const auto bytes = Encode(source, params);
    // The writer leaves its palette in params, at the full 16 entries that 4 bits give, though
    // only 12 are used.
    EXPECT_EQ(params.ColorMapCount(), 16);
    auto d = DecodeBMP(bytes);
    ASSERT_FALSE(d->Aborted);
    EXPECT_EQ(RGBBytes(d->Bitmap), RGBBytes(source));
  }
}

TEST(BMPRoundTrip, PalettePictureWithHighIndexesKeepsItsColoursAtFourBits) {
  // Indexes above 15 cannot be nibbles: the picture goes through the quantizer instead.
  px::TPxBitmap source(4, 1, px::px8p);
  const int indexes[] = {3, 200, 3, 77};
  for (int x = 0; x < 4; ++x) source.SetPixel8(x, 0, static_cast<uint8_t>(indexes[x]));
  // Only the three used entries are set; the rest of the palette does not affect the comparison.
  source.SetPalette(3, RGB(10, 20, 30));
  source.SetPalette(200, RGB(200, 100, 0));
  source.SetPalette(77, RGB(0, 0, 255));
  px::TIOParamsVals params;
  params.BitsPerSample = 4;
  const auto bytes = Encode(source, params);
  auto d = DecodeBMP(bytes);
  ASSERT_FALSE(d->Aborted);
  EXPECT_EQ(RGBBytes(d->Bitmap), RGBBytes(source));
}

// ---- reading ----

TEST(BMPRead, TopDownRowsLoadUpright) {
  BMPSpec s;
  // A negative height is BMP's mark for rows stored top row first.
  s.Width = 1, s.Height = -2, s.Bits = 8, s.Palette = kPalette4;
  s.Data = {1, 0, 0, 0, 2, 0, 0, 0};  // as stored: the first row is the top one
  auto d = DecodeBMP(BuildBMP(s));
  ASSERT_FALSE(d->Aborted);
  EXPECT_EQ(d->Bitmap.PixelAsRGB(0, 0), kPalette4[1]);
  EXPECT_EQ(d->Bitmap.PixelAsRGB(0, 1), kPalette4[2]);
  // The reported height is the row count, 2, not the stored -2.
  EXPECT_EQ(d->Params.Height, 2);
}

TEST(BMPRead, TopDown32BitAlphaStaysOnItsPixel) {
  BMPSpec s;
  s.Width = 2, s.Height = -2, s.Bits = 32;
  // Each pixel takes 4 bytes and the rows are top-down, so the first quad is (0,0) and its fourth
  // byte 10 is that pixel's alpha.
  s.Data = {1, 2, 3, 10, 4, 5, 6, 20, 7, 8, 9, 30, 0, 0, 0, 40};
  auto d = DecodeBMP(BuildBMP(s), /*handleTransparency=*/true);
  ASSERT_NE(d->Mask, nullptr);
  EXPECT_EQ(d->Mask->Pixel(0, 0), 10);
  EXPECT_EQ(d->Mask->Pixel(1, 0), 20);
  EXPECT_EQ(d->Mask->Pixel(0, 1), 30);
  EXPECT_EQ(d->Mask->Pixel(1, 1), 40);
  EXPECT_EQ(d->Bitmap.PixelAsRGB(1, 0), (TRGB{4, 5, 6}));
}

// The reader keeps a mask only when asked and when the fourth bytes vary; a column of all 0 or all
// 255 is taken as filler.
TEST(BMPRead, FourthBytesAllZeroOrAll255GiveNoAlpha) {
  for (uint8_t a : {0, 255}) {
    BMPSpec s;
    s.Width = 2, s.Height = 1, s.Bits = 32;
    s.Data = {1, 2, 3, a, 4, 5, 6, a};
    EXPECT_EQ(DecodeBMP(BuildBMP(s), true)->Mask, nullptr) << int(a);
  }
  BMPSpec s;
  s.Width = 1, s.Height = 1, s.Bits = 32, s.Data = {1, 2, 3, 77};
  // The fourth byte 77 would make a mask, but handleTransparency is false.
  EXPECT_EQ(DecodeBMP(BuildBMP(s), false)->Mask, nullptr) << "not asked for";
}

// A 1-bit file loads as px1g whatever its two palette colours are; only a white-then-black palette
// flips the bits.
TEST(BMPRead, OneBitPaletteIsNotAppliedButWhiteBlackInverts) {
  struct Case {
    std::vector<TRGB> Palette;
    bool Inverted;
  } cases[] = {
      {{RGB(0, 0, 0), RGB(255, 255, 255)}, false},
      {{RGB(255, 255, 255), RGB(0, 0, 0)}, true},
      {{RGB(255, 0, 0), RGB(0, 0, 255)}, false},  // red, blue: still black and white
  };
  for (const Case& c : cases) {
    BMPSpec s;
    s.Width = 3, s.Height = 1, s.Bits = 1, s.Palette = c.Palette;
    // Bits 1, 0, 1 for x = 0, 1, 2, then three pad bytes to reach the 4-byte row boundary.
    s.Data = {0b10100000, 0, 0, 0};
    auto d = DecodeBMP(BuildBMP(s));
    ASSERT_EQ(d->Bitmap.PixelFormat(), px::px1g);
    EXPECT_EQ(d->Bitmap.Pixel1g(0, 0), !c.Inverted);
    EXPECT_EQ(d->Bitmap.Pixel1g(1, 0), c.Inverted);
    EXPECT_EQ(d->Bitmap.Pixel1g(2, 0), !c.Inverted);
  }
}

// Without bit fields 16 bits are 5-5-5: 0x7C00 >> 10 = 31 and 31 << 3 = 248. With masks each field
// is shifted down and scaled to 8 bits: a 6-bit green of 63 gives 252 and a 4-bit field of 15
// gives 240. Zero masks give black.
TEST(BMPRead, SixteenBitsAre555WithoutBitFieldsAndFollowTheMasksWithThem) {
  struct Case {
    const char* Name;
    uint32_t HeaderSize;
    uint32_t Compression;
    std::vector<uint32_t> Masks;
    uint16_t Pixel;
    TRGB Want;
  } cases[] = {
      {"5-5-5", 40, 0, {}, 0x7C00, RGB(248, 0, 0)},
      {"5-5-5 green", 40, 0, {}, 0x03E0, RGB(0, 248, 0)},
      {"5-6-5 after the header", 40, 3, {0xF800, 0x07E0, 0x001F}, 0x07E0, RGB(0, 252, 0)},
      {"5-6-5 in a V4 header", 108, 3, {0xF800, 0x07E0, 0x001F}, 0xF81F, RGB(248, 0, 248)},
      {"blue on top, red at the bottom", 56, 3, {0x001F, 0x07E0, 0xF800}, 0x001F, RGB(248, 0, 0)},
      {"4-4-4 in a 56-byte header", 56, 3, {0x0F00, 0x00F0, 0x000F}, 0x0F0F, RGB(240, 0, 240)},
      {"zero masks", 40, 3, {0, 0, 0}, 0xFFFF, RGB(0, 0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    BMPSpec s;
    // With a 40-byte header and compression 3 the masks follow the header; 56- and 108-byte
    // headers carry them inside it.
    s.Width = 1, s.Height = 1, s.Bits = 16, s.HeaderSize = c.HeaderSize, s.Compression = c.Compression;
    s.Masks = c.Masks;
    // The 16-bit pixel is stored low byte first and padded to 4 bytes.
    s.Data = {uint8_t(c.Pixel), uint8_t(c.Pixel >> 8), 0, 0};
    auto d = DecodeBMP(BuildBMP(s));
    ASSERT_FALSE(d->Aborted) << d->Reason;
    EXPECT_EQ(d->Bitmap.PixelAsRGB(0, 0), c.Want);
    // The reported depth is 5 bits by 3 samples for every case here, including the 5-6-5 and 4-4-4
    // masks.
    EXPECT_EQ(d->Params.BitsPerSample, 5);
    EXPECT_EQ(d->Params.SamplesPerPixel, 3);
  }
}

TEST(BMPRead, ThirtyTwoBitFieldsInOtherPlacesFollowTheirMasks) {
  BMPSpec s;
  s.Width = 1, s.Height = 1, s.Bits = 32, s.HeaderSize = 56, s.Compression = 3;
  s.Masks = {0xFF000000, 0x00FF0000, 0x0000FF00};  // red in the top byte
  // As a little-endian word this is 0x10203000: the red mask takes 0x10, green 0x20 and blue 0x30,
  // leaving the low byte 0 outside every mask.
  s.Data = {0x00, 0x30, 0x20, 0x10};
  auto d = DecodeBMP(BuildBMP(s), true);
  ASSERT_FALSE(d->Aborted);
  EXPECT_EQ(d->Bitmap.PixelAsRGB(0, 0), RGB(0x10, 0x20, 0x30));
  EXPECT_EQ(d->Mask, nullptr) << "the fourth byte is a colour here";
}

TEST(BMPRead, ResolutionFromPixelsPerMetre) {
  // Dots per inch is pixels per metre times 0.0254, rounded: 3780 gives 96.01, so 96; 2835 gives
  // 72; 11811 gives 299.99, so 300. Zero falls back to 300.
  const std::pair<int32_t, int> cases[] = {{3780, 96}, {2835, 72}, {0, 300}, {11811, 300}};
  for (const auto& [ppm, dpi] : cases) {
    BMPSpec s;
    s.PpmX = ppm, s.PpmY = ppm, s.Data = {0, 0, 0, 0};
    auto d = DecodeBMP(BuildBMP(s));
    EXPECT_EQ(d->Params.DpiX(), dpi) << ppm;
    EXPECT_EQ(d->Params.DpiY(), dpi) << ppm;
  }
}

TEST(BMPRead, PaletteIndexesPastTheMapAreBlack) {
  BMPSpec s;
  s.Width = 2, s.Height = 1, s.Bits = 8, s.Palette = kPalette4;
  // Index 9 lies past the four entries, so that pixel must read as black in both decoding paths.
  s.Data = {1, 9, 0, 0};
  for (bool native : {false, true}) {
    auto d = DecodeBMP(BuildBMP(s), false, native);
    EXPECT_EQ(d->Bitmap.PixelAsRGB(0, 0), kPalette4[1]);
    EXPECT_EQ(d->Bitmap.PixelAsRGB(1, 0), RGB(0, 0, 0));
  }
}

TEST(BMPRead, RowsTheDataNeverReachesAreBlack) {
  // Three rows of 8 bits stated, one and a half stored: the bottom row, then half a row.
  BMPSpec s;
  s.Width = 4, s.Height = 3, s.Bits = 8, s.Palette = {RGB(200, 200, 200), RGB(9, 9, 9)};
  // Width 4 rows need no padding. Rows are bottom-up, so the first four bytes fill y = 2, the next
  // two fill x = 0 and 1 of y = 1, and nothing reaches y = 0.
  s.Data = {1, 1, 1, 1, 0, 0};
  auto d = DecodeBMP(BuildBMP(s));
  ASSERT_FALSE(d->Aborted) << "a short file loads what it holds";
  for (int x = 0; x < 4; ++x) EXPECT_EQ(d->Bitmap.PixelAsRGB(x, 2), RGB(9, 9, 9));
  EXPECT_EQ(d->Bitmap.PixelAsRGB(0, 1), RGB(200, 200, 200));
  EXPECT_EQ(d->Bitmap.PixelAsRGB(1, 1), RGB(200, 200, 200));
  EXPECT_EQ(d->Bitmap.PixelAsRGB(2, 1), RGB(0, 0, 0));
  for (int x = 0; x < 4; ++x) EXPECT_EQ(d->Bitmap.PixelAsRGB(x, 0), RGB(0, 0, 0));
}

// A palette picture written at 4 bits whose indexes do not fit a nibble goes through the
// quantizer: the bytes are those of its 24-bit copy, uncompressed and RLE.
TEST(BMPWrite, APalettePictureOfManyIndexesWritesAsItsColourCopy) {
  // Indexes (x / 3 * 7 + y) % 40 run up to 39, well past the 16 a nibble can index.
  px::TPxBitmap pal(37, 9, px::px8p);
  for (int i = 0; i < 256; ++i) pal.SetPalette(i, px::TRGB{uint8_t(i * 5), uint8_t(255 - i), uint8_t(i * 11)});
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 37; ++x) pal.Scanline(y)[x] = static_cast<uint8_t>((x / 3 * 7 + y) % 40);
  px::TPxBitmap rgb(37, 9, px::px24RGB);
  // The 24-bit copy has the same colours per pixel, so quantizing either must give the same file.
  rgb.CopyAndConvertFormat(pal);
  for (auto compression : {px::ioBMP_UNCOMPRESSED, px::ioBMP_RLE}) {
    // Fresh params for each write, so nothing the writer leaves in params after one call can
    // change the other.
    auto write = [&](px::TPxBitmap& b) {
      px::TIOParamsVals p;
      p.BitsPerSample = 4, p.SamplesPerPixel = 1, p.BMP_Compression = compression;
      px::TPxMemoryStream out;
      bool aborted = false;
      px::TProgressRec progress;
      progress.Aborting = &aborted;
      px::EncodeBMPStream(out, b, p, false, progress);
      EXPECT_FALSE(aborted);
      return std::vector<uint8_t>(out.Memory(), out.Memory() + out.Size());
    };
    // The two files must be byte for byte identical.
    EXPECT_EQ(write(pal), write(rgb)) << compression;
  }
}

// ---- RLE ----

struct RLECase {
  const char* Name;
  int Width, Height;
  uint32_t Compression;
  // The RLE stream as stored after the headers; rows are bottom-up, so decoding starts at the
  // bottom row.
  std::vector<uint8_t> Codes;
  // The top row comes first here while the codes begin at the bottom, so the bottom row is the
  // last inner vector.
  std::vector<std::vector<int>> Want;  // palette indexes top row first; -1 black (never reached)
};

TEST(BMPRead, RLECodes) {
  // Trace of the first case: 2, 3 is a run of two index 3; 0, 3 is a literal of the next three
  // bytes 1, 2, 1, padded to an even count by a 0; 0, 1 ends the bitmap. The delta case: one pixel
  // 1 at the bottom left, then 0, 2, 3, 1 moves 3 right and one row up, so the run of one 2 lands
  // at x = 4 of the top row.
  const RLECase cases[] = {
      {"RLE8 run and literal", 5, 1, 1, {2, 3, 0, 3, 1, 2, 1, 0, 0, 1}, {{3, 3, 1, 2, 1}}},
      {"RLE8 delta moves right and one row on",
       5,
       2,
       1,
       {1, 1, 0, 2, 3, 1, 1, 2, 0, 1},
       {{-1, -1, -1, -1, 2}, {1, -1, -1, -1, -1}}},
      {"RLE8 end of line goes to the next stored row", 2, 2, 1, {1, 1, 0, 0, 2, 2, 0, 1}, {{2, 2}, {1, -1}}},
      {"RLE8 a run past the width is cut at the width", 3, 1, 1, {2, 1, 4, 2, 0, 1}, {{1, 1, 2}}},
      // Encoders that code the row padding must not overwrite the last pixel.
      {"RLE8 pixels past the width are dropped", 3, 1, 1, {3, 1, 1, 2, 0, 1}, {{1, 1, 1}}},
      {"RLE4 literal past the width is dropped", 3, 1, 2, {0, 4, 0x12, 0x32, 0, 1}, {{1, 2, 3}}},
      {"RLE8 delta past the width keeps counting", 3, 1, 1, {1, 1, 0, 2, 5, 0, 1, 2, 0, 1}, {{1, -1, -1}}},
      {"RLE8 delta past the last row stops", 2, 2, 1, {1, 1, 0, 2, 0, 5, 1, 2}, {{-1, -1}, {1, -1}}},
      {"RLE4 run alternates high and low nibbles", 5, 1, 2, {5, 0x12, 0, 1}, {{1, 2, 1, 2, 1}}},
      {"RLE4 literal of three nibbles", 4, 1, 2, {0, 3, 0x12, 0x30, 1, 0x20, 0, 1}, {{1, 2, 3, 2}}},
      {"RLE4 literal of five nibbles is padded to an even byte count",
       6,
       1,
       2,
       {0, 5, 0x12, 0x31, 0x20, 0, 1, 0x30, 0, 1},
       {{1, 2, 3, 1, 2, 3}}},
      {"RLE8 literal cut by the end of the data", 4, 1, 1, {0, 4, 1, 2}, {{1, 2, -1, -1}}},
  };
  for (const RLECase& c : cases) {
    SCOPED_TRACE(c.Name);
    BMPSpec s;
    // Compression 1 is RLE8 and needs 8 bits per pixel; 2 is RLE4 and needs 4.
    s.Width = c.Width, s.Height = c.Height, s.Bits = c.Compression == 1 ? 8 : 4, s.Compression = c.Compression;
    s.Palette = kPalette4;
    s.Data = c.Codes;
    for (bool native : {false, true}) {
      auto d = DecodeBMP(BuildBMP(s), false, native);
      ASSERT_FALSE(d->Aborted) << d->Reason;
      for (int y = 0; y < c.Height; ++y)
        for (int x = 0; x < c.Width; ++x) {
          const int want = c.Want[y][x];
          // Indexes come from kPalette4; -1 marks a pixel no code wrote, which must read as black.
          EXPECT_EQ(d->Bitmap.PixelAsRGB(x, y), want < 0 ? RGB(0, 0, 0) : kPalette4[want]) << x << "," << y;
        }
    }
  }
}

TEST(BMPWrite, RLE8RowCodes) {
  struct Case {
    std::vector<uint8_t> Row, Want;
  } cases[] = {
      {{5, 5, 5, 1, 2, 3}, {3, 5, 0, 3, 1, 2, 3, 0, 0, 0}},
      {{1, 2, 3, 3}, {1, 1, 1, 2, 2, 3, 0, 0}},
      {{7}, {1, 7, 0, 0}},  // a single last pixel is a literal, never a run
      {{4, 4, 9}, {2, 4, 1, 9, 0, 0}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> out;
    px::EncodeBMPRLE8Row(c.Row, out);
    EXPECT_EQ(out, c.Want);
  }
  // 300 equal pixels: runs of 255 and 45.
  std::vector<uint8_t> same(300, 6), out;
  px::EncodeBMPRLE8Row(same, out);
  EXPECT_EQ(out, (std::vector<uint8_t>{255, 6, 45, 6, 0, 0}));
  // 300 different ones: once the literal holds 256 pixels it goes out as 255 (padded to
  // an even count) and 1; the last 44 follow.
  std::vector<uint8_t> varied(300);
  // Even positions are 0 and odd positions are i modulo 256, which is never 0, so no two
  // neighbours are equal and the whole row must be literal.
  for (int i = 0; i < 300; ++i) varied[i] = static_cast<uint8_t>(i % 2 ? i : 0);
  out.clear();
  px::EncodeBMPRLE8Row(varied, out);
  ASSERT_EQ(out.size(), 2 + 256u + 2 + 2 + 44 + 2);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 255);
  EXPECT_EQ(out[2 + 255], 0) << "pad";
  EXPECT_EQ(out[258], 1);
  EXPECT_EQ(out[259], 255);
  EXPECT_EQ(out[260], 0);
  EXPECT_EQ(out[261], 44);
}

TEST(BMPWrite, RLE4RowCodes) {
  struct Case {
    std::vector<uint8_t> Row, Want;
  } cases[] = {
      {{5, 5, 5, 1, 2, 3}, {3, 0x55, 0, 3, 0x12, 0x30, 0, 0}},
      {{1}, {1, 0x10, 0, 0}},
      {{1, 2}, {2, 0x12, 0, 0}},
      {{1, 2, 3, 4, 5}, {0, 5, 0x12, 0x34, 0x50, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> out;
    px::EncodeBMPRLE4Row(c.Row, out);
    EXPECT_EQ(out, c.Want);
  }
}

// ---- writing ----

TEST(BMPWrite, DefaultsGive24BitsWithTheStatedHeaderFields) {
  // Defaults: three 24-bit pixels take 9 bytes per row, padded to 12.
  px::TPxBitmap b(3, 2, px::px24RGB);
  b.Fill(0);
  px::TIOParamsVals params;
  const auto bytes = Encode(b, params);
  EXPECT_EQ(U16At(bytes, 0), 0x4D42);
  // 54 is the 14-byte file header plus the 40-byte info header, with no palette between them and
  // the rows.
  EXPECT_EQ(U32At(bytes, 10), 54u) << "rows right after the header";
  EXPECT_EQ(U32At(bytes, 14), 40u);
  EXPECT_EQ(U16At(bytes, 28), 24);
  EXPECT_EQ(U32At(bytes, 34), 2u * 12u) << "image size";
  EXPECT_EQ(U32At(bytes, 38), 11811u) << "300 dpi in pixels per metre";
  EXPECT_EQ(U32At(bytes, 46), 0u) << "colours used";
  // 16777216 is 2 to the 24th, the colour count of 24 bits.
  EXPECT_EQ(U32At(bytes, 50), 16777216u) << "colours important";
  // The headers plus two padded rows of 12 bytes.
  EXPECT_EQ(bytes.size(), 54u + 24u);
}

// SetAlpha gives the picture an alpha channel, which makes the writer choose 32 bits whether or
// not alpha is saved.
TEST(BMPWrite, AlphaChannelMakes32BitsWith255UnlessStored) {
  px::TPxBitmap b(1, 1, px::px24RGB);
  b.SetPixel24RGB(0, 0, RGB(1, 2, 3));
  b.SetAlpha(0, 0, 9);
  px::TIOParamsVals params;
  for (bool save : {false, true}) {
    const auto bytes = Encode(b, params, save);
    EXPECT_EQ(U16At(bytes, 28), 32);
    EXPECT_EQ(U32At(bytes, 50), 1u);
    // The fourth byte of the first pixel holds the alpha only when asked to save it, and 255
    // otherwise.
    EXPECT_EQ(bytes[54 + 3], save ? 9 : 255);
  }
}

TEST(BMPWrite, TwoColourPictureAtOneBitKeepsBothColoursDarkerFirst) {
  px::TPxBitmap b(3, 1, px::px24RGB);
  b.SetPixel24RGB(0, 0, RGB(250, 250, 0));  // lighter
  b.SetPixel24RGB(1, 0, RGB(0, 0, 200));    // darker
  b.SetPixel24RGB(2, 0, RGB(250, 250, 0));
  px::TIOParamsVals params;
  params.BitsPerSample = 1;
  const auto bytes = Encode(b, params);
  EXPECT_EQ(U16At(bytes, 28), 1);
  // The palette follows the 54 header bytes directly; each entry is 4 bytes, blue byte first.
  const size_t palette = 54;
  EXPECT_EQ(bytes[palette + 0], 200) << "entry 0 is the darker colour (blue byte first)";
  EXPECT_EQ(bytes[palette + 4 + 2], 250) << "entry 1 is the lighter one";
  // The pixel bytes come after the two 4-byte entries.
  EXPECT_EQ(bytes[palette + 8], 0b10100000) << "bit 1 where the lighter colour is";
}

TEST(BMPWrite, MakeOneBitIfTwoColors) {
  TRGB c0, c1;
  {
    // Equal grey levels keep the order of first appearance.
    px::TPxBitmap b(2, 1, px::px24RGB);
    b.SetPixel24RGB(0, 0, RGB(100, 0, 0));
    b.SetPixel24RGB(1, 0, RGB(0, 30, 0));  // (71 x 30) div 100 = (21 x 100) div 100
    auto one = px::MakeOneBitIfTwoColors(b, c0, c1);
    EXPECT_EQ(c0, RGB(100, 0, 0));
    EXPECT_FALSE(one->Pixel1g(0, 0));
    EXPECT_TRUE(one->Pixel1g(1, 0));
  }
  {
    // Three colours: the plain 1-bit conversion with black and white.
    px::TPxBitmap b(3, 1, px::px24RGB);
    b.SetPixel24RGB(0, 0, RGB(0, 0, 0));
    b.SetPixel24RGB(1, 0, RGB(255, 255, 255));
    b.SetPixel24RGB(2, 0, RGB(250, 250, 250));
    auto one = px::MakeOneBitIfTwoColors(b, c0, c1);
    EXPECT_EQ(one->PixelFormat(), px::px1g);
    EXPECT_EQ(c0, RGB(0, 0, 0));
    EXPECT_EQ(c1, RGB(255, 255, 255));
    EXPECT_FALSE(one->Pixel1g(0, 0));
    EXPECT_TRUE(one->Pixel1g(2, 0));
  }
}

// A stream that takes only so many bytes.
class TShortStream : public px::TPxMemoryStream {
 public:
  // fLimit is the total number of bytes the stream will take, counted from position 0.
  explicit TShortStream(int64_t limit) : fLimit(limit) {}
  int64_t Write(const void* buffer, int64_t count) override {
    // Clamped at zero, so once the position reaches the limit each write stores nothing and
    // returns 0 instead of a negative count.
    const int64_t room = std::max<int64_t>(0, fLimit - Position());
    return px::TPxMemoryStream::Write(buffer, std::min(count, room));
  }

 private:
  int64_t fLimit;
};

TEST(BMPWrite, ShortWriteSetsTheAbortFlagAndLeavesTheHeadersIncomplete) {
  px::TPxBitmap b;
  FillRandom(b, 40, 40, px::px24RGB, 3);
  // 10 cuts inside the file header, 60 just past the 54 header bytes, and 2000 inside the 4800
  // bytes of pixels; each short write must set the abort flag.
  for (int64_t limit : {10, 60, 2000}) {
    TShortStream out(limit);
    bool aborted = false;
    px::TProgressRec progress;
    progress.Aborting = &aborted;
    px::TIOParamsVals params;
    px::EncodeBMPStream(out, b, params, false, progress);
    EXPECT_TRUE(aborted) << limit;
  }
}

TEST(BMPWrite, ProgressGoesUpOncePerPercent) {
  px::TPxBitmap b;
  // 250 rows is more rows than there are percents, so each percent from 0 to 99 can be reached by
  // some row.
  FillRandom(b, 3, 250, px::px24RGB, 4);
  std::vector<int> seen;
  bool aborted = false;
  px::TProgressRec progress;
  progress.Aborting = &aborted;
  progress.fOnProgress = [&](px::TObject*, int per) { seen.push_back(per); };
  px::TPxMemoryStream out;
  px::TIOParamsVals params;
  px::EncodeBMPStream(out, b, params, false, progress);
  // One hundred calls, sorted, from 0 to 99.
  ASSERT_EQ(seen.size(), 100u);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(seen.front(), 0);
  EXPECT_EQ(seen.back(), 99);
}

// ---- malformed files ----

TEST(BMPRead, MalformedFilesAreRefusedWithAReason) {
  auto base = [] {
    BMPSpec s;
    // Two 24-bit pixels are 6 bytes per row, padded to 8, so two rows need 16 bytes.
    s.Width = 2, s.Height = 2, s.Bits = 24, s.Data = std::vector<uint8_t>(16, 0x40);
    return s;
  };
  struct Case {
    const char* Name;
    std::vector<uint8_t> Bytes;
    const char* Reason;  // a part of the reason
  };
  std::vector<Case> cases;
  {
    auto b = BuildBMP(base());
    b[0] = 'X';
    cases.push_back({"no signature", b, "signature"});
  }
  cases.push_back({"cut inside the header",
                   [&] {
                     auto b = BuildBMP(base());
                     // 30 bytes stop inside the 40-byte info header that begins after the 14-byte
                     // file header.
                     b.resize(30);
                     return b;
                   }(),
                   "header"});
  {
    BMPSpec s = base();
    s.OffBits = 100000;
    cases.push_back({"pixel offset past the end", BuildBMP(s), "offset"});
  }
  // Each pair is a bit count and a compression code that this reader refuses together.
  for (auto [bits, comp] : {std::pair{2, 0}, {24, 1}, {8, 2}, {1, 3}, {0, 5}, {32, 6}, {30000, 0}}) {
    BMPSpec s = base();
    s.Bits = bits, s.Compression = static_cast<uint32_t>(comp);
    cases.push_back({"bit count with a compression it cannot have", BuildBMP(s), "bits with compression"});
  }
  {
    BMPSpec s = base();
    s.Width = -2;
    cases.push_back({"negative width", BuildBMP(s), "size"});
  }
  {
    BMPSpec s = base();
    // INT32_MIN has no positive counterpart, so it cannot be a top-down height.
    s.Height = INT32_MIN;
    cases.push_back({"height without a positive value", BuildBMP(s), "size"});
  }
  {
    BMPSpec s = base();
    s.Width = 0;
    cases.push_back({"no pixels", BuildBMP(s), "size"});
  }
  {
    BMPSpec s = base();
    // 40000 by 40000 at 24 bits claims far more pixels than 16 bytes of data could hold.
    s.Width = 40000, s.Height = 40000;
    cases.push_back({"a huge picture in a small file", BuildBMP(s), "claims"});
  }
  {
    BMPSpec s = base();
    // RLE data can expand, but two bytes still cannot stand for 30000 by 30000 pixels.
    s.Bits = 8, s.Compression = 1, s.Width = 30000, s.Height = 30000, s.Data = {0, 1};
    cases.push_back({"a huge RLE picture from two bytes", BuildBMP(s), "claims"});
  }
  {
    BMPSpec s = base();
    s.Data.clear();
    cases.push_back({"no pixel data", BuildBMP(s), "no pixel data"});
  }
  {
    BMPSpec s = base();
    s.HeaderSize = 8;
    cases.push_back({"header too small", BuildBMP(s), "header size"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    auto d = DecodeBMP(c.Bytes);
    EXPECT_TRUE(d->Aborted);
    EXPECT_NE(d->Reason.find(c.Reason), std::string::npos) << d->Reason;
    // The bitmap must stay empty, so the size check comes before any allocation.
    EXPECT_TRUE(d->Bitmap.IsEmpty()) << "refused before allocating";
  }
}

// Bytes with no signature must be refused before the decoder touches the bitmap or the params it
// was given.
TEST(BMPRead, NoSignatureLeavesThePictureAndParametersAlone) {
  auto d = std::make_unique<Decoded>();
  d->Bitmap.Allocate(3, 3, px::px24RGB);
  d->Params.ColorMap = {RGB(1, 2, 3)};
  d->Params.Width = 77;
  // 60 bytes of 'Q', enough for the headers but without the 'BM' signature.
  const std::vector<uint8_t> bytes(60, 'Q');
  px::TPxMemoryStream in{std::span<const uint8_t>(bytes)};
  px::TProgressRec progress;
  progress.Aborting = &d->Aborted;
  px::DecodeBMPStream(in, d->Bitmap, 0, true, d->Mask, false, false, progress, d->Params);
  EXPECT_TRUE(d->Aborted);
  EXPECT_EQ(d->Bitmap.Width(), 3);
  EXPECT_EQ(d->Params.Width, 77);
  EXPECT_EQ(d->Params.ColorMapCount(), 1);
}

TEST(BMPRead, PreviewFillsOnlyTheParameters) {
  BMPSpec s;
  s.Width = 5, s.Height = 3, s.Bits = 8, s.Palette = kPalette4, s.PpmX = 3780;
  // A 5-pixel row at 8 bits pads to 8 bytes, so three rows take 24.
  s.Data = std::vector<uint8_t>(24, 1);
  auto d = DecodeBMP(BuildBMP(s), false, false, /*preview=*/true);
  EXPECT_FALSE(d->Aborted);
  // A preview reads only the headers and palette, leaving the bitmap unallocated.
  EXPECT_TRUE(d->Bitmap.IsEmpty());
  EXPECT_EQ(d->Params.Width, 5);
  EXPECT_EQ(d->Params.Height, 3);
  EXPECT_EQ(d->Params.BitsPerSample, 8);
  EXPECT_EQ(d->Params.SamplesPerPixel, 1);
  EXPECT_EQ(d->Params.DpiX(), 96);
  EXPECT_EQ(d->Params.ColorMapCount(), 4);
  EXPECT_EQ(d->Params.ImageCount(), 1);
}

TEST(BMPRead, HeadersNameTheirVersion) {
  // Header sizes 12, 40 and 64 name their own versions; 108 and 124 both read as ioBMP_BM.
  const std::pair<uint32_t, px::TIOBMPVersion> cases[] = {
      {12, px::ioBMP_BMOS2V1}, {40, px::ioBMP_BM3}, {64, px::ioBMP_BMOS2V2}, {108, px::ioBMP_BM}, {124, px::ioBMP_BM}};
  for (const auto& [size, version] : cases) {
    BMPSpec s;
    s.HeaderSize = size, s.Data = {0, 0, 0, 0};
    auto d = DecodeBMP(BuildBMP(s));
    EXPECT_FALSE(d->Aborted) << size;
    EXPECT_EQ(d->Params.BMP_Version, version) << size;
  }
}

}  // namespace
