// TGA writing: the header and packets by depth, the ID field, the extension area and
// footer, and round trips of every depth the writer stores.
#include <gtest/gtest.h>

#include <ctime>

#include "imaging/io/codecs/tga_format.h"
#include "pcx_tga_test_util.h"

namespace px::test {
namespace {

// Little-endian 16-bit read, the byte order TGA uses; LongAt joins two such words, low word first.
uint16_t WordAt(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | (b[at + 1] << 8)); }
uint32_t LongAt(const std::vector<uint8_t>& b, size_t at) { return WordAt(b, at) | uint32_t(WordAt(b, at + 2)) << 16; }

// The encoder gets run.params by reference, so what it changes (TGA_Compressed, ColorMapCount) is
// visible to the test afterwards.
std::vector<uint8_t> Write(TPxBitmap& bitmap, TCodecRun& run, const TPxMask* mask = nullptr) {
  TPxMemoryStream stream;
  EncodeTGAStream(stream, bitmap, run.params, mask, run.progress);
  const auto bytes = stream.Bytes();
  return {bytes.begin(), bytes.end()};
}

struct TReadBack {
  TPxBitmap bitmap;
  TCodecRun run;
  std::unique_ptr<TPxMask> mask;
  explicit TReadBack(const std::vector<uint8_t>& file) {
    TPxMemoryStream stream(std::span<const uint8_t>(file.data(), file.size()));
    // Decodes with alpha kept and not as a preview, so the full picture and any mask come back.
    DecodeTGAStream(stream, bitmap, run.params, false, mask, false, run.progress);
  }
};

// The packets of a one-row picture written at 24 bits with the defaults.
std::vector<uint8_t> Packets(const std::vector<TRGB>& row) {
  TPxBitmap b;
  EXPECT_TRUE(b.Allocate(static_cast<int>(row.size()), 1, px24RGB));
  for (size_t x = 0; x < row.size(); ++x) b.SetPixel24RGB(int(x), 0, row[x]);
  TCodecRun run;
  const auto file = Write(b, run);
  // Drops the 26-byte footer and the 495-byte extension area from the end. Packets start at 19: an
  // 18-byte header plus the one ID byte an empty descriptor writes.
  const size_t end = file.size() - 26 - 495;
  return {file.begin() + 19, file.begin() + static_cast<long>(end)};
}

TEST(TgaWrite, DefaultsWriteRunLengthRowsAndTheVersion2Trailer) {
  TPxBitmap b;
  FillRandom(b, 5, 4, px24RGB, 3, 2);
  TCodecRun run;
  const auto file = Write(b, run);
  ASSERT_FALSE(run.aborting);
  EXPECT_EQ(file[0], 1);  // the ID: just its zero byte
  EXPECT_EQ(file[18], 0);
  EXPECT_EQ(file[1], 0);
  // Image type 10 is run-length truecolour.
  EXPECT_EQ(file[2], 10);
  EXPECT_EQ(WordAt(file, 12), 5);
  EXPECT_EQ(WordAt(file, 14), 4);
  EXPECT_EQ(file[16], 24);
  // Bit 5 of the descriptor puts the first stored row at the top.
  EXPECT_EQ(file[17], 0x20);
  const size_t footer = file.size() - 26;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&file[footer + 8])), "TRUEVISION-XFILE.");
  // The signature is stored with its terminating zero, the last byte of the file.
  EXPECT_EQ(file.back(), 0);
  const uint32_t ext = LongAt(file, footer);
  // The extension area is written directly before the footer that points at it.
  ASSERT_EQ(ext + 495, footer);
  EXPECT_EQ(WordAt(file, ext), 495);
  // Aspect and gamma are stored as numerator/denominator word pairs: 10000/10000 is 1 and
  // 22000/10000 is 2.2.
  EXPECT_EQ(WordAt(file, ext + 474), 10000);  // aspect 1
  EXPECT_EQ(WordAt(file, ext + 476), 10000);
  EXPECT_EQ(WordAt(file, ext + 478), 22000);  // gamma 2.2
  EXPECT_EQ(WordAt(file, ext + 480), 10000);
  TReadBack r(file);
  EXPECT_TRUE(SamePixels(b, r.bitmap));
  EXPECT_DOUBLE_EQ(r.run.params.TGA_Gamma, 2.2);
  EXPECT_EQ(r.run.params.TGA_Descriptor, "");
}

// Runs of 2 to 128 equal pixels; raw packets of differing ones, a last pixel joining
// the raw packet before it.
TEST(TgaWrite, RowPackets) {
  const TRGB a{1, 2, 3}, b{4, 5, 6}, c{7, 8, 9};
  // A run header is 0x80 | (count − 1), so 0xFF covers 128 pixels and 0x81 the remaining 2. Raw
  // headers hold count − 1 alone.
  EXPECT_EQ(Packets(std::vector<TRGB>(130, a)), (std::vector<uint8_t>{0xFF, 1, 2, 3, 0x81, 1, 2, 3}));
  EXPECT_EQ(Packets({a, b, c}), (std::vector<uint8_t>{2, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  // A lone differing pixel before a pair goes out as a raw packet of 1 (header 0), then a run of
  // 2.
  EXPECT_EQ(Packets({a, b, b}), (std::vector<uint8_t>{0, 1, 2, 3, 0x81, 4, 5, 6}));
  EXPECT_EQ(Packets({a, a, b}), (std::vector<uint8_t>{0x81, 1, 2, 3, 0, 4, 5, 6}));
  // One pixel makes a raw packet of one.
  EXPECT_EQ(Packets({a}), (std::vector<uint8_t>{0, 1, 2, 3}));
  // 129 differing pixels: a raw packet of 127, then the last two as one of 2.
  std::vector<TRGB> ramp;
  for (int i = 0; i < 129; ++i) ramp.push_back(TRGB{uint8_t(i), 0, 0});
  const auto packets = Packets(ramp);
  // Header 126 means 127 raw pixels; the next header sits after 127 × 3 bytes, and 1 means two
  // pixels.
  EXPECT_EQ(packets[0], 126);
  EXPECT_EQ(packets[1 + 127 * 3], 1);
  // Two headers plus 129 pixels of 3 bytes each.
  EXPECT_EQ(packets.size(), 2 + 129 * 3u);
}

// Any alpha channel, even an opaque one, makes a 32-bit uncompressed file.
TEST(TgaWrite, AlphaMakesThirtyTwoBits) {
  TPxBitmap b;
  FillRandom(b, 9, 5, px24RGB, 8);
  TPxMask mask;
  ASSERT_TRUE(mask.AllocateBits(9, 5, 8));
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 9; ++x) mask.SetPixel(x, y, (x * 29 + y * 7) % 256);
  TCodecRun run;
  const auto file = Write(b, run, &mask);
  // The writer clears TGA_Compressed in the caller's params when it stores alpha.
  EXPECT_FALSE(run.params.TGA_Compressed);
  EXPECT_EQ(file[2], 2);
  EXPECT_EQ(file[16], 32);
  // 0x28 is the top-origin bit plus 8 in the low four bits, the alpha bits per pixel.
  EXPECT_EQ(file[17], 0x28);
  TReadBack r(file);
  EXPECT_TRUE(SamePixels(b, r.bitmap));
  ASSERT_NE(r.mask, nullptr);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 9; ++x) EXPECT_EQ(r.mask->Pixel(x, y), mask.Pixel(x, y));

  TPxMask opaque;
  opaque.AllocateBits(9, 5, 8);
  opaque.Fill(255);
  TCodecRun again;
  // The depth stays 32 even when every mask value is 255.
  EXPECT_EQ(Write(b, again, &opaque)[16], 32);
}

// An 8-bit grey file comes back as grey and goes out again as grey (type 3, 11 coded),
// its pixels the grey levels.
TEST(TgaWrite, GreyEightBits) {
  TPxBitmap b;
  ASSERT_TRUE(b.Allocate(4, 1, px24RGB));
  for (int x = 0; x < 4; ++x) b.SetPixel24RGB(x, 0, TRGB{uint8_t(x * 50), uint8_t(x * 50), uint8_t(x * 50)});
  for (bool compressed : {false, true}) {
    TCodecRun run;
    run.params.BitsPerSample = 8, run.params.SamplesPerPixel = 1;
    run.params.TGA_GrayLevel = true, run.params.TGA_Compressed = compressed;
    const auto file = Write(b, run);
    EXPECT_EQ(file[1], 0);
    // Grey is type 3 plain and type 11 run-length.
    EXPECT_EQ(file[2], compressed ? 11 : 3);
    EXPECT_EQ(file[16], 8);
    if (!compressed) {
      // With a one-byte ID the pixel bytes start at 19, and each is the grey level itself.
      EXPECT_EQ((std::vector<uint8_t>(file.begin() + 19, file.begin() + 23)), (std::vector<uint8_t>{0, 50, 100, 150}));
    }
    TReadBack r(file);
    EXPECT_TRUE(r.run.params.TGA_GrayLevel);
    EXPECT_TRUE(SamePixels(b, r.bitmap));
  }
}

// Every depth the writer stores, coded and plain, at widths that end a packed row in
// every possible place.
TEST(TgaWrite, RoundTripsEveryDepth) {
  struct TDepth {
    const char* name;
    int bits, samples;
    bool grey, alpha;
    TPxPixelFormat format;
    // A limit of 0 leaves the fill's colour count unrestricted.
    int colors;  // pictures of at most this many colours come back exactly
  };
  const TDepth depths[] = {
      {"1 bit", 1, 1, false, false, px1g, 0},         {"1 bit of two colours", 1, 1, false, false, px24RGB, 2},
      {"4 bits", 4, 1, false, false, px24RGB, 16},    {"8 bits mapped", 8, 1, false, false, px24RGB, 256},
      {"8 bits from 1", 8, 1, false, false, px1g, 0}, {"8 bits grey", 8, 1, true, false, px24RGB, 0},
      {"24 bits", 8, 3, false, false, px24RGB, 0},    {"24 bits from 1", 8, 3, false, false, px1g, 0},
      {"32 bits", 8, 3, false, true, px24RGB, 0}};
  for (const TDepth& d : depths)
    for (bool compressed : {true, false})
      for (int width : {1, 2, 3, 4, 5, 6, 7, 8, 9, 513}) {
        SCOPED_TRACE(testing::Message() << d.name << " rle " << compressed << " w " << width);
        TPxBitmap b;
        FillRandom(b, width, 3, d.format, uint32_t(width * 13 + d.bits), d.colors);
        // Copying green into all three channels makes the picture grey.
        if (d.grey)
          for (int y = 0; y < 3; ++y)
            for (int x = 0; x < width; ++x) {
              const uint8_t v = b.Pixel24RGB(x, y).g;
              b.SetPixel24RGB(x, y, TRGB{v, v, v});
            }
        std::unique_ptr<TPxMask> mask;
        if (d.alpha) {
          mask = std::make_unique<TPxMask>();
          mask->AllocateBits(width, 3, 8);
          for (int y = 0; y < 3; ++y)
            for (int x = 0; x < width; ++x) mask->SetPixel(x, y, (x + 1) * (y + 3) % 256);
        }
        TCodecRun run;
        run.params.BitsPerSample = d.bits, run.params.SamplesPerPixel = d.samples;
        run.params.TGA_GrayLevel = d.grey, run.params.TGA_Compressed = compressed;
        const auto file = Write(b, run, mask.get());
        ASSERT_FALSE(run.aborting);
        TReadBack r(file);
        ASSERT_FALSE(r.run.aborting);
        // Only whether pixels match the first pixel is compared, not which colour became black.
        if (d.colors == 2) {
          // Two colours become black (the darker) and white.
          ASSERT_EQ(r.bitmap.PixelFormat(), px1g);
          const TRGB c0 = b.Pixel24RGB(0, 0);
          for (int x = 0; x < width; ++x)
            EXPECT_EQ(r.bitmap.Pixel1g(x, 0) == r.bitmap.Pixel1g(0, 0), b.Pixel24RGB(x, 0) == c0);
          continue;
        }
        // A 1-bit picture written at 1 bit comes back 1-bit; every other case comes back 24-bit
        // and is compared as RGB.
        if (d.format == px1g && d.bits == 1) {
          EXPECT_TRUE(SamePixels(b, r.bitmap));
        } else {
          EXPECT_TRUE(r.bitmap.PixelFormat() == px24RGB);
          for (int y = 0; y < 3; ++y)
            for (int x = 0; x < width; ++x) ASSERT_EQ(r.bitmap.PixelAsRGB(x, y), b.PixelAsRGB(x, y)) << x << "," << y;
        }
        if (d.alpha) {
          // Only the last row of the mask is compared.
          for (int x = 0; x < width; ++x) EXPECT_EQ(r.mask->Pixel(x, 2), mask->Pixel(x, 2));
        }
      }
}

TEST(TgaWrite, PaletteDepthsReplaceTheColorMap) {
  TPxBitmap b;
  FillRandom(b, 6, 2, px24RGB, 11, 5);
  TCodecRun run;
  run.params.BitsPerSample = 4, run.params.SamplesPerPixel = 1;
  const auto file = Write(b, run);
  // Four bits give a 16-entry palette, and the writer leaves compression off (type 1 is plain
  // colour-mapped).
  EXPECT_EQ(run.params.ColorMapCount(), 16);
  EXPECT_FALSE(run.params.TGA_Compressed);
  EXPECT_EQ(file[1], 1);
  EXPECT_EQ(file[2], 1);
  EXPECT_EQ(WordAt(file, 5), 16);
  // Colour map entries are 24 bits.
  EXPECT_EQ(file[7], 24);
  EXPECT_EQ(file[16], 4);
}

TEST(TgaWrite, ExtensionFieldsComeBack) {
  TPxBitmap b;
  FillRandom(b, 2, 2, px24RGB, 1);
  TCodecRun run;
  TIOParamsVals& p = run.params;
  p.TGA_Descriptor = "descr";
  p.TGA_Author = "An author whose name is longer than forty characters";
  p.TGA_ImageName = "Job";
  std::tm t{};
  // tm_mon is zero-based, so 6 is July; tm_isdst of -1 lets mktime work out daylight saving.
  t.tm_year = 2001 - 1900, t.tm_mon = 6, t.tm_mday = 4, t.tm_hour = 5, t.tm_min = 6, t.tm_sec = 7, t.tm_isdst = -1;
  p.TGA_Date = std::mktime(&t);
  p.TGA_Background = TRGB{30, 20, 10};
  p.TGA_AspectRatio = 0.5;
  p.TGA_Gamma = 7.5;  // beyond 6.5536: kept with a smaller denominator
  p.TGA_XPos = 12, p.TGA_YPos = 34;
  const auto file = Write(b, run);
  TReadBack r(file);
  const TIOParamsVals& q = r.run.params;
  EXPECT_EQ(q.TGA_Descriptor, "descr");
  // The author field holds 40 characters; longer names are cut.
  EXPECT_EQ(q.TGA_Author, p.TGA_Author.substr(0, 40));
  EXPECT_EQ(q.TGA_ImageName, "Job");
  EXPECT_EQ(q.TGA_Date, p.TGA_Date);
  EXPECT_EQ(q.TGA_Background, p.TGA_Background);
  EXPECT_DOUBLE_EQ(q.TGA_AspectRatio, 0.5);
  // The smaller denominator loses precision, hence the tolerance.
  EXPECT_NEAR(q.TGA_Gamma, 7.5, 1e-3);
  EXPECT_EQ(q.TGA_XPos, 12);
  EXPECT_EQ(q.TGA_YPos, 34);

  TCodecRun longId;
  longId.params.TGA_Descriptor = std::string(300, 'd');
  // The one-byte ID length allows 255 bytes: 254 characters plus the zero byte written after them.
  EXPECT_EQ(TReadBack(Write(b, longId)).run.params.TGA_Descriptor, std::string(254, 'd'));
}

// Pictures of other formats are stored from a 24-bit copy.
TEST(TgaWrite, OtherFormatsGoThroughTwentyFourBits) {
  // An 8-bit grey bitmap is written as 24-bit colour and comes back with equal channels.
  TPxBitmap b(3, 1, px8g);
  b.SetPixel8(0, 0, 10), b.SetPixel8(1, 0, 128), b.SetPixel8(2, 0, 250);
  TCodecRun run;
  const auto file = Write(b, run);
  EXPECT_FALSE(run.aborting);
  EXPECT_EQ(file[16], 24);
  TReadBack r(file);
  EXPECT_EQ(r.bitmap.PixelAsRGB(1, 0), (TRGB{128, 128, 128}));
}

TEST(TgaWrite, ShortWritesAbort) {
  TPxBitmap b;
  FillRandom(b, 20, 20, px24RGB, 6);
  std::vector<uint8_t> room(300);
  // A fixed 300-byte buffer, far less than 20 × 20 × 3 pixel bytes, so a write runs out of room.
  TPxMemoryStream stream{std::span<uint8_t>(room)};
  TCodecRun run;
  EncodeTGAStream(stream, b, run.params, nullptr, run.progress);
  EXPECT_TRUE(run.aborting);
  EXPECT_EQ(run.reports.back(), 100);  // all rows were still gone through
}

}  // namespace
}  // namespace px::test
