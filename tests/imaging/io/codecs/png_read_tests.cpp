// PNG reading: the PNG suite and other public files against their reference decodes,
// broken files, native pixel formats, metadata chunks and truncation.
#include <gtest/gtest.h>

#include <zlib.h>

#include <set>

#include "imaging/io/codecs/png_format.h"
#include "png_jpeg_test_util.h"

namespace px::test {
namespace {

struct TDecodedPNG {
  TPxBitmap bitmap;
  TIOParamsVals params;
  TRun run;
};

std::unique_ptr<TDecodedPNG> DecodeBytes(const std::vector<uint8_t>& bytes, bool native = false, bool preview = false) {
  auto d = std::make_unique<TDecodedPNG>();
  d->params.IsNativePixelFormat = native;
  TPxMemoryStream stream(std::span<const uint8_t>(bytes.data(), bytes.size()));
  DecodePNGStream(stream, d->bitmap, d->params, preview, d->run.progress);
  return d;
}

std::unique_ptr<TDecodedPNG> DecodeCorpus(const std::string& path, bool native = false) {
  return DecodeBytes(ReadFileBytes(CorpusDir() / path), native);
}

// Bytes of a PNG chunk with its length and CRC.
std::vector<uint8_t> Chunk(const char* type, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out;
  const auto n = static_cast<uint32_t>(data.size());
  out.insert(out.end(), {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
  if (!data.empty()) crc = crc32(crc, data.data(), static_cast<uInt>(data.size()));  // a null buffer restarts
  out.insert(out.end(), {uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)});
  return out;
}

// A small PNG built here: IHDR, the given extra chunks before IDAT, and the rows
// (filter byte 0 added) deflated into one IDAT.
std::vector<uint8_t> BuildPNG(uint32_t w, uint32_t h, int depth, int colourType,
                              const std::vector<std::vector<uint8_t>>& extraChunks,
                              const std::vector<std::vector<uint8_t>>& rows) {
  std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> ihdr = {uint8_t(w >> 24),
                               uint8_t(w >> 16),
                               uint8_t(w >> 8),
                               uint8_t(w),
                               uint8_t(h >> 24),
                               uint8_t(h >> 16),
                               uint8_t(h >> 8),
                               uint8_t(h),
                               uint8_t(depth),
                               uint8_t(colourType),
                               0,
                               0,
                               0};
  auto append = [&file](const std::vector<uint8_t>& c) { file.insert(file.end(), c.begin(), c.end()); };
  append(Chunk("IHDR", ihdr));
  for (const auto& c : extraChunks) append(c);
  std::vector<uint8_t> raw;
  for (const auto& r : rows) {
    raw.push_back(0);
    raw.insert(raw.end(), r.begin(), r.end());
  }
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<uint8_t> z(size);
  compress(z.data(), &size, raw.data(), static_cast<uLong>(raw.size()));
  z.resize(size);
  append(Chunk("IDAT", z));
  append(Chunk("IEND", {}));
  return file;
}

class PNGCorpusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveCorpus()) GTEST_SKIP() << "conformance corpus not found at " << CorpusDir();
  }
};

// Every readable PNG of the corpus decodes to the reference pixels (and alpha, where the
// reference has it and this reader makes it). 16-bit grey files are left out: the
// reference clips their samples, while this reader takes the high byte (checked below).
TEST_F(PNGCorpusTest, DecodesLikeTheReference) {
  // The reference compares a 2- or 4-bit grey tRNS value with the widened samples
  // without widening it, so it finds no transparent pixel; the alpha is checked below.
  const std::set<std::string> unscaledGreyTRNS = {"png/gray-2-tRNS.png", "png/gray-4-tRNS.png", "png/tbbn0g04.png"};
  int compared = 0;
  for (const auto& [path, e] : ExpectedRows("png/")) {
    if (path.rfind("png/bad/", 0) == 0 || e.rgbHash == "unreadable" || e.mode == "I") continue;
    SCOPED_TRACE(path);
    const auto d = DecodeCorpus(path);
    EXPECT_FALSE(d->run.aborting);
    ASSERT_EQ(d->bitmap.Width(), e.width);
    ASSERT_EQ(d->bitmap.Height(), e.height);
    const bool alpha = d->bitmap.HasAlphaChannel() && !e.rgbaHash.empty() && !unscaledGreyTRNS.count(path);
    EXPECT_EQ(Sha256Hex(PixelBytes(d->bitmap, alpha)), alpha ? e.rgbaHash : e.rgbHash);
    ++compared;
  }
  EXPECT_GT(compared, 150);
}

// A 2-bit grey tRNS value of 1 makes the samples of grey 85 transparent.
TEST_F(PNGCorpusTest, LowDepthGreyTRNSIsWidenedLikeTheSamples) {
  const auto d = DecodeCorpus("png/gray-2-tRNS.png");
  ASSERT_EQ(d->bitmap.Width(), 4);
  for (int x = 0; x < 4; ++x) EXPECT_EQ(d->bitmap.Alpha(x, 0), d->bitmap.Pixel24RGB(x, 0).r == 85 ? 0 : 255) << x;
}

// 16-bit grey becomes 8 bits by the high byte: the default reading equals the native
// 16-bit picture's high bytes.
TEST_F(PNGCorpusTest, SixteenBitGreyKeepsTheHighByte) {
  for (const char* path : {"png/basn0g16.png", "png/basi0g16.png", "png/gray-16-sRGB.png"}) {
    SCOPED_TRACE(path);
    const auto wide = DecodeCorpus(path, true);
    const auto narrow = DecodeCorpus(path, false);
    ASSERT_EQ(wide->bitmap.PixelFormat(), px16g);
    ASSERT_EQ(narrow->bitmap.PixelFormat(), px24RGB);
    for (int y = 0; y < wide->bitmap.Height(); ++y)
      for (int x = 0; x < wide->bitmap.Width(); ++x) {
        const auto v = static_cast<uint8_t>(wide->bitmap.Pixel16g(x, y) >> 8);
        ASSERT_EQ(narrow->bitmap.Pixel24RGB(x, y), (TRGB{v, v, v})) << x << "," << y;
      }
  }
}

// Broken files end with the abort flag, never with a crash. A few faults libpng only
// warns about (palette indexes past the palette, which read black; empty ancillary
// chunks; an ICC profile of an unknown compression, which is dropped): those files load.
TEST_F(PNGCorpusTest, BrokenFilesAbortOrLoadSafely) {
  const std::set<std::string> loads = {"png/bad/empty_ancillary_chunks.png", "png/bad/unknown_compression_method.png",
                                       "png/bad/small-palette-1.png",        "png/bad/small-palette-2.png",
                                       "png/bad/small-palette-4.png",        "png/bad/small-palette-8.png",
                                       "png/bad/test-palette-1.png",         "png/bad/test-palette-2.png",
                                       "png/bad/test-palette-4.png",         "png/bad/test-palette-8.png",
                                       "png/bad/regression-palette-8.png"};
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(CorpusDir() / "png/bad")) {
    const std::string path = "png/bad/" + entry.path().filename().string();
    SCOPED_TRACE(path);
    const auto d = DecodeCorpus(path);
    EXPECT_EQ(d->run.aborting, !loads.count(path));
    if (!d->bitmap.IsEmpty()) (void)PixelBytes(d->bitmap, d->bitmap.HasAlphaChannel());
    ++files;
  }
  EXPECT_GT(files, 30);
}

TEST(PNGReadTest, ParametersOfTheFile) {
  // 2 x 1 RGB, pHYs 3780 per metre, bKGD (0, 128, 255), two tEXt chunks (Latin-1).
  const auto d = DecodeBytes(
      BuildPNG(2, 1, 8, 2,
               {Chunk("pHYs", {0, 0, 0x0E, 0xC4, 0, 0, 0x0E, 0xC4, 1}), Chunk("bKGD", {0, 0, 0, 128, 0, 255}),
                Chunk("tEXt", {'T', 'i', 't', 'l', 'e', 0, 'C', 'a', 'f', 0xE9}), Chunk("tEXt", {'A', 0, 'b'})},
               {{1, 2, 3, 4, 5, 6}}));
  EXPECT_FALSE(d->run.aborting);
  EXPECT_EQ(d->params.Width, 2);
  EXPECT_EQ(d->params.OriginalHeight, 1);
  EXPECT_EQ(d->params.BitsPerSample, 8);
  EXPECT_EQ(d->params.SamplesPerPixel, 3);
  EXPECT_EQ(d->params.ImageCount(), 1);
  EXPECT_EQ(d->params.DpiX(), 96);
  EXPECT_EQ(d->params.DpiY(), 96);
  EXPECT_EQ(d->params.PNG_Background, (TRGB{255, 128, 0}));
  EXPECT_EQ(d->params.PNG_TextKeys, (std::vector<std::string>{"Title", "A"}));
  EXPECT_EQ(d->params.PNG_TextValues, (std::vector<std::string>{"Caf\xC3\xA9", "b"}));
  EXPECT_FALSE(d->params.PNG_Interlaced);
  EXPECT_EQ(d->bitmap.Pixel24RGB(1, 0), (TRGB{6, 5, 4}));
}

TEST(PNGReadTest, ResolutionWithoutPhysIsTheDefault) {
  const auto d = DecodeBytes(BuildPNG(1, 1, 8, 0, {}, {{7}}));
  EXPECT_EQ(d->params.DpiX(), 300);
  // A pHYs chunk without a unit states only the aspect ratio.
  const auto aspect = DecodeBytes(BuildPNG(1, 1, 8, 0, {Chunk("pHYs", {0, 0, 0, 2, 0, 0, 0, 1, 0})}, {{7}}));
  EXPECT_EQ(aspect->params.DpiX(), 300);
}

TEST(PNGReadTest, PreviewFillsOnlyTheParameters) {
  const auto d =
      DecodeBytes(BuildPNG(3, 2, 8, 3, {Chunk("PLTE", {10, 20, 30, 40, 50, 60})}, {{0, 1, 0}, {1, 1, 0}}), false, true);
  EXPECT_FALSE(d->run.aborting);
  EXPECT_TRUE(d->bitmap.IsEmpty());
  EXPECT_EQ(d->params.Width, 3);
  EXPECT_EQ(d->params.SamplesPerPixel, 1);
  ASSERT_EQ(d->params.ColorMapCount(), 2);
  EXPECT_EQ(d->params.ColorMap[1], (TRGB{60, 50, 40}));
}

TEST(PNGReadTest, NativePixelFormats) {
  const std::vector<uint8_t> palette = BuildPNG(3, 1, 8, 3, {Chunk("PLTE", {10, 20, 30, 40, 50, 60})}, {{1, 0, 1}});
  const auto p = DecodeBytes(palette, true);
  ASSERT_EQ(p->bitmap.PixelFormat(), px8p);
  EXPECT_EQ(p->bitmap.PaletteUsed(), 256);
  EXPECT_EQ(p->bitmap.Pixel8(0, 0), 1);
  EXPECT_EQ(p->bitmap.Palette(1), (TRGB{60, 50, 40}));
  EXPECT_EQ(DecodeBytes(palette, false)->bitmap.Pixel24RGB(0, 0), (TRGB{60, 50, 40}));

  const auto g8 = DecodeBytes(BuildPNG(2, 1, 8, 0, {}, {{9, 200}}), true);
  ASSERT_EQ(g8->bitmap.PixelFormat(), px8g);
  EXPECT_EQ(g8->bitmap.Pixel8(1, 0), 200);

  const auto g16 = DecodeBytes(BuildPNG(2, 1, 16, 0, {}, {{0x12, 0x34, 0xAB, 0xCD}}), true);
  ASSERT_EQ(g16->bitmap.PixelFormat(), px16g);
  EXPECT_EQ(g16->bitmap.Pixel16g(0, 0), 0x1234);
  EXPECT_EQ(g16->bitmap.Pixel16g(1, 0), 0xABCD);

  // Depths below 8 are never native: 4-bit grey widens to px24RGB.
  const auto g4 = DecodeBytes(BuildPNG(2, 1, 4, 0, {}, {{0xF1}}), true);
  EXPECT_EQ(g4->bitmap.PixelFormat(), px24RGB);
  EXPECT_EQ(g4->bitmap.Pixel24RGB(1, 0), (TRGB{17, 17, 17}));
}

TEST(PNGReadTest, OneBitFiles) {
  // Grey: px1g, bit 1 white. Palette: the two entries' colours, tRNS not applied.
  const auto grey = DecodeBytes(BuildPNG(9, 1, 1, 0, {}, {{0xA0, 0x80}}));
  ASSERT_EQ(grey->bitmap.PixelFormat(), px1g);
  EXPECT_TRUE(grey->bitmap.Pixel1g(0, 0));
  EXPECT_FALSE(grey->bitmap.Pixel1g(1, 0));
  EXPECT_TRUE(grey->bitmap.Pixel1g(8, 0));

  const auto pal =
      DecodeBytes(BuildPNG(3, 1, 1, 3, {Chunk("PLTE", {255, 0, 0, 0, 0, 255}), Chunk("tRNS", {0})}, {{0x40}}));
  ASSERT_EQ(pal->bitmap.PixelFormat(), px24RGB);
  EXPECT_FALSE(pal->bitmap.HasAlphaChannel());
  EXPECT_EQ(pal->bitmap.Pixel24RGB(0, 0), (TRGB{0, 0, 255}));
  EXPECT_EQ(pal->bitmap.Pixel24RGB(1, 0), (TRGB{255, 0, 0}));
  // An index past a one-entry palette is black.
  const auto shortPal = DecodeBytes(BuildPNG(2, 1, 1, 3, {Chunk("PLTE", {9, 9, 9})}, {{0x40}}));
  EXPECT_EQ(shortPal->bitmap.Pixel24RGB(1, 0), (TRGB{0, 0, 0}));
}

TEST(PNGReadTest, TransparencyBecomesTheAlphaChannel) {
  // RGB with a tRNS colour.
  const auto rgb = DecodeBytes(BuildPNG(2, 1, 8, 2, {Chunk("tRNS", {0, 1, 0, 2, 0, 3})}, {{1, 2, 3, 1, 2, 4}}));
  ASSERT_TRUE(rgb->bitmap.HasAlphaChannel());
  EXPECT_FALSE(rgb->bitmap.AlphaChannel()->Full());
  EXPECT_EQ(rgb->bitmap.Alpha(0, 0), 0);
  EXPECT_EQ(rgb->bitmap.Alpha(1, 0), 255);
  // 4-bit palette with tRNS.
  const auto pal =
      DecodeBytes(BuildPNG(2, 1, 4, 3, {Chunk("PLTE", {1, 1, 1, 2, 2, 2}), Chunk("tRNS", {255, 77})}, {{0x01}}));
  EXPECT_EQ(pal->bitmap.PixelFormat(), px24RGB);
  EXPECT_EQ(pal->bitmap.Alpha(0, 0), 255);
  EXPECT_EQ(pal->bitmap.Alpha(1, 0), 77);
  // RGBA.
  const auto rgba = DecodeBytes(BuildPNG(1, 1, 8, 6, {}, {{10, 20, 30, 40}}));
  EXPECT_EQ(rgba->bitmap.Pixel24RGB(0, 0), (TRGB{30, 20, 10}));
  EXPECT_EQ(rgba->bitmap.Alpha(0, 0), 40);
  EXPECT_EQ(rgba->params.SamplesPerPixel, 4);
}

TEST_F(PNGCorpusTest, InterlacedFilesEqualTheirPlainTwins) {
  // The 1-bit palette rows keep earlier passes; RGBA goes through a whole-picture buffer.
  for (const char* name : {"s09n3p02", "s35n3p04", "basn3p01", "basn6a08", "basn4a16", "basn0g01", "basn2c16"}) {
    std::string plain = std::string("png/") + name + ".png";
    std::string interlaced = plain;
    interlaced[interlaced.find(name) + 3] = 'i';
    SCOPED_TRACE(interlaced);
    const auto a = DecodeCorpus(plain);
    const auto b = DecodeCorpus(interlaced);
    EXPECT_TRUE(b->params.PNG_Interlaced);
    EXPECT_FALSE(b->run.aborting);
    const bool alpha = a->bitmap.HasAlphaChannel();
    EXPECT_EQ(PixelBytes(a->bitmap, alpha), PixelBytes(b->bitmap, alpha));
  }
}

TEST(PNGReadTest, ProgressIsReportedPerPassWhenItChanges) {
  std::vector<std::vector<uint8_t>> rows(200, std::vector<uint8_t>(1, 5));
  const auto d = DecodeBytes(BuildPNG(1, 200, 8, 0, {}, rows));
  ASSERT_FALSE(d->run.reported.empty());
  EXPECT_EQ(d->run.reported.back(), 100);
  EXPECT_TRUE(std::is_sorted(d->run.reported.begin(), d->run.reported.end()));
  EXPECT_EQ(std::set<int>(d->run.reported.begin(), d->run.reported.end()).size(), d->run.reported.size());
}

TEST(PNGReadTest, TruncatedFileKeepsWhatWasDecoded) {
  // 64 rows of noise with the IDAT cut in half: the rows reached keep their pixels and
  // the rest are black, never left as whatever memory held. (libpng reads compressed
  // data in blocks of 8192 bytes, so the cut must lie beyond the first.)
  std::mt19937 rng(7);
  std::vector<std::vector<uint8_t>> rows(64, std::vector<uint8_t>(512));
  for (auto& r : rows)
    for (auto& v : r) v = static_cast<uint8_t>(rng());
  std::vector<uint8_t> file = BuildPNG(512, 64, 8, 0, {}, rows);
  file.resize(file.size() / 2);
  TPxBitmap bitmap(512, 64, px24RGB);
  bitmap.Fill(0xFFFFFF);  // a reader that left rows alone would leave them white
  TIOParamsVals params;
  TRun run;
  TPxMemoryStream stream(std::span<const uint8_t>(file.data(), file.size()));
  DecodePNGStream(stream, bitmap, params, false, run.progress);
  EXPECT_TRUE(run.aborting);
  ASSERT_EQ(bitmap.Height(), 64);
  const uint8_t v = rows[0][3];
  EXPECT_EQ(bitmap.Pixel24RGB(3, 0), (TRGB{v, v, v}));
  EXPECT_EQ(bitmap.Pixel24RGB(3, 63), (TRGB{0, 0, 0}));
}

// A header claiming more rows than the data could inflate to is refused before
// anything is allocated; the target keeps its picture.
TEST(PNGReadTest, ClaimsBeyondTheDataAreRefused) {
  const std::vector<uint8_t> file = BuildPNG(100000, 100000, 8, 2, {}, {{1, 2, 3}});
  TPxBitmap bitmap(2, 2, px8g);
  TIOParamsVals params;
  TRun run;
  TPxMemoryStream stream(std::span<const uint8_t>(file.data(), file.size()));
  DecodePNGStream(stream, bitmap, params, false, run.progress);
  EXPECT_TRUE(run.aborting);
  EXPECT_EQ(bitmap.Width(), 2);
  EXPECT_EQ(params.Width, 100000);  // the header's parameters were read
}

// A chunk whose length runs past the end of the file cannot be read: before the image
// data nothing is decoded, after it the picture is kept. (libpng would first allocate
// the whole claimed length, gigabytes for a few bytes of file.)
TEST(PNGReadTest, ChunkLongerThanTheFile) {
  std::vector<uint8_t> claim = Chunk("zTXt", {'k', 0, 0});
  claim[0] = 0x7E;  // 2 GB
  const std::vector<uint8_t> before = BuildPNG(2, 1, 8, 0, {claim}, {{5, 6}});
  const auto d = DecodeBytes(before);
  EXPECT_TRUE(d->run.aborting);
  EXPECT_TRUE(d->bitmap.IsEmpty());

  std::vector<uint8_t> after = BuildPNG(2, 1, 8, 0, {}, {{5, 6}});
  after.resize(after.size() - 12);  // IEND goes, the claim takes its place
  after.insert(after.end(), claim.begin(), claim.end());
  const auto e = DecodeBytes(after);
  EXPECT_TRUE(e->run.aborting);
  ASSERT_EQ(e->bitmap.Width(), 2);
  EXPECT_EQ(e->bitmap.Pixel24RGB(1, 0), (TRGB{6, 6, 6}));
}

TEST(PNGReadTest, NotAPNGAborts) {
  for (const std::vector<uint8_t>& bytes : {std::vector<uint8_t>{}, std::vector<uint8_t>{'G', 'I', 'F', '8'},
                                            std::vector<uint8_t>{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}}) {
    TPxBitmap bitmap(2, 2, px8g);
    TIOParamsVals params;
    TRun run;
    TPxMemoryStream stream(std::span<const uint8_t>(bytes.data(), bytes.size()));
    DecodePNGStream(stream, bitmap, params, false, run.progress);
    EXPECT_TRUE(run.aborting);
    EXPECT_EQ(bitmap.Width(), 2);  // the target keeps its picture
  }
}

}  // namespace
}  // namespace px::test
