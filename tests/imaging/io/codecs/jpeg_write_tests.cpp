// JPEG writing: what the options put in the file (checked in its segments), colour
// spaces read back, and the failures.
#include "cmyk_formulas.h"
#include <gtest/gtest.h>

#include "jpeg_test_util.h"
#include "platform/exceptions.h"

namespace px::test {
namespace {

// Returns the first segment with the given marker code, or nullptr; because Segments stops at the
// first start-of-scan, markers written after it are never found here.
const TSegment* Find(const std::vector<TSegment>& segments, uint8_t code) {
  for (const TSegment& s : segments)
    if (s.code == code) return &s;
  return nullptr;
}

// Fills a width × height gradient, lets setup change a default parameter set, then encodes through
// EncodeJPEG, which prepares the markers first and expects no abort.
std::vector<uint8_t> Encode(const std::function<void(TIOParamsVals&)>& setup, int width = 40, int height = 24) {
  TPxBitmap b;
  FillGradient(b, width, height);
  TIOParamsVals params;
  setup(params);
  return EncodeJPEG(b, params);
}

// Component sampling bytes (h << 4 | v) of the frame header.
std::vector<int> Sampling(const TSegment& sof) {
  // In the frame header's data, byte 0 is the precision, bytes 1–4 the height and width, byte 5
  // the component count, then three bytes per component (id, sampling, table), so with three
  // components the sampling bytes sit at 7, 10 and 13.
  std::vector<int> out;
  const int components = static_cast<uint8_t>(sof.data[5]);
  for (int c = 0; c < components; ++c) out.push_back(static_cast<uint8_t>(sof.data[6 + 3 * c + 1]));
  return out;
}

TEST(JPEGWriteTest, DefaultsWriteBaselineYCbCr) {
  const std::vector<uint8_t> file = Encode([](TIOParamsVals& p) { p.SetDpi(150); });
  const auto segments = Segments(file);
  ASSERT_FALSE(segments.empty());
  // JFIF first, in dots per inch.
  ASSERT_EQ(segments[0].code, 0xE0);
  EXPECT_EQ(segments[0].data.substr(0, 5), std::string("JFIF\0", 5));
  // APP0 data holds the identifier in bytes 0–4, the version in 5–6, the unit byte at 7 (1 means
  // dots per inch) and the horizontal density big-endian in 8–9; 150 fits in the low byte at 9.
  EXPECT_EQ(segments[0].data[7], 1);
  EXPECT_EQ(static_cast<uint8_t>(segments[0].data[9]), 150);
  // Baseline, 2 x 2 luminance sampling, no EXIF, no Adobe marker.
  const TSegment* sof = Find(segments, 0xC0);
  ASSERT_TRUE(sof);
  // 0x22 is 2 horizontal by 2 vertical for luminance against 1 × 1 for both chroma components.
  EXPECT_EQ(Sampling(*sof), (std::vector<int>{0x22, 0x11, 0x11}));
  EXPECT_FALSE(Find(segments, 0xE1));
  EXPECT_FALSE(Find(segments, 0xEE));
  // Quality 80 scales the standard luminance table by 40 %: its first entry 16 becomes 6.
  const TSegment* dqt = Find(segments, 0xDB);
  ASSERT_TRUE(dqt);
  // No quality is set, so this pins the default; data[0] holds the table's precision and number,
  // making data[1] the first entry of table 0 (16 × 40 / 100 = 6.4, stored as 6).
  EXPECT_EQ(dqt->data[1], 6);
}

TEST(JPEGWriteTest, OptionsReachTheFile) {
  // frame is the start-of-frame code the option must produce (0xC0 baseline, 0xC2 progressive) and
  // sampling its component bytes; YCCK samples K like luminance.
  struct TCase {
    const char* name;
    std::function<void(TIOParamsVals&)> setup;
    uint8_t frame;
    std::vector<int> sampling;
  };
  const TCase cases[] = {
      {"medium sampling", [](TIOParamsVals& p) { p.JPEG_CromaSubsampling = ioJPEG_MEDIUM; }, 0xC0, {0x21, 0x11, 0x11}},
      {"no subsampling", [](TIOParamsVals& p) { p.JPEG_CromaSubsampling = ioJPEG_NONE; }, 0xC0, {0x11, 0x11, 0x11}},
      {"progressive", [](TIOParamsVals& p) { p.JPEG_Progressive = true; }, 0xC2, {0x22, 0x11, 0x11}},
      {"optimised", [](TIOParamsVals& p) { p.JPEG_OptimalHuffman = true; }, 0xC0, {0x22, 0x11, 0x11}},
      {"grey", [](TIOParamsVals& p) { p.JPEG_ColorSpace = ioJPEG_GRAYLEV; }, 0xC0, {0x11}},
      {"rgb", [](TIOParamsVals& p) { p.JPEG_ColorSpace = ioJPEG_RGB; }, 0xC0, {0x11, 0x11, 0x11}},
      {"cmyk", [](TIOParamsVals& p) { p.JPEG_ColorSpace = ioJPEG_CMYK; }, 0xC0, {0x11, 0x11, 0x11, 0x11}},
      {"ycck", [](TIOParamsVals& p) { p.JPEG_ColorSpace = ioJPEG_YCbCrK; }, 0xC0, {0x22, 0x11, 0x11, 0x22}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto segments = Segments(Encode(c.setup));
    const TSegment* sof = Find(segments, c.frame);
    ASSERT_TRUE(sof);
    EXPECT_EQ(Sampling(*sof), c.sampling);
  }
  // Optimised tables make a smaller file.
  EXPECT_LT(Encode([](TIOParamsVals& p) { p.JPEG_OptimalHuffman = true; }).size(),
            Encode([](TIOParamsVals&) {}).size());
  // Higher quality, larger file.
  EXPECT_LT(Encode([](TIOParamsVals& p) { p.JPEG_Quality = 30; }).size(),
            Encode([](TIOParamsVals& p) { p.JPEG_Quality = 95; }).size());
  // A resolution of 0 is written as 300.
  const auto zero = Segments(Encode([](TIOParamsVals& p) { p.SetDpi(0); }));
  // zero[0] is the JFIF segment; its density is read big-endian from bytes 8–9, and 300 needs both
  // of them (0x01, 0x2C).
  EXPECT_EQ((uint8_t(zero[0].data[8]) << 8) | uint8_t(zero[0].data[9]), 300);
}

TEST(JPEGWriteTest, ColourSpacesReadBack) {
  const pxtest::CMYKFormulas formulas;  // this test pins the CMYK formulas
  TPxBitmap b;
  FillGradient(b, 48, 32);
  for (const auto space : {ioJPEG_YCbCr, ioJPEG_RGB, ioJPEG_GRAYLEV, ioJPEG_CMYK, ioJPEG_YCbCrK}) {
    SCOPED_TRACE(int(space));
    TIOParamsVals params;
    params.JPEG_ColorSpace = space;
    params.JPEG_Quality = 95;
    params.JPEG_CromaSubsampling = ioJPEG_NONE;
    const auto segments = Segments(EncodeJPEG(b, params));
    // The library writes an Adobe marker for RGB, CMYK and YCCK.
    EXPECT_EQ(Find(segments, 0xEE) != nullptr, space == ioJPEG_RGB || space == ioJPEG_CMYK || space == ioJPEG_YCbCrK);
    const auto d = DecodeJPEG(EncodeJPEG(b, params));
    EXPECT_EQ(d->params.JPEG_ColorSpace, space);
    if (space == ioJPEG_GRAYLEV) {
      const TRGB p = d->bitmap.Pixel24RGB(20, 10), q = b.Pixel24RGB(20, 10);
      // Grey is compared with a weighted sum of the source's channels (21, 71 and 8 per cent,
      // truncated by integer division), within 6 levels.
      EXPECT_NEAR(p.r, (21 * q.r + 71 * q.g + 8 * q.b) / 100, 6);
    } else {
      EXPECT_LE(MaxDifference(b, d->bitmap), 12);
    }
  }
}

TEST(JPEGWriteTest, CMYKIsStoredAsInvertedInks) {
  TPxBitmap b(16, 16, px24RGB);
  b.Fill(RGBToColor(200, 100, 50));
  TIOParamsVals params;
  params.JPEG_ColorSpace = ioJPEG_CMYK;
  params.JPEG_Quality = 100;
  TJPEGDecodeOptions native;
  native.NativeFormat = true;
  const auto d = DecodeJPEG(EncodeJPEG(b, params), native);
  ASSERT_EQ(d->bitmap.PixelFormat(), pxCMYK);
  // K is the brightest channel (200); C, M, Y scale red, green, blue up to it.
  const TCMYK c = d->bitmap.PixelCMYK(8, 8);
  // C is 200 × 255 / 200 = 255, M is 100 × 255 / 200 = 127.5 and Y is 50 × 255 / 200 = 63.75, all
  // within the tolerance of 1.
  EXPECT_NEAR(c.c, 255, 1);
  EXPECT_NEAR(c.m, 127, 1);
  EXPECT_NEAR(c.y, 63, 1);
  EXPECT_NEAR(c.k, 200, 1);
}

TEST(JPEGWriteTest, PicturesInOtherFormatsAreConverted) {
  TPxBitmap grey(8, 8, px8g);
  grey.Fill(90);
  TIOParamsVals params;
  const auto d = DecodeJPEG(EncodeJPEG(grey, params));
  EXPECT_NEAR(d->bitmap.Pixel24RGB(3, 3).g, 90, 2);
}

TEST(JPEGWriteTest, EmptyPictureWritesNothing) {
  TPxBitmap empty;
  TIOParamsVals params;
  TPxMemoryStream out;
  TRun run;
  // Called directly instead of through EncodeJPEG, whose check that the run does not abort would
  // fail here.
  EncodeJPEGStream(out, empty, params, run.progress);
  EXPECT_TRUE(run.aborting);
  EXPECT_EQ(out.Size(), 0);
}

TEST(JPEGWriteTest, ShortWriteSetsTheAbortFlag) {
  TPxBitmap b;
  FillRandomRGB(b, 400, 300, 1);
  TIOParamsVals params;
  TShortStream out(1000);
  TRun run;
  // A failed write surfaces as the abort flag rather than an exception, and the stream keeps the
  // bytes it accepted.
  EXPECT_NO_THROW(EncodeJPEGStream(out, b, params, run.progress));
  EXPECT_TRUE(run.aborting);
  EXPECT_EQ(out.Size(), 1000);
}

TEST(JPEGWriteTest, LibraryErrorsRaiseWithTheMessage) {
  TPxBitmap b;
  FillGradient(b, 8, 8);
  TIOParamsVals params;
  // A segment's length field counts its own two bytes, so a segment holds at most 65533 data
  // bytes; 65534 + 2 = 65536 does not fit in 16 bits.
  params.JPEG_MarkerList.AddMarker(0xFE, std::string(65534, 'x'));  // one byte too long
  TPxMemoryStream out;
  TRun run;
  try {
    EncodeJPEGStream(out, b, params, run.progress);
    FAIL() << "no exception";
  } catch (const EPxJpegException& e) {
    EXPECT_STREQ(e.what(), "Bogus marker length");
  }
  EXPECT_TRUE(run.aborting);
}

TEST(JPEGWriteTest, ProgressEndsAtAHundred) {
  TPxBitmap b;
  // 300 rows give many progress reports; they must never go down and must end at 100.
  FillGradient(b, 8, 300);
  TIOParamsVals params;
  TPxMemoryStream out;
  TRun run;
  EncodeJPEGStream(out, b, params, run.progress);
  ASSERT_FALSE(run.reported.empty());
  EXPECT_EQ(run.reported.back(), 100);
  EXPECT_TRUE(std::is_sorted(run.reported.begin(), run.reported.end()));
}

}  // namespace
}  // namespace px::test
