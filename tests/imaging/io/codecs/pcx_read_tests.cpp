// PCX reading: plane layouts, runs carried over plane lines and rows, the final palette,
// the resolution rule, and refusals of bad or short data.
#include <gtest/gtest.h>

#include "imaging/io/codecs/pcx_format.h"
#include "pcx_tga_test_util.h"

namespace px::test {
namespace {

// A PCX file: the 128-byte header (fields at their documented offsets), the data and,
// when given, the byte 12 and a 256-colour palette.
struct TPcxFile {
  // bits counts per plane pixel, bytesPerLine per plane line, and encoding 1 is run-length while 0
  // stores bytes raw; the window is inclusive, so xmin 0 and xmax 2 give 3 pixels.
  int bits = 8, planes = 1, bytesPerLine = 0, encoding = 1;
  int xmin = 0, ymin = 0, xmax = 0, ymax = 0;
  int hDpi = 72, vDpi = 72;
  std::vector<TRGB> headerPalette;  // up to 16 entries
  std::vector<uint8_t> data;
  std::vector<TRGB> finalPalette;  // 256 entries or none
  uint8_t manufacturer = 10;

  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> b(128, 0);
    auto word = [&b](int at, int v) { b[at] = uint8_t(v), b[at + 1] = uint8_t(v >> 8); };
    b[0] = manufacturer, b[1] = 5, b[2] = uint8_t(encoding), b[3] = uint8_t(bits);
    word(4, xmin), word(6, ymin), word(8, xmax), word(10, ymax), word(12, hDpi), word(14, vDpi);
    for (size_t i = 0; i < headerPalette.size(); ++i)
      b[16 + 3 * i] = headerPalette[i].r, b[17 + 3 * i] = headerPalette[i].g, b[18 + 3 * i] = headerPalette[i].b;
    b[65] = uint8_t(planes);
    word(66, bytesPerLine);
    word(68, 1);
    b.insert(b.end(), data.begin(), data.end());
    // The final palette follows the data, introduced by the byte 12, three bytes per entry.
    if (!finalPalette.empty()) {
      b.push_back(12);
      for (const TRGB& c : finalPalette) b.insert(b.end(), {c.r, c.g, c.b});
    }
    return b;
  }
};

struct TRead {
  TPxBitmap bitmap;
  TCodecRun run;
  std::string reason;

  // prefix bytes of 0xEE go before the file and the stream starts after them, so the reader must
  // work from its current position, not offset 0; FailReason receives the text of any refusal.
  explicit TRead(const std::vector<uint8_t>& file, bool preview = false, size_t prefix = 0) {
    std::vector<uint8_t> bytes(prefix, 0xEE);
    bytes.insert(bytes.end(), file.begin(), file.end());
    TPxMemoryStream stream(std::span<const uint8_t>(bytes.data(), bytes.size()));
    stream.SetPosition(static_cast<int64_t>(prefix));
    run.progress.FailReason = &reason;
    DecodePCXStream(stream, bitmap, run.params, preview, run.progress, stream.Size());
  }
};

std::vector<TRGB> Ramp256() {
  std::vector<TRGB> p(256);
  // Every index maps to a different colour, so a pixel's colour shows exactly which index was
  // read.
  for (int i = 0; i < 256; ++i) p[i] = TRGB{uint8_t(255 - i), uint8_t(i / 2), uint8_t(i)};
  return p;
}

TEST(PcxRead, EightBitsTakeTheFinalPalette) {
  TPcxFile f;
  f.xmax = 2, f.ymax = 1, f.bytesPerLine = 4;
  // A byte with both top bits set is a run: its low 6 bits count and the next byte repeats, so
  // 0xC1 0xC8 is one 200 and 0xC2 0x02 is 2 2. Each line has 4 bytes for 3 pixels, so 5 and the
  // second 2 are padding.
  f.data = {0, 7, 0xC1, 0xC8, 5, 0xC1, 0xFF, 0x01, 0xC2, 0x02};  // lines 0 7 200 5, 255 1 2 2
  f.finalPalette = Ramp256();
  // The palette is found at the end also when the picture does not start the stream.
  for (size_t prefix : {0, 12}) {
    SCOPED_TRACE(prefix);
    TRead r(f.Bytes(), false, prefix);
    ASSERT_FALSE(r.run.aborting) << r.reason;
    ASSERT_EQ(r.bitmap.PixelFormat(), px24RGB);
    const int expected[2][3] = {{0, 7, 200}, {255, 1, 2}};
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) EXPECT_EQ(r.bitmap.PixelAsRGB(x, y), Ramp256()[expected[y][x]]);
    EXPECT_EQ(r.run.params.BitsPerSample, 8);
    EXPECT_EQ(r.run.params.SamplesPerPixel, 1);
    ASSERT_EQ(r.run.params.ColorMapCount(), 256);
    EXPECT_EQ(r.run.params.ColorMap[200], Ramp256()[200]);
  }
}

// A run byte 0xC5 with 2 bytes left in a plane line gives 2 bytes there and 3 at the
// start of the next plane line; a run may also carry from the last plane of a row into
// the first plane of the next.
TEST(PcxRead, RunsCarryOverPlaneLinesAndRows) {
  TPcxFile f;
  f.planes = 3, f.xmax = 3, f.ymax = 1, f.bytesPerLine = 4;
  // Each row is three plane lines of 4 bytes; counting runs and literals, these bytes give exactly
  // the 24 bytes of both rows.
  f.data = {1,    2, 0xC5, 7,  // red 1 2 7 7, green 7 7 7 ...
            9,                 // ... 9
            0xC6, 5,           // blue 5 5 5 5, next row's red 5 5 ...
            3,    4,           // ... 3 4
            0xC4, 6, 0xC4, 8};
  TRead r(f.Bytes());
  ASSERT_FALSE(r.run.aborting) << r.reason;
  const TRGB row0[4] = {{5, 7, 1}, {5, 7, 2}, {5, 7, 7}, {5, 9, 7}};
  const TRGB row1[4] = {{8, 6, 5}, {8, 6, 5}, {8, 6, 3}, {8, 6, 4}};
  for (int x = 0; x < 4; ++x) {
    EXPECT_EQ(r.bitmap.PixelAsRGB(x, 0), row0[x]) << x;
    EXPECT_EQ(r.bitmap.PixelAsRGB(x, 1), row1[x]) << x;
  }
}

TEST(PcxRead, PlanesOfOneBitIndexTheHeaderPalette) {
  std::vector<TRGB> palette;
  for (int i = 0; i < 16; ++i) palette.push_back(TRGB{uint8_t(i * 15), uint8_t(i * 10), uint8_t(i * 5)});
  // Planes 0, 1, 2, 3 give bits 0, 1, 2, 3 of the index: pixel x has index 7 - x with
  // three planes and 15 - x with four.
  for (int planes : {3, 4}) {
    SCOPED_TRACE(planes);
    TPcxFile f;
    // With encoding 0, 0xAA and the others are pixel bits, most significant first, plus one
    // padding byte per line. Pixel 1 takes bit 6 of each plane: 0, 1, 1, giving index 6 = 7 − 1.
    f.bits = 1, f.planes = planes, f.xmax = 7, f.ymax = 0, f.bytesPerLine = 2, f.encoding = 0;
    f.headerPalette = palette;
    f.data = {0xAA, 0, 0xCC, 0, 0xF0, 0};
    if (planes == 4) f.data.insert(f.data.end(), {0xFF, 0});
    TRead r(f.Bytes());
    ASSERT_FALSE(r.run.aborting) << r.reason;
    for (int x = 0; x < 8; ++x) EXPECT_EQ(r.bitmap.PixelAsRGB(x, 0), palette[(planes == 4 ? 15 : 7) - x]) << x;
    if (planes == 4) {
      EXPECT_EQ(r.run.params.BitsPerSample, 4);
      EXPECT_EQ(r.run.params.SamplesPerPixel, 1);
      EXPECT_EQ(r.run.params.ColorMapCount(), 16);
    }
  }
}

TEST(PcxRead, FourBitsInOnePlane) {
  TPcxFile f;
  f.bits = 4, f.xmax = 2, f.ymax = 0, f.bytesPerLine = 2;
  f.headerPalette = {{0, 0, 0}, {10, 20, 30}, {40, 50, 60}};
  // High nibble first: 0x21 gives indexes 2 and 1, 0x10 gives 1 for the third pixel, and its low
  // nibble lies outside the 3-pixel width.
  f.data = {0x21, 0x10};
  TRead r(f.Bytes());
  EXPECT_EQ(r.bitmap.PixelAsRGB(0, 0), f.headerPalette[2]);
  EXPECT_EQ(r.bitmap.PixelAsRGB(1, 0), f.headerPalette[1]);
  EXPECT_EQ(r.bitmap.PixelAsRGB(2, 0), f.headerPalette[1]);
}

TEST(PcxRead, OneBitIgnoresThePalette) {
  TPcxFile f;
  f.bits = 1, f.xmax = 9, f.ymax = 0, f.bytesPerLine = 2;
  f.headerPalette = {{255, 0, 0}, {0, 0, 255}};
  // 0xA5 is a literal since its top bits are not both set; 0xC1 0xC0 is one byte 0xC0, making
  // pixels 8 and 9 ones.
  f.data = {0xA5, 0xC1, 0xC0};
  TRead r(f.Bytes());
  ASSERT_EQ(r.bitmap.PixelFormat(), px1g);
  const bool bits[10] = {1, 0, 1, 0, 0, 1, 0, 1, 1, 1};
  for (int x = 0; x < 10; ++x) EXPECT_EQ(r.bitmap.Pixel1g(x, 0), bits[x]) << x;
}

TEST(PcxRead, UnsupportedLayoutGivesABlankPicture) {
  TPcxFile f;
  f.bits = 2, f.xmax = 4, f.ymax = 2, f.bytesPerLine = 2;
  // The run supplies all 6 bytes of the three 2-byte lines, yet 2 bits in one plane is left
  // undecoded: a black 5 × 3 picture and no abort.
  f.data = {0xC6, 0x55};
  TRead r(f.Bytes());
  EXPECT_FALSE(r.run.aborting);
  EXPECT_EQ(r.bitmap.Width(), 5);
  EXPECT_EQ(r.bitmap.Height(), 3);
  EXPECT_EQ(r.bitmap.PixelFormat(), px24RGB);
  EXPECT_TRUE(r.bitmap.IsAllBlack());
}

TEST(PcxRead, ZeroResolutionMeansTheDefault) {
  const struct { int h, v, x, y; } cases[] = {{0, 72, 300, 300}, {72, 0, 300, 300}, {72, 96, 72, 96}};
  for (const auto& c : cases) {
    TPcxFile f;
    // An 8-bit single-plane file is refused without its final palette, so one is given; the data
    // is the single 2-byte line of a 1 × 1 picture.
    f.hDpi = c.h, f.vDpi = c.v, f.bytesPerLine = 2, f.finalPalette = Ramp256();
    f.data = {1, 1};
    TRead r(f.Bytes());
    EXPECT_EQ(r.run.params.DpiX(), c.x) << c.h << " " << c.v;
    EXPECT_EQ(r.run.params.DpiY(), c.y) << c.h << " " << c.v;
  }
}

TEST(PcxRead, PreviewFillsOnlyTheParameters) {
  TPcxFile f;
  f.planes = 3, f.xmax = 99, f.ymax = 49, f.bytesPerLine = 100;
  // In preview the lone data byte does not matter: the size comes from the header (xmax 99, ymax
  // 49 give 100 × 50) and the bitmap stays empty.
  f.data = {0xC0};
  TRead r(f.Bytes(), true);
  EXPECT_FALSE(r.run.aborting);
  EXPECT_EQ(r.run.params.Width, 100);
  EXPECT_EQ(r.run.params.Height, 50);
  EXPECT_EQ(r.run.params.SamplesPerPixel, 3);
  EXPECT_TRUE(r.bitmap.IsEmpty());
}

// Lines shorter than the picture is wide, and rows the data never reach, are black.
TEST(PcxRead, PixelsTheDataNeverReachAreBlack) {
  TPcxFile f;
  f.planes = 3, f.xmax = 3, f.ymax = 2, f.bytesPerLine = 2;
  // Each row takes three 2-byte plane lines and each line covers only pixels 0 and 1 of 4. The
  // runs fill row 0 and plane 0 of row 1, then 0xC1 lacks its value byte; row 1 is still expected
  // black.
  f.data = {0xC2, 9, 0xC2, 9, 0xC2, 9, 0xC2, 9, 0xC1};  // row 0, then one plane byte of row 1
  TRead r(f.Bytes());
  EXPECT_TRUE(r.run.aborting);
  EXPECT_NE(r.reason.find("data end"), std::string::npos) << r.reason;
  EXPECT_EQ(r.bitmap.PixelAsRGB(1, 0), (TRGB{9, 9, 9}));
  EXPECT_EQ(r.bitmap.PixelAsRGB(2, 0), (TRGB{0, 0, 0}));
  for (int y = 1; y < 3; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(r.bitmap.PixelAsRGB(x, y), (TRGB{0, 0, 0})) << x << "," << y;
}

TEST(PcxRead, ReadingStopsWhenAborted) {
  TPcxFile f;
  f.planes = 3, f.xmax = 0, f.ymax = 9, f.bytesPerLine = 2;
  for (int i = 0; i < 30; ++i) f.data.insert(f.data.end(), {0xC2, 200});
  TCodecRun run;
  run.progress.fOnProgress = [&run](TObject*, int per) {
    run.reports.push_back(per);
    if (per >= 50) run.aborting = true;
  };
  TPxBitmap b;
  const auto bytes = f.Bytes();
  TPxMemoryStream stream(std::span<const uint8_t>(bytes.data(), bytes.size()));
  DecodePCXStream(stream, b, run.params, false, run.progress, stream.Size());
  // Reports step by 10 per row of this 10-row picture; with the abort set at the report of 50, row
  // 4 is expected filled and row 5 black, so each row's report comes before its pixels.
  EXPECT_EQ(run.reports, (std::vector<int>{0, 10, 20, 30, 40, 50}));
  EXPECT_EQ(b.PixelAsRGB(0, 4), (TRGB{200, 200, 200}));
  EXPECT_EQ(b.PixelAsRGB(0, 5), (TRGB{0, 0, 0}));
}

// A bad header changes nothing: neither the picture nor the parameters.
TEST(PcxRead, BadHeadersAreRefused) {
  const struct {
    const char* name;
    std::function<void(TPcxFile&)> spoil;
    const char* reason;
  } cases[] = {
      {"manufacturer", [](TPcxFile& f) { f.manufacturer = 11; }, "manufacturer"},
      {"16 bits", [](TPcxFile& f) { f.bits = 16; }, "bits"},
      {"encoding 2", [](TPcxFile& f) { f.encoding = 2; }, "encoding"},
      {"xmax below xmin", [](TPcxFile& f) { f.xmin = 5, f.xmax = 4; }, "window"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TPcxFile f;
    f.xmax = 1, f.ymax = 1, f.bytesPerLine = 2, f.data = {0xC4, 1};
    c.spoil(f);
    // The bitmap's size and grey 77 and the width 1234 are sentinels that show whether the reader
    // touched its outputs before refusing.
    TPxBitmap b(3, 3, px8g);
    b.Fill(77);
    TCodecRun run;
    run.params.Width = 1234;
    std::string reason;
    const auto bytes = f.Bytes();
    TPxMemoryStream stream(std::span<const uint8_t>(bytes.data(), bytes.size()));
    run.progress.FailReason = &reason;
    DecodePCXStream(stream, b, run.params, false, run.progress, stream.Size());
    EXPECT_TRUE(run.aborting);
    EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    EXPECT_EQ(run.params.Width, 1234);
    EXPECT_EQ(b.Width(), 3);
    EXPECT_EQ(b.Pixel8(2, 2), 77);
  }
}

TEST(PcxRead, ShortFilesAndAbsurdSizesAreRefusedBeforeAllocating) {
  TPcxFile huge;
  // The window gives 65536 × 65536 pixels in 3 planes behind only 2 data bytes; a refusal with the
  // bitmap left empty is expected.
  huge.planes = 3, huge.xmax = 65535, huge.ymax = 65535, huge.bytesPerLine = 65535;
  huge.data = {0xFF, 0};
  TPcxFile noLines = huge;
  noLines.bytesPerLine = 0;  // no stated lines still need one bit a pixel
  TPcxFile noPalette;
  noPalette.bytesPerLine = 2;
  std::vector<uint8_t> shortHeader = noPalette.Bytes();
  shortHeader.resize(100);
  const std::vector<uint8_t> files[] = {huge.Bytes(), noLines.Bytes(), noPalette.Bytes(), shortHeader};
  for (const auto& file : files) {
    TRead r(file);
    EXPECT_TRUE(r.run.aborting);
    EXPECT_TRUE(r.bitmap.IsEmpty()) << r.reason;
  }
}

}  // namespace
}  // namespace px::test
