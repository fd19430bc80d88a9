// The public PCX and TGA conformance images, decoded and compared with the corpus's
// reference decodes (expected.tsv). Where this reader's rules differ from a reference
// (5-bit channels shifted up by 3, 1-bit pictures without their palette), the pixels are
// mapped to the reference's convention before hashing; where both references misread a
// file, another picture of the same content, or known pixels, stand in.
#include <gtest/gtest.h>

#include <functional>

#include "imaging/io/codecs/pcx_format.h"
#include "imaging/io/codecs/tga_format.h"
#include "pcx_tga_test_util.h"

namespace px::test {
namespace {

enum TRef { rPillow, rMagick };

using TConvention = std::function<void(std::vector<uint8_t>&)>;

struct TCorpusCase {
  TCorpusCase(std::string p, TRef r = rPillow, TConvention c = {}, std::string same = {})
      : path(std::move(p)), ref(r), convention(std::move(c)), sameAs(std::move(same)) {}
  std::string path;
  TRef ref;
  TConvention convention;  // maps our RGB bytes to the reference's convention
  std::string sameAs;      // compare with this file's reference instead
};

// 5-bit channels: we shift them up by 3 (31 -> 248); both references scale by 255 / 31.
void Scale5(std::vector<uint8_t>& rgb) {
  for (auto& v : rgb) v = static_cast<uint8_t>((v >> 3) * 255 / 31);
}
// ImageMagick applies the (here all-black) header palette of 1-bit PCX files, which
// comes out as the inverse of our bit 1 = white.
void Invert(std::vector<uint8_t>& rgb) {
  for (auto& v : rgb) v = static_cast<uint8_t>(255 - v);
}

struct TDecoded {
  TPxBitmap bitmap;
  TCodecRun run;
  std::unique_ptr<TPxMask> mask;
  std::string reason;
};

std::unique_ptr<TDecoded> Decode(const std::string& path) {
  auto d = std::make_unique<TDecoded>();
  const std::vector<uint8_t> bytes = ReadFileBytes(CorpusDir() / path);
  TPxMemoryStream stream(std::span<const uint8_t>(bytes.data(), bytes.size()));
  d->run.progress.FailReason = &d->reason;
  if (path.rfind("pcx/", 0) == 0)
    DecodePCXStream(stream, d->bitmap, d->run.params, false, d->run.progress, stream.Size());
  else
    DecodeTGAStream(stream, d->bitmap, d->run.params, false, d->mask, false, d->run.progress);
  return d;
}

class CorpusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(CorpusDir() / "expected.tsv"))
      GTEST_SKIP() << "conformance corpus not found at " << CorpusDir();
  }
};

TEST_F(CorpusTest, DecodesLikeTheReferences) {
  const std::vector<TCorpusCase> cases = {
      // PCX: 1 bit, 4 and 3 planes of 1 bit, 4 bits, 8 bits with the final palette, 24 bits.
      {"pcx/CGA_BW.PCX"},
      {"pcx/DARKSTAR.PCX"},
      {"pcx/Format_Mono.pcx"},
      {"pcx/no-palette-monochrome.pcx"},
      {"pcx/pil184.pcx"},
      {"pcx/mono.pcx", rMagick, Invert},
      {"pcx/16color.pcx"},
      {"pcx/rose.pcx", rMagick},
      {"pcx/tiny.pcx", rMagick},
      {"pcx/p_4_planes.pcx", rMagick},
      {"pcx/animals.pcx", rMagick},
      {"pcx/ICONDOC.pcx", rMagick},
      {"pcx/indexed4.pcx", rMagick},
      {"pcx/Format_Grayscale8.pcx"},
      {"pcx/Format_Indexed8.pcx"},
      {"pcx/gmarbles.pcx"},
      {"pcx/indexed8.pcx"},
      {"pcx/odd_stride.pcx"},
      {"pcx/Format_RGB888.pcx"},
      {"pcx/bw.pcx"},
      {"pcx/input.pcx"},
      {"pcx/marbles.pcx"},
      {"pcx/rgb-gimp-2.8.10.pcx"},
      // TGA: grey, grey with alpha, colour-mapped, 16, 24 and 32 bits, all origins, RLE
      // packets across rows, ID fields, colour maps with offsets, extension areas.
      {"tga/1x1_l_bl_raw.tga"},
      {"tga/1x1_l_bl_rle.tga"},
      {"tga/1x1_l_tl_raw.tga"},
      {"tga/1x1_l_tl_rle.tga"},
      {"tga/200x32_l_bl_raw.tga"},
      {"tga/200x32_l_bl_rle.tga"},
      {"tga/200x32_l_tl_raw.tga"},
      {"tga/200x32_l_tl_rle.tga"},
      {"tga/200x32_la_bl_raw.tga"},
      {"tga/200x32_la_bl_rle.tga"},
      {"tga/200x32_la_tl_raw.tga"},
      {"tga/200x32_la_tl_rle.tga"},
      {"tga/200x32_p_bl_raw.tga"},
      {"tga/200x32_p_bl_raw_origin.tga"},
      {"tga/200x32_p_bl_rle.tga"},
      {"tga/200x32_p_tl_raw.tga"},
      {"tga/200x32_p_tl_rle.tga"},
      {"tga/200x32_rgb_bl_raw.tga"},
      {"tga/200x32_rgb_bl_rle.tga"},
      {"tga/200x32_rgb_tl_rle.tga"},
      {"tga/200x32_rgba_bl_raw.tga"},
      {"tga/200x32_rgba_bl_rle.tga"},
      {"tga/200x32_rgba_tl_raw.tga"},
      {"tga/200x32_rgba_tl_rle.tga"},
      {"tga/0112eccd-2c29-4368-bcef-59c823b6e5d1.tga"},
      {"tga/692c33d1-d0c3-4fe2-a059-f199d063bc7a.tga"},
      {"tga/CTC32.TGA"},
      {"tga/FLAG_B24.TGA"},
      {"tga/FLAG_B32.TGA"},
      {"tga/FLAG_T32.TGA"},
      {"tga/XING_T24.TGA"},
      {"tga/alpha-no-extension.tga"},
      {"tga/autodesk-3dsmax-extsize494.tga"},
      {"tga/bricks-color.tga"},
      {"tga/bricks-gray.tga"},
      {"tga/bricks-nodither.tga"},
      {"tga/bw.tga"},
      {"tga/bwa.tga"},
      {"tga/cbw8.tga"},
      {"tga/cmap_offset.tga"},
      {"tga/cross_scan_line.tga"},
      {"tga/ctc24.tga"},
      {"tga/devarea.tga"},
      {"tga/extarea.tga"},
      {"tga/la.tga"},
      {"tga/monochrome16_top_left.tga"},
      {"tga/monochrome16_top_left_rle.tga"},
      {"tga/rgb-gimp-2.8.10-bottom-left.tga"},
      {"tga/rgb-gimp-2.8.10-rle-bottom-left.tga"},
      {"tga/rgb-gimp-2.8.10-rle-top-left.tga"},
      {"tga/rgb-gimp-2.8.10-top-left.tga"},
      {"tga/rgb.tga"},
      {"tga/rgb32rle.tga"},
      {"tga/rgb32rle_bottom_right.tga"},
      {"tga/rgb32rle_top_right.tga"},
      {"tga/rgba.tga"},
      {"tga/tga_id_field.tga"},
      {"tga/ubw8.tga"},
      {"tga/utc24.tga"},
      {"tga/utc32.tga"},
      {"tga/bottom_left.tga", rMagick},
      {"tga/bottom_right.tga", rMagick},
      {"tga/top_left.tga", rMagick},
      {"tga/top_right.tga", rMagick},
      {"tga/colormapped.tga", rMagick},
      {"tga/CTC16.TGA", rPillow, Scale5},
      {"tga/FLAG_B16.TGA", rPillow, Scale5},
      {"tga/FLAG_T16.TGA", rPillow, Scale5},
      {"tga/b5-attrib.tga", rPillow, Scale5},
      {"tga/b5-noattrib.tga", rPillow, Scale5},
      {"tga/rgb16.tga", rPillow, Scale5},
      {"tga/rgba16.tga", rPillow, Scale5},
      {"tga/utc16.tga", rPillow, Scale5},
      {"tga/p_16.tga", rPillow, Scale5},
      {"tga/ccm8.tga", rPillow, Scale5},
      {"tga/ucm8.tga", rPillow, Scale5},
      {"tga/b5-cmap.tga", rMagick, Scale5},
      // A colour map on a true-colour picture is skipped: the picture is b5-noattrib's
      // (both references read something else here).
      {"tga/b5-unused-cmap.tga", rPillow, Scale5, "tga/b5-noattrib.tga"},
  };
  const auto expected = ExpectedRows("");
  for (const TCorpusCase& c : cases) {
    SCOPED_TRACE(c.path);
    const TExpected& e = expected.at(c.sameAs.empty() ? c.path : c.sameAs);
    const auto d = Decode(c.path);
    EXPECT_FALSE(d->run.aborting) << d->reason;
    ASSERT_EQ(d->bitmap.Width(), e.width);
    ASSERT_EQ(d->bitmap.Height(), e.height);
    std::vector<uint8_t> rgb = RGBBytes(d->bitmap);
    if (c.convention) c.convention(rgb);
    EXPECT_EQ(Sha256Hex(rgb), c.ref == rPillow ? e.pillowHash : e.imHash);
  }
}

// Neither reference reads this 8-bit file as stored (581 pixels in lines of 584 bytes,
// a grey palette whose entry i is i): its labelled blocks show the expected greys.
TEST_F(CorpusTest, PaddedLinesReadTheirPixels) {
  const auto d = Decode("pcx/ccbug_463951.pcx");
  EXPECT_FALSE(d->run.aborting);
  ASSERT_EQ(d->bitmap.Width(), 581);
  EXPECT_EQ(d->bitmap.PixelAsRGB(60, 60), (TRGB{0, 0, 0}));          // "100%"
  EXPECT_EQ(d->bitmap.PixelAsRGB(560, 380), (TRGB{255, 255, 255}));  // "0%"
  EXPECT_EQ(d->bitmap.PixelAsRGB(580, 10), (TRGB{255, 255, 255}));   // last column
}

// Layouts the reader does not decode (2 bits in 1 plane, 4 planes of 8 bits) give a
// black picture of the stated size and no error.
TEST_F(CorpusTest, UndecodedLayoutsAreBlack) {
  for (const char* path : {"pcx/CGA_FSD.PCX", "pcx/CGA_RGBI.PCX", "pcx/dice_rgba.pcx", "pcx/Format_ARGB32.pcx"}) {
    SCOPED_TRACE(path);
    const auto d = Decode(path);
    EXPECT_FALSE(d->run.aborting);
    EXPECT_GT(d->bitmap.Width(), 0);
    EXPECT_EQ(d->bitmap.PixelFormat(), px24RGB);
    EXPECT_TRUE(d->bitmap.IsAllBlack());
  }
}

TEST_F(CorpusTest, AlphaOnlyWhereTheFileHasSome) {
  // Files with real alpha keep a mask; 32-bit files whose alpha bytes are all 0 do not.
  for (const char* path : {"tga/200x32_rgba_tl_rle.tga", "tga/rgb32rle.tga", "tga/200x32_la_bl_raw.tga"})
    EXPECT_NE(Decode(path)->mask, nullptr) << path;
  for (const char* path : {"tga/utc32.tga", "tga/FLAG_B32.TGA", "tga/200x32_rgb_bl_raw.tga"})
    EXPECT_EQ(Decode(path)->mask, nullptr) << path;
}

TEST_F(CorpusTest, ExtensionAreaFields) {
  const auto d = Decode("tga/utc24.tga");
  const TIOParamsVals& p = d->run.params;
  EXPECT_EQ(p.TGA_Author, "Ricky True");
  EXPECT_EQ(p.TGA_ImageName, "TGA Utilities");
  std::tm t{};
  const std::time_t date = p.TGA_Date;
  localtime_r(&date, &t);
  EXPECT_EQ(t.tm_year + 1900, 1990);
  EXPECT_EQ(t.tm_mon + 1, 2);
  EXPECT_EQ(t.tm_mday, 24);
  EXPECT_EQ(t.tm_hour, 10);
  EXPECT_EQ(Decode("tga/tga_id_field.tga")->run.params.TGA_Descriptor, "foobar");
  // A colour map starting at entry 39: the parameters list the map's length from entry 0.
  EXPECT_EQ(Decode("tga/cmap_offset.tga")->run.params.ColorMapCount(), 72);
}

// Truncated, corrupt and fuzzer-made files: never a crash; a picture that loads has the
// size its header states; a refusal says why.
TEST_F(CorpusTest, BadFilesFailCleanly) {
  struct {
    const char* path;
    bool aborts;
    const char* reason;
  } const cases[] = {
      {"pcx/bad/ossfuzz-4836216264589312.pcx", true, "encoding"},
      {"pcx/bad/01r_00.pcx", false, ""},  // short, but its bytes fill the 12-byte lines
      {"pcx/GMARBLES.PCX", true, "data end"},
      {"tga/bad/bad-color-map.tga", true, "zero width"},
      {"tga/bad/cross_scan_line_truncated.tga", true, "data end"},
      {"tga/bad/flip-zero-height.tga", true, "image type"},
      {"tga/bad/flip-zero-height2.tga", true, "image type"},
      {"tga/bad/orientation-zero-width.tga", true, "image type"},
      {"tga/bad/overfull-image.tga", true, "data end"},
      {"tga/bad/p_8.tga", true, "colour map entries"},
      {"tga/bad/sixteen-bit-gray-colormap.tga", true, "image type"},
      {"tga/bad/sixteen-bit-gray-colormap2.tga", false, ""},
      {"tga/bad/slice-copy-length.tga", true, "colour map"},
  };
  const auto expected = ExpectedRows("");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto d = Decode(c.path);
    EXPECT_EQ(d->run.aborting, c.aborts);
    EXPECT_NE(d->reason.find(c.reason), std::string::npos) << d->reason;
    if (d->bitmap.Width() > 0) {
      EXPECT_EQ(d->bitmap.Width(), expected.at(c.path).width);
      EXPECT_EQ(d->bitmap.Height(), expected.at(c.path).height);
    }
  }
}

}  // namespace
}  // namespace px::test
