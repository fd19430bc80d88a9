// TGA reading: packets carried across rows, pixel depths, origins, palettes, alpha, the
// extension area, and refusals of what the reader does not decode or the file lacks.
#include <gtest/gtest.h>

#include <ctime>

#include "imaging/io/codecs/tga_format.h"
#include "pcx_tga_test_util.h"

namespace px::test {
namespace {

// A TGA file: the 18-byte header, ID, colour map and pixel data as given, and, when ext
// is not empty, that extension area and a version 2.0 footer pointing at it.
struct TTgaFile {
  int imageType = 2, depth = 24, width = 1, height = 1, descriptor = 0x20;
  int mapType = 0, mapFirst = 0, mapLength = 0, mapEntrySize = 0;
  std::string id;
  std::vector<uint8_t> colorMap, pixels, ext;

  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> b(18, 0);
    auto word = [&b](int at, int v) { b[at] = uint8_t(v), b[at + 1] = uint8_t(v >> 8); };
    b[0] = uint8_t(id.size()), b[1] = uint8_t(mapType), b[2] = uint8_t(imageType);
    word(3, mapFirst), word(5, mapLength), b[7] = uint8_t(mapEntrySize);
    word(12, width), word(14, height), b[16] = uint8_t(depth), b[17] = uint8_t(descriptor);
    b.insert(b.end(), id.begin(), id.end());
    b.insert(b.end(), colorMap.begin(), colorMap.end());
    b.insert(b.end(), pixels.begin(), pixels.end());
    if (!ext.empty()) {
      const uint32_t offset = uint32_t(b.size());
      b.insert(b.end(), ext.begin(), ext.end());
      for (int i = 0; i < 4; ++i) b.push_back(uint8_t(offset >> (8 * i)));
      b.insert(b.end(), 4, 0);
      const char sig[] = "TRUEVISION-XFILE.";
      b.insert(b.end(), sig, sig + sizeof sig);
    }
    return b;
  }
};

struct TRead {
  TPxBitmap bitmap;
  TCodecRun run;
  std::unique_ptr<TPxMask> mask;
  std::string reason;

  explicit TRead(const std::vector<uint8_t>& file, bool ignoreAlpha = false, bool preview = false) {
    TPxMemoryStream stream(std::span<const uint8_t>(file.data(), file.size()));
    run.progress.FailReason = &reason;
    DecodeTGAStream(stream, bitmap, run.params, ignoreAlpha, mask, preview, run.progress);
  }
  std::vector<int> Greys(int y) {
    std::vector<int> g;
    for (int x = 0; x < bitmap.Width(); ++x) g.push_back(bitmap.PixelAsRGB(x, y).g);
    return g;
  }
};

// A packet that reaches past the end of a row goes on at the start of the next one: a
// run 0x85 with two pixels left fills them and four of the next row; a raw packet takes
// its further values from the data.
TEST(TgaRead, PacketsRunOnIntoTheNextRow) {
  TTgaFile run;
  run.imageType = 11, run.depth = 8, run.width = 6, run.height = 2;
  run.pixels = {0x03, 1, 2, 3, 4, 0x85, 9, 0x01, 5, 6};
  TTgaFile raw = run;
  raw.pixels = {0x84, 1, 0x02, 2, 3, 4, 0x83, 5};
  const struct {
    TTgaFile file;
    std::vector<int> row0, row1;
  } cases[] = {{run, {1, 2, 3, 4, 9, 9}, {9, 9, 9, 9, 5, 6}}, {raw, {1, 1, 1, 1, 1, 2}, {3, 4, 5, 5, 5, 5}}};
  for (const auto& c : cases) {
    TRead r(c.file.Bytes());
    ASSERT_FALSE(r.run.aborting) << r.reason;
    EXPECT_EQ(r.Greys(0), c.row0);
    EXPECT_EQ(r.Greys(1), c.row1);
  }
}

TEST(TgaRead, SixteenBitColours) {
  TTgaFile f;
  f.depth = 16, f.width = 5;
  f.pixels = {0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00, 0x00, 0x80, 0xFF, 0xFF};
  TRead r(f.Bytes());
  const TRGB expected[5] = {{0, 0, 248}, {0, 248, 0}, {248, 0, 0}, {0, 0, 0}, {248, 248, 248}};
  for (int x = 0; x < 5; ++x) EXPECT_EQ(r.bitmap.PixelAsRGB(x, 0), expected[x]) << x;
  EXPECT_EQ(r.run.params.BitsPerSample, 5);
  EXPECT_EQ(r.run.params.SamplesPerPixel, 3);
  EXPECT_EQ(r.mask, nullptr);
}

// Sixteen-bit grey pixels are a grey level and an alpha value.
TEST(TgaRead, SixteenBitGreyCarriesAlpha) {
  TTgaFile f;
  f.imageType = 3, f.depth = 16, f.width = 2;
  f.pixels = {100, 255, 30, 0};
  TRead r(f.Bytes());
  EXPECT_EQ(r.bitmap.PixelAsRGB(0, 0), (TRGB{100, 100, 100}));
  EXPECT_EQ(r.bitmap.PixelAsRGB(1, 0), (TRGB{30, 30, 30}));
  ASSERT_NE(r.mask, nullptr);
  EXPECT_EQ(r.mask->Pixel(0, 0), 255);
  EXPECT_EQ(r.mask->Pixel(1, 0), 0);
}

// Bit 5 clear: the first stored row is the bottom one; bit 4 set: rows run right to left.
TEST(TgaRead, AllFourOrigins) {
  const struct {
    int descriptor;
    std::vector<int> top, bottom;
  } cases[] = {{0x20, {1, 2, 3}, {4, 5, 6}},
               {0x00, {4, 5, 6}, {1, 2, 3}},
               {0x30, {3, 2, 1}, {6, 5, 4}},
               {0x10, {6, 5, 4}, {3, 2, 1}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.descriptor);
    for (int depth : {8, 32}) {
      TTgaFile f;
      f.imageType = depth == 8 ? 3 : 2, f.depth = depth, f.width = 3, f.height = 2, f.descriptor = c.descriptor;
      for (int v = 1; v <= 6; ++v) {
        if (depth == 8)
          f.pixels.push_back(uint8_t(v));
        else
          f.pixels.insert(f.pixels.end(), {0, uint8_t(v), 0, uint8_t(10 * v)});
      }
      TRead r(f.Bytes());
      EXPECT_EQ(r.Greys(0), c.top);
      EXPECT_EQ(r.Greys(1), c.bottom);
      if (depth == 32) {
        ASSERT_NE(r.mask, nullptr);
        for (int x = 0; x < 3; ++x) EXPECT_EQ(r.mask->Pixel(x, 0), 10 * c.top[x]);
      }
    }
  }
}

TEST(TgaRead, RightToLeftOneBitRows) {
  TTgaFile f;
  f.imageType = 3, f.depth = 1, f.width = 10, f.descriptor = 0x30;
  f.pixels = {0xC4, 0x40};  // 1100010001 stored right to left
  TRead r(f.Bytes());
  ASSERT_EQ(r.bitmap.PixelFormat(), px1g);
  const bool bits[10] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1};
  for (int x = 0; x < 10; ++x) EXPECT_EQ(r.bitmap.Pixel1g(x, 0), bits[x]) << x;
}

TEST(TgaRead, PalettesAndTheGreyFlag) {
  // No colour map: 8-bit pixels are grey levels.
  TTgaFile grey;
  grey.imageType = 3, grey.depth = 8, grey.width = 2, grey.pixels = {0, 200};
  TRead g(grey.Bytes());
  EXPECT_EQ(g.bitmap.PixelAsRGB(1, 0), (TRGB{200, 200, 200}));
  EXPECT_TRUE(g.run.params.TGA_GrayLevel);

  // A map of two 24-bit entries from index 2: indexes 2 and 3 take them; index 0 keeps
  // the colour cube the palette starts as (red 28, green 28, blue 60).
  TTgaFile mapped;
  mapped.imageType = 1, mapped.depth = 8, mapped.width = 3;
  mapped.mapType = 1, mapped.mapFirst = 2, mapped.mapLength = 2, mapped.mapEntrySize = 24;
  mapped.colorMap = {1, 2, 3, 4, 5, 6};
  mapped.pixels = {2, 3, 0};
  TRead m(mapped.Bytes());
  EXPECT_EQ(m.bitmap.PixelAsRGB(0, 0), (TRGB{1, 2, 3}));
  EXPECT_EQ(m.bitmap.PixelAsRGB(1, 0), (TRGB{4, 5, 6}));
  EXPECT_EQ(m.bitmap.PixelAsRGB(2, 0), (TRGB{60, 28, 28}));
  EXPECT_EQ(m.run.params.ColorMapCount(), 2);
  // A colour map clears the flag a grey file set.
  const auto bytes = mapped.Bytes();
  TPxMemoryStream stream(std::span<const uint8_t>(bytes.data(), bytes.size()));
  std::unique_ptr<TPxMask> none;
  DecodeTGAStream(stream, m.bitmap, g.run.params, false, none, false, g.run.progress);
  EXPECT_FALSE(g.run.params.TGA_GrayLevel);

  // 32-bit entries bring their alpha along; 16-bit entries are 5-5-5 colours.
  TTgaFile withAlpha = mapped;
  withAlpha.mapEntrySize = 32, withAlpha.colorMap = {1, 2, 3, 0, 4, 5, 6, 128};
  TRead a(withAlpha.Bytes());
  ASSERT_NE(a.mask, nullptr);
  EXPECT_EQ(a.mask->Pixel(0, 0), 0);
  EXPECT_EQ(a.mask->Pixel(1, 0), 128);
  EXPECT_EQ(a.mask->Pixel(2, 0), 255);
  TRead ignored(withAlpha.Bytes(), true);
  EXPECT_EQ(ignored.mask, nullptr);
  TTgaFile sixteen = mapped;
  sixteen.mapEntrySize = 16, sixteen.colorMap = {0x00, 0x7C, 0x1F, 0x00};
  TRead s(sixteen.Bytes());
  EXPECT_EQ(s.bitmap.PixelAsRGB(0, 0), (TRGB{0, 0, 248}));
  EXPECT_EQ(s.bitmap.PixelAsRGB(1, 0), (TRGB{248, 0, 0}));
}

TEST(TgaRead, AllZeroAlphaIsNoAlpha) {
  TTgaFile f;
  f.depth = 32, f.width = 2, f.pixels = {1, 2, 3, 0, 4, 5, 6, 0};
  TRead r(f.Bytes());
  EXPECT_FALSE(r.run.aborting);
  EXPECT_EQ(r.mask, nullptr);
  EXPECT_EQ(r.bitmap.PixelAsRGB(1, 0), (TRGB{4, 5, 6}));
}

// The ID is the text of TGA_Descriptor, without the zero byte writers put after it.
TEST(TgaRead, ImageId) {
  const std::pair<std::string, std::string> cases[] = {
      {"name", "name"}, {std::string("name\0", 5), "name"}, {std::string("a\0\0", 3), std::string("a\0", 2)}, {"", ""}};
  for (const auto& [id, descriptor] : cases) {
    TTgaFile f;
    f.pixels = {1, 2, 3};
    f.id = id;
    EXPECT_EQ(TRead(f.Bytes()).run.params.TGA_Descriptor, descriptor);
  }
}

std::vector<uint8_t> Extension(int month, int day, int year, int hour, int minute, int second) {
  std::vector<uint8_t> e(495, 0);
  auto word = [&e](int at, int v) { e[at] = uint8_t(v), e[at + 1] = uint8_t(v >> 8); };
  word(0, 495);
  std::memcpy(&e[2], "Ann Author", 10);
  word(367, month), word(369, day), word(371, year), word(373, hour), word(375, minute), word(377, second);
  std::memcpy(&e[379], "Job", 3);
  e[470] = 99, e[471] = 10, e[472] = 20, e[473] = 30;
  word(474, 3), word(476, 2);   // aspect 1.5
  word(478, 18), word(480, 0);  // gamma without a denominator: unset
  return e;
}

std::tm Local(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

TEST(TgaRead, ExtensionArea) {
  TTgaFile f;
  f.pixels = {1, 2, 3};
  f.ext = Extension(2, 28, 2005, 13, 14, 15);
  TRead r(f.Bytes());
  const TIOParamsVals& p = r.run.params;
  EXPECT_EQ(p.TGA_Author, "Ann Author");
  EXPECT_EQ(p.TGA_ImageName, "Job");
  EXPECT_EQ(p.TGA_Background, (TRGB{30, 20, 10}));
  EXPECT_DOUBLE_EQ(p.TGA_AspectRatio, 1.5);
  EXPECT_DOUBLE_EQ(p.TGA_Gamma, 2.2);
  const std::tm t = Local(p.TGA_Date);
  EXPECT_EQ(t.tm_year + 1900, 2005);
  EXPECT_EQ(t.tm_mon + 1, 2);
  EXPECT_EQ(t.tm_mday, 28);
  EXPECT_EQ(t.tm_hour, 13);
  EXPECT_EQ(t.tm_min, 14);
  EXPECT_EQ(t.tm_sec, 15);
}

// Dates the calendar does not have, or out of range, leave today's date.
TEST(TgaRead, ImpossibleDatesGiveToday) {
  const std::tm today = Local(std::time(nullptr));
  const std::vector<int> dates[] = {{2, 30, 2005, 0, 0, 0}, {2, 29, 2005, 0, 0, 0}, {13, 1, 2005, 0, 0, 0},
                                    {1, 1, 2500, 0, 0, 0},  {1, 1, 2005, 24, 0, 0}, {0, 1, 2005, 0, 0, 0}};
  for (const auto& d : dates) {
    TTgaFile f;
    f.pixels = {1, 2, 3};
    f.ext = Extension(d[0], d[1], d[2], d[3], d[4], d[5]);
    const std::tm t = Local(TRead(f.Bytes()).run.params.TGA_Date);
    EXPECT_EQ(t.tm_year, today.tm_year) << d[0] << "/" << d[1] << "/" << d[2];
    EXPECT_EQ(t.tm_yday, today.tm_yday);
    EXPECT_EQ(t.tm_hour, 0);
  }
  TTgaFile leap;
  leap.pixels = {1, 2, 3};
  leap.ext = Extension(2, 29, 2004, 0, 0, 0);
  EXPECT_EQ(Local(TRead(leap.Bytes()).run.params.TGA_Date).tm_mday, 29);
}

TEST(TgaRead, PreviewFillsOnlyTheParameters) {
  TTgaFile f;
  f.imageType = 10, f.width = 300, f.height = 200;
  f.id = "x";
  TRead r(f.Bytes(), false, true);
  EXPECT_FALSE(r.run.aborting);
  EXPECT_EQ(r.run.params.Width, 300);
  EXPECT_TRUE(r.run.params.TGA_Compressed);
  EXPECT_EQ(r.run.params.DpiX(), 300);
  EXPECT_TRUE(r.bitmap.IsEmpty());
}

// What the reader cannot decode, or a file too short for its header, is refused before
// the picture changes.
TEST(TgaRead, RefusesBeforeTouchingThePicture) {
  const struct {
    const char* name;
    std::function<void(TTgaFile&)> spoil;
    const char* reason;
  } cases[] = {
      {"image type 0", [](TTgaFile& f) { f.imageType = 0; }, "image type"},
      {"depth 15", [](TTgaFile& f) { f.depth = 15; }, "depth"},
      {"zero width", [](TTgaFile& f) { f.width = 0; }, "zero width"},
      {"run-length 1 bit", [](TTgaFile& f) { f.imageType = 11, f.depth = 1; }, "run-length"},
      {"run-length 4 bits", [](TTgaFile& f) { f.imageType = 9, f.depth = 4; }, "run-length"},
      {"map past 256", [](TTgaFile& f) { f.mapType = 1, f.mapFirst = 200, f.mapLength = 57, f.mapEntrySize = 24; },
       "colour map"},
      {"8-bit map entries", [](TTgaFile& f) { f.mapType = 1, f.mapLength = 2, f.mapEntrySize = 8; }, "colour map"},
      {"map beyond the end", [](TTgaFile& f) { f.mapType = 1, f.mapLength = 200, f.mapEntrySize = 24; }, "colour map"},
      {"ID beyond the end", [](TTgaFile& f) { f.id = std::string(200, 'x'), f.pixels.clear(); }, "ID"},
      {"absurd size", [](TTgaFile& f) { f.width = f.height = 65535; }, "claims"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TTgaFile f;
    f.width = 2, f.height = 2, f.pixels.assign(12, 7);
    c.spoil(f);
    std::vector<uint8_t> bytes = f.Bytes();
    if (std::string(c.name) == "ID beyond the end") bytes.resize(100);
    TPxBitmap b(3, 3, px8g);
    b.Fill(77);
    TCodecRun run;
    std::unique_ptr<TPxMask> mask;
    std::string reason;
    TPxMemoryStream stream(std::span<const uint8_t>(bytes.data(), bytes.size()));
    run.progress.FailReason = &reason;
    DecodeTGAStream(stream, b, run.params, false, mask, false, run.progress);
    EXPECT_TRUE(run.aborting);
    EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    EXPECT_EQ(b.Width(), 3);
    EXPECT_EQ(b.Pixel8(2, 2), 77);
  }
  for (size_t size : {0, 10, 17}) {
    TRead r(std::vector<uint8_t>(size, 2));
    EXPECT_TRUE(r.run.aborting);
    EXPECT_NE(r.reason.find("header"), std::string::npos) << r.reason;
  }
}

// Data that end early: the rows read stay, the others are black and opaque.
TEST(TgaRead, ShortDataLeaveBlackRows) {
  TTgaFile plain;
  plain.depth = 32, plain.width = 2, plain.height = 3;
  plain.pixels = {1, 2, 3, 100, 4, 5, 6, 100, 7, 8};
  TTgaFile coded = plain;
  coded.imageType = 10, coded.pixels = {0x81, 1, 2, 3, 100, 0x85, 4};
  for (const TTgaFile& f : {plain, coded}) {
    TRead r(f.Bytes());
    EXPECT_TRUE(r.run.aborting);
    EXPECT_NE(r.reason.find("data end"), std::string::npos) << r.reason;
    EXPECT_EQ(r.bitmap.PixelAsRGB(1, 0), f.imageType == 2 ? (TRGB{4, 5, 6}) : (TRGB{1, 2, 3}));
    for (int y = 1; y < 3; ++y)
      for (int x = 0; x < 2; ++x) {
        EXPECT_EQ(r.bitmap.PixelAsRGB(x, y), (TRGB{0, 0, 0}));
        EXPECT_EQ(r.mask->Pixel(x, y), 255);
      }
  }
}

}  // namespace
}  // namespace px::test
