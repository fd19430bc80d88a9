// JPEG reading: the public JPEG files against their reference decodes, broken and
// truncated files, data in front of the image, resolution from JFIF and EXIF, colour
// spaces, reduced sizes, orientation and the EXIF thumbnail.
#include <lcms2.h>

#include "cmyk_formulas.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "imaging/io/codecs/jpeg_lib.h"
#include "jpeg_test_util.h"

namespace px::test {
namespace {

class JPEGCorpusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveCorpus()) GTEST_SKIP() << "conformance corpus not found at " << CorpusDir();
  }
};

std::unique_ptr<TDecodedJPEG> DecodeCorpus(const std::string& path, TJPEGDecodeOptions options = {}) {
  return DecodeJPEG(ReadFileBytes(CorpusDir() / path), options);
}

// Every readable file decodes to the reference pixels; CMYK files are checked by their
// own rule below (the reference uses another CMYK formula). Files the reference cannot
// read (12-bit and lossless processes) are refused.
TEST_F(JPEGCorpusTest, DecodesLikeTheReference) {
  int compared = 0;
  for (const auto& [path, e] : ExpectedRows("jpeg/")) {
    if (path.rfind("jpeg/bad/", 0) == 0 || e.mode == "CMYK") continue;
    SCOPED_TRACE(path);
    const auto d = DecodeCorpus(path);
    if (e.rgbHash == "unreadable") {
      EXPECT_TRUE(d->run.aborting);
      continue;
    }
    EXPECT_FALSE(d->run.aborting);
    ASSERT_EQ(d->bitmap.Width(), e.width);
    ASSERT_EQ(d->bitmap.Height(), e.height);
    EXPECT_EQ(d->rows, e.height);
    EXPECT_EQ(Sha256Hex(PixelBytes(d->bitmap, false)), e.rgbHash);
    ++compared;
  }
  EXPECT_GT(compared, 80);
}

// Adobe CMYK and YCCK files store inverted inks: red = C x K / 255 of the stored bytes,
// which the native pxCMYK picture keeps.
TEST_F(JPEGCorpusTest, CMYKFilesUseTheInvertedInkFormula) {
  const pxtest::CMYKFormulas formulas;  // this test pins the CMYK formulas
  for (const char* path : {"jpeg/jpg-cmyk-1.jpg", "jpeg/ycck.jpg", "jpeg/pil_sample_cmyk.jpg"}) {
    SCOPED_TRACE(path);
    const auto rgb = DecodeCorpus(path);
    TJPEGDecodeOptions native;
    native.NativeFormat = true;
    const auto cmyk = DecodeCorpus(path, native);
    EXPECT_EQ(rgb->params.SamplesPerPixel, 4);
    ASSERT_EQ(cmyk->bitmap.PixelFormat(), pxCMYK);
    ASSERT_EQ(rgb->bitmap.PixelFormat(), px24RGB);
    for (int y = 0; y < rgb->bitmap.Height(); y += 7)
      for (int x = 0; x < rgb->bitmap.Width(); x += 5) {
        const TCMYK c = cmyk->bitmap.PixelCMYK(x, y);
        ASSERT_EQ(rgb->bitmap.Pixel24RGB(x, y),
                  (TRGB{uint8_t(c.y * c.k / 255), uint8_t(c.m * c.k / 255), uint8_t(c.c * c.k / 255)}));
      }
  }
  EXPECT_EQ(DecodeCorpus("jpeg/ycck.jpg")->params.JPEG_ColorSpace, ioJPEG_YCbCrK);
  EXPECT_EQ(DecodeCorpus("jpeg/jpg-cmyk-1.jpg")->params.JPEG_ColorSpace, ioJPEG_CMYK);
}

// With colour management on (the default) CMYK files go through the CMYK profile to
// sRGB: the picture is within a step of what Little CMS itself gives for the stored
// bytes, and not what the formula gives.
TEST_F(JPEGCorpusTest, CMYKFilesAreColourManagedByDefault) {
  const std::filesystem::path profile = CMYKColorManagementSettings().Profile;
  ASSERT_TRUE(CMYKColorManagementAvailable()) << "no CMYK profile at " << profile;
  cmsHPROFILE cmykProfile = cmsOpenProfileFromFile(profile.c_str(), "r");
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHTRANSFORM reference = cmsCreateTransform(cmykProfile, TYPE_CMYK_8_REV, srgb, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
  ASSERT_TRUE(reference);
  for (const char* path : {"jpeg/jpg-cmyk-2.jpg", "jpeg/ycck.jpg"}) {
    SCOPED_TRACE(path);
    const auto managed = DecodeCorpus(path);
    TJPEGDecodeOptions native;
    native.NativeFormat = true;
    const auto cmyk = DecodeCorpus(path, native);
    ASSERT_EQ(cmyk->bitmap.PixelFormat(), pxCMYK);
    int worst = 0, formulaGap = 0;
    for (int y = 0; y < managed->bitmap.Height(); y += 3)
      for (int x = 0; x < managed->bitmap.Width(); x += 3) {
        const TCMYK c = cmyk->bitmap.PixelCMYK(x, y);
        const uint8_t in[4] = {c.c, c.m, c.y, c.k};
        uint8_t want[3];
        cmsDoTransform(reference, in, want, 1);
        const TRGB got = managed->bitmap.Pixel24RGB(x, y);
        worst = std::max({worst, std::abs(got.r - want[0]), std::abs(got.g - want[1]), std::abs(got.b - want[2])});
        const TRGB f = CMYKToRGBFormula(c);
        formulaGap = std::max({formulaGap, std::abs(got.r - f.r), std::abs(got.g - f.g), std::abs(got.b - f.b)});
      }
    EXPECT_LE(worst, 2);
    EXPECT_GT(formulaGap, 20) << "the formula, not the profile";
  }
  cmsDeleteTransform(reference);
  cmsCloseProfile(srgb);
  cmsCloseProfile(cmykProfile);
  // A profile that cannot be read: the formulas serve.
  const std::filesystem::path saved = CMYKColorManagementSettings().Profile;
  CMYKColorManagementSettings().Profile = "/nonexistent/profile.icc";
  EXPECT_FALSE(CMYKColorManagementAvailable());
  EXPECT_EQ(CMYKToRGB(TCMYK{200, 100, 50, 128}), CMYKToRGBFormula(TCMYK{200, 100, 50, 128}));
  CMYKColorManagementSettings().Profile = saved;
  EXPECT_TRUE(CMYKColorManagementAvailable());
}

// Truncated files load complete in size, with the library's warnings counted; every
// other broken file is refused without a crash.
TEST_F(JPEGCorpusTest, BrokenFiles) {
  const std::set<std::string> loadWithWarnings = {"jpeg/bad/peacock.default.truncated.jpeg",
                                                  "jpeg/bad/peacock.progressive.truncated.jpeg",
                                                  "jpeg/bad/truncated_jpeg.jpg"};
  // Corrupt data the library reads past, with a warning (as the reference does). The
  // last one's picture is whole, but the data after it makes finishing fail.
  const std::set<std::string> loadLikeTheReference = {
      "jpeg/bad/dc-predictor-overflow.jpg", "jpeg/bad/subtract-with-overflow.jpg",
      "jpeg/bad/hippopotamus-bad-comment-length.jpeg", "jpeg/bad/3976a754ef0aca80e84e2c403d714579.jpg",
      "jpeg/bad/8a9cc8eeed66aeb423a91c44111d9450.jpg"};
  const std::string failsToFinish = "jpeg/bad/8a9cc8eeed66aeb423a91c44111d9450.jpg";
  const auto expected = ExpectedRows("jpeg/bad/");
  for (const auto& entry : std::filesystem::directory_iterator(CorpusDir() / "jpeg/bad")) {
    const std::string path = "jpeg/bad/" + entry.path().filename().string();
    SCOPED_TRACE(path);
    const auto d = DecodeCorpus(path);
    if (loadWithWarnings.count(path)) {
      EXPECT_FALSE(d->run.aborting);
      EXPECT_GT(d->params.JPEG_WarningTot, 0);
      EXPECT_EQ(d->rows, d->bitmap.Height());
      if (expected.count(path) && expected.at(path).height > 0) EXPECT_EQ(d->bitmap.Height(), expected.at(path).height);
    } else if (loadLikeTheReference.count(path)) {
      EXPECT_EQ(d->run.aborting, path == failsToFinish);
      EXPECT_EQ(Sha256Hex(PixelBytes(d->bitmap, false)), expected.at(path).rgbHash);
    } else {
      EXPECT_TRUE(d->run.aborting);
    }
  }
}

TEST_F(JPEGCorpusTest, ICCProfileIsAssembledFromItsChunks) {
  // ycck.jpg spreads its profile over 18 APP2 markers, which stay in the marker list.
  const auto d = DecodeCorpus("jpeg/ycck.jpg");
  ASSERT_GT(d->params.InputICCProfile.size(), 128u);
  const auto& p = d->params.InputICCProfile;
  EXPECT_EQ((uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]), p.size());
  int app2 = 0;
  for (const auto& m : d->params.JPEG_MarkerList.Markers()) app2 += m.Type == 0xE2;
  EXPECT_EQ(app2, 18);
  // A chunk missing: no profile.
  std::vector<uint8_t> file = ReadFileBytes(CorpusDir() / "jpeg/ycck.jpg");
  const std::string needle("ICC_PROFILE\0\x05", 13);
  const auto at = std::search(file.begin(), file.end(), needle.begin(), needle.end());
  ASSERT_NE(at, file.end());
  *(at + 11) = 'X';
  EXPECT_TRUE(DecodeJPEG(file)->params.InputICCProfile.empty());
}

TEST_F(JPEGCorpusTest, JFIFCentimetresAndPhotoshopResolution) {
  const auto cm = DecodeCorpus("jpeg/jfif_unit_cm.jpg");
  EXPECT_FALSE(cm->run.aborting);
  EXPECT_GT(cm->params.DpiX(), 1);
  const auto ps = DecodeCorpus("jpeg/photoshop-200dpi.jpg");
  EXPECT_EQ(ps->params.DpiX(), 200);
}

// ---- files made here ----

std::vector<uint8_t> SmallJPEG(int width = 32, int height = 24, const std::function<void(TIOParamsVals&)>& setup = {}) {
  TPxBitmap b;
  FillGradient(b, width, height);
  TIOParamsVals params;
  if (setup) setup(params);
  return EncodeJPEG(b, params);
}

// Sets the JFIF header's density unit and values (the library writes it first).
std::vector<uint8_t> WithDensity(std::vector<uint8_t> file, uint8_t unit, uint16_t x, uint16_t y) {
  EXPECT_EQ(std::string(file.begin() + 6, file.begin() + 10), "JFIF");
  file[13] = unit;
  file[14] = uint8_t(x >> 8), file[15] = uint8_t(x);
  file[16] = uint8_t(y >> 8), file[17] = uint8_t(y);
  return file;
}

TEST(JPEGReadTest, ParametersOfTheFile) {
  const auto d = DecodeJPEG(SmallJPEG(32, 24, [](TIOParamsVals& p) {
    p.SetDpi(72);
    p.JPEG_Progressive = true;
  }));
  EXPECT_FALSE(d->run.aborting);
  EXPECT_EQ(d->rows, 24);
  EXPECT_EQ(d->params.Width, 32);
  EXPECT_EQ(d->params.OriginalHeight, 24);
  EXPECT_EQ(d->params.BitsPerSample, 8);
  EXPECT_EQ(d->params.SamplesPerPixel, 3);
  EXPECT_EQ(d->params.ImageCount(), 1);
  EXPECT_EQ(d->params.JPEG_ColorSpace, ioJPEG_YCbCr);
  EXPECT_TRUE(d->params.JPEG_Progressive);
  EXPECT_EQ(d->params.DpiX(), 72);
  EXPECT_EQ(d->params.JPEG_WarningTot, 0);
  EXPECT_EQ(d->bitmap.PixelFormat(), px24RGB);
  EXPECT_EQ(d->run.reported.back(), 100);
  // The library's own JFIF header is not kept among the markers.
  EXPECT_EQ(d->params.JPEG_MarkerList.Count(), 0);
}

TEST(JPEGReadTest, DataInFrontOfTheImage) {
  const std::vector<uint8_t> jpeg = SmallJPEG();
  for (const auto& [junk, loads] :
       {std::pair{100, true}, std::pair{149, true}, std::pair{150, false}, std::pair{200, false}}) {
    SCOPED_TRACE(junk);
    std::vector<uint8_t> file(static_cast<size_t>(junk), 0x55);
    file.insert(file.end(), jpeg.begin(), jpeg.end());
    const auto d = DecodeJPEG(file, {}, [](TIOParamsVals& p) { p.Width = 77; });
    EXPECT_EQ(d->run.aborting, !loads);
    EXPECT_EQ(d->params.Width, loads ? 32 : 77);  // a refused file changes nothing
  }
}

TEST(JPEGReadTest, ResolutionFromTheJFIFHeader) {
  struct TCase {
    uint8_t unit;
    uint16_t x, y;
    int dpiX, dpiY;
  };
  // Dots per centimetre are truncated after scaling; an aspect-only header gives its
  // aspect numbers (the loader turns values below 2 into the default).
  for (const TCase c :
       {TCase{2, 118, 118, 299, 299}, TCase{1, 72, 96, 72, 96}, TCase{0, 1, 1, 1, 1}, TCase{0, 3, 2, 3, 2}}) {
    SCOPED_TRACE(testing::Message() << int(c.unit) << " " << c.x);
    const auto d = DecodeJPEG(WithDensity(SmallJPEG(), c.unit, c.x, c.y));
    EXPECT_EQ(d->params.DpiX(), c.dpiX);
    EXPECT_EQ(d->params.DpiY(), c.dpiY);
  }
}

TEST(JPEGReadTest, ResolutionFromEXIFWhenJFIFStatesNone) {
  auto withExif = [](double resolution, int unit) {
    return SmallJPEG(32, 24, [&](TIOParamsVals& p) {
      p.EXIF_HasEXIFData = true;
      p.SetEXIF_XResolution(resolution);
      p.SetEXIF_YResolution(resolution);
      p.Exif().EXIF_ResolutionUnit = unit;
    });
  };
  // JFIF 1:1 without units: the EXIF resolution counts.
  EXPECT_EQ(DecodeJPEG(WithDensity(withExif(180, 2), 0, 1, 1))->params.DpiX(), 180);
  // The EXIF block states the same resolution per centimetre: taken once, in inches.
  const auto cm = DecodeJPEG(WithDensity(withExif(182.88, 3), 0, 1, 1));
  EXPECT_EQ(cm->params.DpiX(), 182);
  EXPECT_EQ(cm->params.Exif().EXIF_ResolutionUnit, 3);
  // A real JFIF resolution wins, and the EXIF fields follow it.
  const auto jfif = DecodeJPEG(WithDensity(withExif(180, 2), 1, 96, 96));
  EXPECT_EQ(jfif->params.DpiX(), 96);
  EXPECT_EQ(jfif->params.EXIF_XResolution(), 96);
  EXPECT_TRUE(jfif->params.EXIF_HasEXIFData);
}

TEST(JPEGReadTest, GreyFilesNativeOrNot) {
  const std::vector<uint8_t> grey = SmallJPEG(8, 8, [](TIOParamsVals& p) { p.JPEG_ColorSpace = ioJPEG_GRAYLEV; });
  const auto wide = DecodeJPEG(grey);
  EXPECT_EQ(wide->params.JPEG_ColorSpace, ioJPEG_GRAYLEV);
  EXPECT_EQ(wide->params.SamplesPerPixel, 1);
  ASSERT_EQ(wide->bitmap.PixelFormat(), px24RGB);
  TJPEGDecodeOptions native;
  native.NativeFormat = true;
  const auto narrow = DecodeJPEG(grey, native);
  ASSERT_EQ(narrow->bitmap.PixelFormat(), px8g);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const uint8_t v = narrow->bitmap.Pixel8(x, y);
      ASSERT_EQ(wide->bitmap.Pixel24RGB(x, y), (TRGB{v, v, v}));
    }
}

TEST(JPEGReadTest, ReducedSizes) {
  const std::vector<uint8_t> file = SmallJPEG(64, 40);
  struct TCase {
    TIOJPEGScale scale;
    int requestW, requestH, used, width, height;
  };
  for (const TCase c : {TCase{ioJPEG_FULLSIZE, 0, 0, 1, 64, 40}, TCase{ioJPEG_HALF, 0, 0, 2, 32, 20},
                        TCase{ioJPEG_QUARTER, 0, 0, 4, 16, 10}, TCase{ioJPEG_EIGHTH, 0, 0, 8, 8, 5},
                        TCase{ioJPEG_AUTOCALC, 16, 10, 4, 16, 10}, TCase{ioJPEG_AUTOCALC, 17, 10, 2, 32, 20},
                        TCase{ioJPEG_AUTOCALC, 0, 10, 1, 64, 40}, TCase{ioJPEG_AUTOCALC, 1, 1, 8, 8, 5}}) {
    SCOPED_TRACE(testing::Message() << int(c.scale) << " " << c.requestW);
    const auto d = DecodeJPEG(file, {}, [&](TIOParamsVals& p) {
      p.JPEG_Scale = c.scale;
      p.Width = c.requestW;
      p.Height = c.requestH;
    });
    EXPECT_EQ(d->params.JPEG_Scale_Used, c.used);
    EXPECT_EQ(d->bitmap.Width(), c.width);
    EXPECT_EQ(d->bitmap.Height(), c.height);
    EXPECT_EQ(d->params.OriginalWidth, 64);
  }
}

TEST(JPEGReadTest, PreviewFillsOnlyTheParameters) {
  TJPEGDecodeOptions preview;
  preview.Preview = true;
  const auto d = DecodeJPEG(SmallJPEG(40, 30), preview, [](TIOParamsVals& p) { p.JPEG_Scale = ioJPEG_HALF; });
  EXPECT_FALSE(d->run.aborting);
  EXPECT_TRUE(d->bitmap.IsEmpty());
  EXPECT_EQ(d->rows, 0);
  EXPECT_EQ(d->params.Width, 40);  // the stored size, not the reduced one
  EXPECT_EQ(d->params.Height, 30);
}

TEST(JPEGReadTest, TruncatedFileLoadsCompleteInSize) {
  TPxBitmap b;
  FillRandomRGB(b, 96, 96, 3);
  TIOParamsVals params;
  std::vector<uint8_t> file = EncodeJPEG(b, params);
  file.resize(file.size() / 2);
  TPxBitmap target(96, 96, px24RGB);
  target.Fill(0xFFFFFF);
  TIOParamsVals readParams;
  TRun run;
  TPxMemoryStream stream(std::span<const uint8_t>(file.data(), file.size()));
  EXPECT_EQ(DecodeJPEGStream(stream, target, readParams, run.progress), 96);
  EXPECT_FALSE(run.aborting);
  EXPECT_GT(readParams.JPEG_WarningTot, 0);
  EXPECT_NE(readParams.JPEG_WarningCode, 0);
  EXPECT_LT(MaxDifference(target, b), 256);
  // The rows the data never reached are the library's fill, not the old white.
  EXPECT_NE(target.Pixel24RGB(50, 95), (TRGB{255, 255, 255}));
}

TEST(JPEGReadTest, EmptyOrForeignDataAborts) {
  for (const std::vector<uint8_t>& bytes :
       {std::vector<uint8_t>{}, std::vector<uint8_t>{0xFF, 0xD8, 0xFF}, std::vector<uint8_t>(500, 0x42)}) {
    const auto d = DecodeJPEG(bytes);
    EXPECT_TRUE(d->run.aborting);
    EXPECT_EQ(d->rows, 0);
  }
}

// A header claiming far more samples than the data could code (here 60000 x 60000 in
// a few hundred bytes) is refused before anything is allocated.
TEST(JPEGReadTest, ClaimsBeyondTheDataAreRefused) {
  std::vector<uint8_t> file = SmallJPEG(16, 16);
  const uint8_t frameMarker[] = {0xFF, 0xC0};
  const auto sof = std::search(file.begin(), file.end(), std::begin(frameMarker), std::end(frameMarker));
  ASSERT_NE(sof, file.end());
  for (int i : {5, 7}) *(sof + i) = 0xEA, *(sof + i + 1) = 0x60;
  const auto d = DecodeJPEG(file);
  EXPECT_TRUE(d->run.aborting);
  EXPECT_TRUE(d->bitmap.IsEmpty());
}

TEST(JPEGReadTest, MaxRowsStopsEarly) {
  TJPEGDecodeOptions options;
  options.MaxRows = 10;
  const auto d = DecodeJPEG(SmallJPEG(16, 32), options);
  EXPECT_EQ(d->rows, 10);
  EXPECT_EQ(d->bitmap.Height(), 32);
  EXPECT_FALSE(d->run.aborting);
}

TEST(JPEGReadTest, OrientationIsAppliedWhenAsked) {
  TPxBitmap b;
  FillGradient(b, 48, 16);
  TIOParamsVals params;
  params.EXIF_HasEXIFData = true;
  params.SetEXIF_Orientation(6);
  const std::vector<uint8_t> file = EncodeJPEG(b, params);

  const auto stored = DecodeJPEG(file);
  EXPECT_EQ(stored->params.EXIF_Orientation(), 6);
  EXPECT_EQ(stored->bitmap.Width(), 48);

  const auto turned = DecodeJPEG(file, {}, [](TIOParamsVals& p) { p.SetEnableAdjustOrientation(true); });
  EXPECT_EQ(turned->params.EXIF_Orientation(), 1);
  ASSERT_EQ(turned->bitmap.Width(), 16);
  ASSERT_EQ(turned->bitmap.Height(), 48);
  // Turned 90 degrees clockwise: the stored bottom-left corner is now top-left.
  EXPECT_EQ(turned->bitmap.Pixel24RGB(0, 0), stored->bitmap.Pixel24RGB(0, 15));
  EXPECT_EQ(turned->bitmap.Pixel24RGB(15, 47), stored->bitmap.Pixel24RGB(47, 0));
}

TEST(JPEGReadTest, ExifThumbnailInsteadOfThePicture) {
  TPxBitmap b;
  FillGradient(b, 320, 200);
  TIOParamsVals params;
  params.EXIF_HasEXIFData = true;
  params.EXIF_Bitmap = std::make_unique<TPxBitmap>();
  FillGradient(*params.EXIF_Bitmap, 160, 100);
  const std::vector<uint8_t> file = EncodeJPEG(b, params);

  const auto thumb = DecodeJPEG(file, {}, [](TIOParamsVals& p) { p.SetGetThumbnail(true); });
  EXPECT_FALSE(thumb->run.aborting);
  EXPECT_EQ(thumb->bitmap.Width(), 160);
  EXPECT_EQ(thumb->bitmap.Height(), 100);
  ASSERT_TRUE(thumb->params.EXIF_Bitmap);
  EXPECT_TRUE(thumb->params.JPEG_GetExifThumbnail());

  // Without a thumbnail the picture itself loads.
  TIOParamsVals plain;
  const std::vector<uint8_t> noThumb = EncodeJPEG(b, plain);
  const auto full = DecodeJPEG(noThumb, {}, [](TIOParamsVals& p) { p.SetGetThumbnail(true); });
  EXPECT_EQ(full->bitmap.Width(), 320);
  EXPECT_FALSE(full->params.EXIF_Bitmap);
}

TEST(JPEGReadTest, MessageTable) {
  EXPECT_EQ(JpegMessageText(0), "Bogus message code ?");
  EXPECT_EQ(JpegMessageText(67), "Application transferred too few scanlines");
  EXPECT_EQ(JpegMessageText(123), "Application transferred too many scanlines");
  EXPECT_EQ(JpegMessageText(JERR_NO_SOI), "Not a JPEG file: starts with 0x? 0x?");
  EXPECT_EQ(JpegMessageText(124), "Corrupted");
  EXPECT_EQ(JpegMessageText(-1), "Corrupted");
}

}  // namespace
}  // namespace px::test
