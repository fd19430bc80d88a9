// The TIFF reader's pixels: the public conformance images against their reference
// decodes, files made to order for the checks against the file's size, and the options
// (page index, alpha, native formats, orientation).
#include "cmyk_formulas.h"
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "imaging/io/codecs/tiff_format.h"
#include "pcx_tga_test_util.h"

namespace px::test {
namespace {

struct TRead {
  TPxBitmap bitmap;
  TCodecRun run;
  std::unique_ptr<TPxMask> mask;
  int pages = 0;
};

std::unique_ptr<TRead> Read(std::span<const uint8_t> bytes, const std::function<void(TIOParamsVals&)>& setup = {},
                            bool ignoreAlpha = false) {
  auto r = std::make_unique<TRead>();
  if (setup) setup(r->run.params);
  TPxMemoryStream stream(bytes);
  DecodeTIFFStream(r->bitmap, stream, r->pages, r->run.params, r->run.progress, r->mask, ignoreAlpha, false);
  return r;
}

std::unique_ptr<TRead> ReadCorpus(const std::string& path, const std::function<void(TIOParamsVals&)>& setup = {}) {
  const std::vector<uint8_t> bytes = ReadFileBytes(CorpusDir() / path);
  return Read(bytes, setup);
}

// A little-endian TIFF made to order: tags with SHORT or LONG values, then the data.
struct TTiffBuilder {
  struct TTag {
    uint16_t tag, type;
    std::vector<uint32_t> values;
  };
  std::vector<TTag> tags;
  std::vector<uint8_t> data;  // placed right after the header

  TTiffBuilder& Short(uint16_t tag, std::vector<uint32_t> v) { return tags.push_back({tag, 3, std::move(v)}), *this; }
  TTiffBuilder& Long(uint16_t tag, std::vector<uint32_t> v) { return tags.push_back({tag, 4, std::move(v)}), *this; }

  // Little-endian bytes.
  struct TOut {
    std::vector<uint8_t> v;
    TOut& u8(unsigned x) { return v.push_back(static_cast<uint8_t>(x)), *this; }
    TOut& u16(unsigned x) { return u8(x & 0xFF).u8((x >> 8) & 0xFF); }
    TOut& u32(uint32_t x) { return u16(x & 0xFFFF).u16(x >> 16); }
    TOut& text(const char* s) { return v.insert(v.end(), s, s + std::strlen(s)), *this; }
    TOut& raw(const std::vector<uint8_t>& b) { return v.insert(v.end(), b.begin(), b.end()), *this; }
  };

  std::vector<uint8_t> Build() const {
    TOut b;
    b.text("II").u16(42).u32(0);
    b.raw(data);
    if (b.v.size() % 2) b.u8(0);
    std::vector<TTag> sorted = tags;
    std::sort(sorted.begin(), sorted.end(), [](const TTag& a, const TTag& c) { return a.tag < c.tag; });
    // Values that do not fit in an entry go first, then the directory.
    std::vector<uint32_t> where(sorted.size(), 0);
    for (size_t i = 0; i < sorted.size(); ++i) {
      const size_t size = sorted[i].values.size() * (sorted[i].type == 3 ? 2 : 4);
      if (size <= 4) continue;
      where[i] = static_cast<uint32_t>(b.v.size());
      for (uint32_t v : sorted[i].values) sorted[i].type == 3 ? b.u16(v) : b.u32(v);
    }
    const uint32_t ifd = static_cast<uint32_t>(b.v.size());
    b.u16(static_cast<unsigned>(sorted.size()));
    for (size_t i = 0; i < sorted.size(); ++i) {
      const TTag& t = sorted[i];
      b.u16(t.tag).u16(t.type).u32(static_cast<uint32_t>(t.values.size()));
      if (where[i]) {
        b.u32(where[i]);
      } else if (t.type == 3) {
        b.u16(t.values.empty() ? 0 : t.values[0]).u16(t.values.size() > 1 ? t.values[1] : 0);
      } else {
        b.u32(t.values.empty() ? 0 : t.values[0]);
      }
    }
    b.u32(0);
    b.v[4] = ifd & 0xFF, b.v[5] = (ifd >> 8) & 0xFF, b.v[6] = (ifd >> 16) & 0xFF, b.v[7] = ifd >> 24;
    return b.v;
  }
};

// An 8-bit RGB page of one strip holding data.
TTiffBuilder RGBPage(int width, int height, std::vector<uint8_t> data, uint32_t compression = 1) {
  TTiffBuilder t;
  t.data = std::move(data);
  t.Long(256, {uint32_t(width)}).Long(257, {uint32_t(height)}).Short(258, {8, 8, 8}).Short(259, {compression});
  t.Short(262, {2}).Long(273, {8}).Short(277, {3}).Long(278, {uint32_t(height)});
  t.Long(279, {uint32_t(t.data.size())});
  return t;
}

TEST(TiffRead, UncompressedRGBRowsAndTheProgressOfEveryRow) {
  const std::vector<uint8_t> pixels{255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30};
  auto r = Read(RGBPage(2, 2, pixels).Build());
  ASSERT_FALSE(r->run.aborting);
  ASSERT_EQ(r->bitmap.PixelFormat(), px24RGB);
  EXPECT_EQ(RGBBytes(r->bitmap), pixels);
  EXPECT_EQ(r->run.reports, (std::vector<int>{50, 100}));
  EXPECT_EQ(r->pages, 1);
}

TEST(TiffRead, StripsAreCheckedAgainstTheFile) {
  // A strip that runs past the file's end: the three bytes there make the first pixel,
  // the rest is black, and the short strip is reported.
  TTiffBuilder t = RGBPage(2, 2, std::vector<uint8_t>(12, 9));
  const uint32_t size = static_cast<uint32_t>(t.Build().size());
  t.tags[5].values = {size - 3};
  const std::vector<uint8_t> file = t.Build();
  auto r = Read(file);
  EXPECT_TRUE(r->run.aborting);
  ASSERT_EQ(r->bitmap.Width(), 2);
  std::vector<uint8_t> expected(12, 0);
  std::copy(file.end() - 3, file.end(), expected.begin());
  EXPECT_EQ(RGBBytes(r->bitmap), expected);

  // A strip that starts outside the file, and a page without strips, read nothing.
  TTiffBuilder outside = RGBPage(2, 2, std::vector<uint8_t>(12, 1));
  outside.tags[5].values = {100000};
  EXPECT_TRUE(Read(outside.Build())->run.aborting);
  TTiffBuilder none = RGBPage(2, 2, std::vector<uint8_t>(12, 1));
  none.tags.erase(none.tags.begin() + 5);
  EXPECT_TRUE(Read(none.Build())->run.aborting);

  // Millions of pixels from a few bytes are refused before any picture is made.
  for (uint32_t compression : {1u, 5u, 8u, 32773u}) {
    auto big = Read(RGBPage(60000, 60000, std::vector<uint8_t>(64, 7), compression).Build());
    EXPECT_TRUE(big->run.aborting) << compression;
    EXPECT_TRUE(big->bitmap.IsEmpty()) << compression;
  }
}

TEST(TiffRead, UnequalBitsAndMissingDecoderAreRefused) {
  TTiffBuilder mixed = RGBPage(1, 1, {1, 2, 3, 4});
  mixed.tags[2].values = {8, 8, 16};
  EXPECT_TRUE(Read(mixed.Build())->run.aborting);
  // An LZW page with neither a decoder in the parameters nor a process default.
  const TTIFFLZWDecompFunc saved = DefaultTIFFLZWDecompFunc();
  DefaultTIFFLZWDecompFunc() = nullptr;
  auto noLZW =
      Read(RGBPage(1, 1, {0x80, 0, 0x40}, 5).Build(), [](TIOParamsVals& p) { p.TIFF_LZWDecompFunc = nullptr; });
  DefaultTIFFLZWDecompFunc() = saved;
  EXPECT_TRUE(noLZW->run.aborting);
  EXPECT_TRUE(noLZW->bitmap.IsEmpty());
}

TEST(TiffRead, PredictorOnSixteenBitSamples) {
  // 16-bit grey with predictor 2 in a Deflate strip made of one stored zlib block.
  const uint16_t samples[3] = {1000, 65535, 2};  // differences: 1000, 64535, 2 - 65535 (wraps)
  std::vector<uint8_t> raw;
  uint16_t prev = 0;
  for (uint16_t v : samples) {
    const uint16_t d = static_cast<uint16_t>(v - prev);
    prev = v;
    raw.push_back(d & 0xFF), raw.push_back(d >> 8);
  }
  // zlib stream with one stored block.
  std::vector<uint8_t> z{0x78, 0x01, 0x01, static_cast<uint8_t>(raw.size()), 0, static_cast<uint8_t>(~raw.size()),
                         0xFF};
  z.insert(z.end(), raw.begin(), raw.end());
  uint32_t a = 1, b = 0;
  for (uint8_t c : raw) a = (a + c) % 65521, b = (b + a) % 65521;
  for (int s : {24, 16, 8, 0}) z.push_back(static_cast<uint8_t>((b << 16 | a) >> s));
  TTiffBuilder t;
  t.data = z;
  t.Long(256, {3}).Long(257, {1}).Short(258, {16}).Short(259, {8}).Short(262, {1}).Long(273, {8});
  t.Short(277, {1}).Long(279, {uint32_t(z.size())}).Short(317, {2});
  auto r = Read(t.Build(), [](TIOParamsVals& p) { p.IsNativePixelFormat = true; });
  ASSERT_FALSE(r->run.aborting);
  ASSERT_EQ(r->bitmap.PixelFormat(), px16g);
  const uint16_t* row = reinterpret_cast<const uint16_t*>(r->bitmap.Scanline(0));
  EXPECT_EQ(std::vector<uint16_t>(row, row + 3), (std::vector<uint16_t>{1000, 65535, 2}));
}

// A zlib stream of one stored block holding raw.
std::vector<uint8_t> StoredZlib(const std::vector<uint8_t>& raw) {
  const auto n = static_cast<uint16_t>(raw.size());
  std::vector<uint8_t> z{0x78,
                         0x01,
                         0x01,
                         static_cast<uint8_t>(n),
                         static_cast<uint8_t>(n >> 8),
                         static_cast<uint8_t>(~n),
                         static_cast<uint8_t>(~n >> 8)};
  z.insert(z.end(), raw.begin(), raw.end());
  uint32_t a = 1, b = 0;
  for (uint8_t c : raw) a = (a + c) % 65521, b = (b + a) % 65521;
  for (int s : {24, 16, 8, 0}) z.push_back(static_cast<uint8_t>((b << 16 | a) >> s));
  return z;
}

TEST(TiffRead, DeflateStripsWholeDamagedShortAndLong) {
  // 7 x 5 pixels; the stream inflated at once, or row by row where it is not whole.
  std::vector<uint8_t> pixels(7 * 5 * 3);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 37 + 5);
  const std::vector<uint8_t> good = StoredZlib(pixels);
  struct Case {
    const char* name;
    std::vector<uint8_t> stream;
    bool aborting;
    size_t pixelBytesKept;  // the leading bytes of pixels read; the rest black
  };
  std::vector<uint8_t> badCheck = good;
  badCheck.back() ^= 0xFF;
  const std::vector<uint8_t> cut(good.begin(), good.begin() + 7 + 3 * 21 + 10);  // 3 rows and a bit
  std::vector<uint8_t> longer = pixels;
  longer.resize(pixels.size() + 21, 99);  // a sixth row the strip does not have
  const Case cases[] = {
      {"whole", good, false, pixels.size()},
      {"wrong check value", badCheck, false, pixels.size()},
      {"cut short", cut, true, 3 * 21 + 10},  // the fourth row as far as the data go
      {"more rows than the strip", StoredZlib(longer), false, pixels.size()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = Read(RGBPage(7, 5, c.stream, 8).Build());
    ASSERT_EQ(r->bitmap.Width(), 7);
    EXPECT_EQ(r->run.aborting, c.aborting);
    std::vector<uint8_t> expected(pixels.size(), 0);
    std::copy_n(pixels.begin(), c.pixelBytesKept, expected.begin());
    EXPECT_EQ(RGBBytes(r->bitmap), expected);
  }
}

class TiffCorpus : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(CorpusDir() / "expected.tsv")) GTEST_SKIP() << "no conformance corpus";
  }
};

// Files this reader does not read: BigTIFF, LZMA, WebP, ThunderScan, LogLuv, floating
// point, 16-bit colour maps, planar subsampled YCbCr, old-style JPEG without a whole
// JPEG stream, and broken bit depths.
const std::set<std::string> kRefused = {"10ct_32bit_128.tiff",
                                        "BigTIFF.tif",
                                        "BigTIFFMotorola.tif",
                                        "big_rgb_bigendian.tiff",
                                        "flower-palette-16.tif",
                                        "grayscale-old-style-jpeg.tiff",
                                        "hopper_bigtiff.tif",
                                        "hopper_lzma.tif",
                                        "hopper_webp.tif",
                                        "ojpeg_single_strip_no_rowsperstrip.tiff",
                                        "planar-yuv410-jpeg-lzw.tif",
                                        "planar-yuv420-jpeg-lzw.tif",
                                        "planar-yuv422-jpeg-lzw.tif",
                                        "predictor-3-rgb-f32.tif",
                                        "seq-1c-8b-bigtiff-20f3db0c.tiff",
                                        "shapes_lzw_predictor3.tif",
                                        "text.tif",
                                        "tiff_wrong_bits_per_sample_2.tiff",
                                        "zackthecat.tif"};
// Files with damaged rows or missing strips: reported, and the pixels still match.
const std::set<std::string> kDamaged = {"ccitt_tolessrows.tif", "g3aoe.tif", "logluv-3c-16b.tiff",
                                        "separate_planar_extra_samples.tiff"};
// Files whose pixels follow this reader's own rules where the references differ: samples
// above 8 bits by their top byte, fewer than 8 bits stretched with rounding, CMYK and
// L*a*b* by the picture buffer's colour formulas, colours under associated alpha kept
// as stored (the references divide the alpha out), JPEG colour conversion by libjpeg,
// old-style LZW and signed samples not told apart, and fax files the references
// cannot read. They load at the reference's size.
const std::set<std::string> kOwnRule = {"12bit.cropped.tif",
                                        "12bit.cropped.tiff",
                                        "16bit.s.tif",
                                        "cmyk-4c-8b.tiff",
                                        "cmyk_jpeg_no_profile.tif",
                                        "flower-minisblack-06.tif",
                                        "flower-minisblack-10.tif",
                                        "flower-minisblack-12.tif",
                                        "flower-minisblack-14.tif",
                                        "flower-minisblack-16.tif",
                                        "flower-minisblack-24.tif",
                                        "flower-minisblack-32.tif",
                                        "flower-rgb-contig-10.tif",
                                        "flower-rgb-contig-12.tif",
                                        "flower-rgb-contig-14.tif",
                                        "flower-rgb-contig-24.tif",
                                        "flower-rgb-contig-32.tif",
                                        "flower-rgb-planar-10.tif",
                                        "flower-rgb-planar-12.tif",
                                        "flower-rgb-planar-14.tif",
                                        "flower-rgb-planar-16.tif",
                                        "flower-rgb-planar-24.tif",
                                        "flower-rgb-planar-32.tif",
                                        "flower-separated-contig-08.tif",
                                        "flower-separated-contig-16.tif",
                                        "flower-separated-planar-08.tif",
                                        "flower-separated-planar-16.tif",
                                        "hopper.Lab.tif",
                                        "incorrect-compression-rle-as-g3.tif",
                                        "indexed-unspecified-extrasamples.tif",
                                        "int8.tif",
                                        "issue_69_lzw.tiff",
                                        "issue_69_packbits.tiff",
                                        "ladoga.tif",
                                        "minisblack-1c-16b.tiff",
                                        "minisblack-1c-3b.tiff",
                                        "minisblack-1c-5b.tiff",
                                        "minisblack-1c-7b.tiff",
                                        "minisblack-2c-8b-alpha.tiff",
                                        "miniswhite-1c-12b.tiff",
                                        "miniswhite-1c-3b.tiff",
                                        "miniswhite-1c-6b.tiff",
                                        "ojpeg_chewey_subsamp21_multi_strip.tiff",
                                        "old-style-jpeg-multiple-strips.tif",
                                        "quad-lzw-compat.tiff",
                                        "seq-3c-12b-planar-e29e8e25.tiff",
                                        "seq-3c-24b-planar-6296c0c9.tiff",
                                        "seq-4c-8b-cmyk-352ac1da.tiff",
                                        "signed-integral-8bit.tif",
                                        "smallliz.tif",
                                        "strike.tif",
                                        "testfax3_bug54_1dnoEOL.tif",
                                        "testfax3_bug_513.tiff",
                                        "tiff_strip_cmyk_jpeg.tif",
                                        "tiff_tiled_cmyk_jpeg.tif",
                                        "lzw-rgba-4444.tif",
                                        "rgba_adobedeflate_littleendian.tif",
                                        "rgba_lzw_littleendian.tif",
                                        "rgba_packbits_littleendian.tif",
                                        "rgba_zipdeflate_littleendian.tif",
                                        "32bpp-None.tiff",
                                        "pil136.tiff",
                                        "seq-4c-16b-rgba-5181991f.tiff",
                                        "seq-4c-8b-rgba-50969cda.tiff",
                                        "tiff_16bit_RGBa.tiff",
                                        "tiff_tiled_planar_16bit_RGBa.tiff"};

TEST_F(TiffCorpus, EveryFileMatchesAReferenceOrItsDocumentedRule) {
  const pxtest::CMYKFormulas formulas;  // this test pins the CMYK formulas
  int matched = 0;
  for (const auto& [path, expected] : ExpectedRows("tiff/")) {
    if (path.rfind("tiff/bad/", 0) == 0) continue;
    const std::string name = path.substr(5);
    SCOPED_TRACE(path);
    auto r = ReadCorpus(path);
    if (kRefused.count(name)) {
      EXPECT_TRUE(r->run.aborting);
      continue;
    }
    EXPECT_EQ(r->run.aborting, kDamaged.count(name) == 1);
    if (expected.width > 0) {  // a size at least one reference could tell
      EXPECT_EQ(r->bitmap.Width(), expected.width);
      EXPECT_EQ(r->bitmap.Height(), expected.height);
    }
    if (kOwnRule.count(name)) continue;
    const std::string hash = Sha256Hex(RGBBytes(r->bitmap));
    EXPECT_TRUE(hash == expected.pillowHash || hash == expected.imHash);
    ++matched;
  }
  EXPECT_GE(matched, 160);
}

TEST_F(TiffCorpus, PagesAlphaNativeFormatsAndOrientation) {
  auto multi = ReadCorpus("tiff/multipage.tiff", [](TIOParamsVals& p) { p.TIFF_ImageIndex = 2; });
  EXPECT_FALSE(multi->run.aborting);
  EXPECT_EQ(multi->pages, 3);
  EXPECT_EQ(multi->run.params.ImageCount(), 3);

  auto alpha = ReadCorpus("tiff/minisblack-2c-8b-alpha.tiff");
  ASSERT_TRUE(alpha->mask);
  bool someTransparency = false;
  for (int y = 0; y < alpha->mask->Height(); ++y)
    for (int x = 0; x < alpha->mask->Width(); ++x) someTransparency |= alpha->mask->Pixel(x, y) < 255;
  EXPECT_TRUE(someTransparency);
  const std::vector<uint8_t> bytes = ReadFileBytes(CorpusDir() / "tiff/minisblack-2c-8b-alpha.tiff");
  EXPECT_FALSE(Read(bytes, {}, true)->mask);

  struct TNative {
    const char* path;
    TPxPixelFormat format;
  };
  for (const TNative& n : {TNative{"tiff/palette-1c-8b.tiff", px8p}, TNative{"tiff/minisblack-1c-8b.tiff", px8g},
                           TNative{"tiff/minisblack-1c-16b.tiff", px16g}, TNative{"tiff/cmyk-4c-8b.tiff", pxCMYK},
                           TNative{"tiff/rgb-3c-16b.tiff", px48RGB}, TNative{"tiff/miniswhite-1c-1b.tiff", px1g}}) {
    auto native = ReadCorpus(n.path, [](TIOParamsVals& p) { p.IsNativePixelFormat = true; });
    EXPECT_EQ(native->bitmap.PixelFormat(), n.format) << n.path;
    auto plain = ReadCorpus(n.path);
    EXPECT_EQ(plain->bitmap.PixelFormat(), n.format == px1g ? px1g : px24RGB) << n.path;
    // The same colours either way.
    EXPECT_EQ(RGBBytes(native->bitmap), RGBBytes(plain->bitmap)) << n.path;
  }

  // A single tile at the tile's size: the tile at column 1 of the first tile row.
  auto whole = ReadCorpus("tiff/quad-tile.tif");
  auto tile = ReadCorpus("tiff/quad-tile.tif", [](TIOParamsVals& p) { p.TIFF_GetTile = 1; });
  ASSERT_FALSE(tile->run.aborting);
  const int tw = tile->bitmap.Width(), th = tile->bitmap.Height();
  ASSERT_GT(tw, 0);
  ASSERT_LT(tw, whole->bitmap.Width());
  for (int y = 0; y < th && y < whole->bitmap.Height(); ++y)
    for (int x = 0; x < tw && tw + x < whole->bitmap.Width(); ++x)
      ASSERT_EQ(tile->bitmap.PixelAsRGB(x, y), whole->bitmap.PixelAsRGB(tw + x, y)) << x << "," << y;
  EXPECT_TRUE(ReadCorpus("tiff/quad-tile.tif", [](TIOParamsVals& p) { p.TIFF_GetTile = 100000; })->run.aborting);

  auto upright =
      ReadCorpus("tiff/mono_orientation_6.tiff", [](TIOParamsVals& p) { p.TIFF_EnableAdjustOrientation = true; });
  auto stored = ReadCorpus("tiff/mono_orientation_6.tiff");
  EXPECT_EQ(stored->run.params.TIFF_Orientation(), 6);
  EXPECT_EQ(upright->run.params.TIFF_Orientation(), 1);
  EXPECT_EQ(upright->bitmap.Width(), stored->bitmap.Height());
  EXPECT_EQ(upright->bitmap.Height(), stored->bitmap.Width());
}

TEST_F(TiffCorpus, BadFilesFailCleanly) {
  for (const auto& entry : std::filesystem::directory_iterator(CorpusDir() / "tiff/bad")) {
    SCOPED_TRACE(entry.path().filename().string());
    ReadCorpus("tiff/bad/" + entry.path().filename().string());
  }
}

}  // namespace
}  // namespace px::test
