// The public BMP conformance files: decoded pixels against the reference decodes listed
// in expected.tsv (Pillow's, or ImageMagick's where Pillow has none), except where this
// reader's own rules differ, which are checked by those rules; the files meant to be
// invalid either are refused or load a picture of the size they state, never crash.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "imaging/io/io_test_util.h"
#include "sha256.h"

namespace {

using namespace pxtest;

const std::filesystem::path kCorpus = PX_CORPUS_DIR;

struct Expected {
  int Width = 0, Height = 0;
  std::string Pillow, Magick;  // RGB hashes, or a word such as "unreadable"
};

bool IsHash(const std::string& s) { return s.size() == 64; }

std::map<std::string, Expected> LoadExpected() {
  std::map<std::string, Expected> rows;
  std::ifstream tsv(kCorpus / "expected.tsv");
  std::string line;
  std::getline(tsv, line);
  while (std::getline(tsv, line)) {
    std::vector<std::string> f;
    std::stringstream ss(line);
    for (std::string cell; std::getline(ss, cell, '\t');) f.push_back(cell);
    f.resize(11);
    if (!f[0].starts_with("bmp/")) continue;
    Expected e;
    e.Width = f[1].empty() ? 0 : std::stoi(f[1]);
    e.Height = f[2].empty() ? 0 : std::stoi(f[2]);
    e.Pillow = f[4];
    e.Magick = f[9];
    rows[f[0].substr(4)] = e;
  }
  return rows;
}

std::unique_ptr<Decoded> DecodeFile(const std::string& name, bool native = false) {
  const std::vector<uint8_t> bytes = ReadFile(kCorpus / "bmp" / name);
  auto d = std::make_unique<Decoded>();
  d->Params.IsNativePixelFormat = native;
  d->Params.IsResource = name.ends_with(".dib");  // a clipboard DIB has no file header
  px::TPxMemoryStream stream{std::span<const uint8_t>(bytes)};
  px::TProgressRec progress;
  progress.Aborting = &d->Aborted;
  progress.FailReason = &d->Reason;
  px::DecodeBMPStream(stream, d->Bitmap, 0, true, d->Mask, false, false, progress, d->Params);
  return d;
}

std::string Hash(px::TPxBitmap& b) { return Sha256Hex(RGBBytes(b)); }

// 5- and 6-bit channels become 8 bits here by shifting (31 -> 248); the reference
// decoder scales them (v x 255 div 31). Scaling the fields ours came from must give its
// bytes.
std::string HashScaled(px::TPxBitmap& b, int greenBits) {
  std::vector<uint8_t> rgb = RGBBytes(b);
  for (size_t i = 0; i < rgb.size(); ++i) {
    const int bits = i % 3 == 1 ? greenBits : 5;
    const int field = rgb[i] >> (8 - bits);
    rgb[i] = static_cast<uint8_t>(field * 255 / ((1 << bits) - 1));
  }
  return Sha256Hex(rgb);
}

bool HaveCorpus() { return std::filesystem::is_directory(kCorpus / "bmp"); }

// GTEST_SKIP returns from the function it stands in, so it is spelled out in each test.
#define SKIP_WITHOUT_CORPUS() \
  if (!HaveCorpus())          \
  GTEST_SKIP() << "the conformance corpus is not at " << kCorpus << " (shared/corpus beside the checkout)"

// Files whose pixels this reader gives by its own rules, and how they are checked.
enum TRule { kSame, kScaled555, kScaled565, kLikeFile, kCloseTo, kMagickIndex0, kSizeOnly };
struct RuleRow {
  TRule Rule;
  std::string Other = "";               // the file it must equal, or come close to
  std::array<int, 3> Bits = {8, 8, 8};  // kCloseTo: red, green and blue field widths
};
const std::map<std::string, RuleRow> kRules = {
    // Bit fields of 5 and 6 bits are shifted without repeating their top bits.
    {"Info_X1_R5_G5_B5.bmp", {kScaled555}},
    {"Info_X1_R5_G5_B5_Top_Down.bmp", {kScaled555}},
    {"V3_A1_R5_G5_B5.bmp", {kLikeFile, "Info_X1_R5_G5_B5.bmp"}},  // no reference decodes it
    {"V3_A1_R5_G5_B5_Top_Down.bmp", {kLikeFile, "Info_X1_R5_G5_B5.bmp"}},
    {"V3_R5_G6_B5.bmp", {kScaled565}},
    {"V3_R5_G6_B5_Top_Down.bmp", {kScaled565}},
    {"V4_R5_G6_B5.bmp", {kScaled565}},
    {"V5_A1_R5_G5_B5.bmp", {kScaled555}},
    {"rgb16.bmp", {kScaled555}},
    {"rgb16bfdef.bmp", {kScaled555}},
    {"rgb16faketrns.bmp", {kScaled555}},
    {"rgba16-5551.bmp", {kScaled555}},
    {"rgb16-565.bmp", {kScaled565}},
    {"rgb16-565pal.bmp", {kScaled565}},
    // Odd bit-field layouts: the picture of rgb24.bmp (rgba32-1.bmp for those with
    // alpha) within what the fields can hold.
    {"rgb16-231.bmp", {kCloseTo, "rgb24.bmp", {2, 3, 1}}},
    {"rgb16-3103.bmp", {kCloseTo, "rgb24.bmp", {3, 10, 3}}},
    {"rgba16-1924.bmp", {kCloseTo, "rgba32-1.bmp", {1, 9, 2}}},
    {"imagers-rgba16-1924.bmp", {kCloseTo, "rgba32-1.bmp", {1, 9, 2}}},
    {"rgb32-111110.bmp", {kCloseTo, "rgb24.bmp", {11, 11, 10}}},
    {"rgb32-7187.bmp", {kCloseTo, "rgb24.bmp", {7, 18, 7}}},
    {"rgba32-1010102.bmp", {kCloseTo, "rgba32-1.bmp", {10, 10, 10}}},
    {"rgba32-61754.bmp", {kCloseTo, "rgba32-1.bmp", {6, 17, 5}}},
    {"rgba32-81284.bmp", {kCloseTo, "rgba32-1.bmp", {8, 12, 8}}},
    // A 1-bit picture draws bit 1 white whatever its palette.
    {"pal1bg.bmp", {kLikeFile, "pal1.bmp"}},
    {"pal1p1.bmp", {kSizeOnly}},  // every bit 0 under a one-entry palette: black here
    // The first 256 of 300 palette entries are read; the indexes stay below 256.
    {"pal8oversizepal.bmp", {kLikeFile, "pal8.bmp"}},
    // Pixels RLE codes skip are black here; the second decoder paints them with index 0.
    {"pal4rlecut.bmp", {kMagickIndex0}},
    {"pal4rletrns.bmp", {kMagickIndex0}},
    {"pal8rlecut.bmp", {kMagickIndex0}},
    {"pal8rletrns.bmp", {kMagickIndex0}},
    // Skipped pixels and rows running past the width: no reference paints them as here.
    {"blauesglas_4.rle", {kSizeOnly}},
    {"rle_overflow.bmp", {kSizeOnly}},
    {"bad/badrle.bmp", {kSizeOnly}},
    {"bad/pal8badindex.bmp", {kSizeOnly}},
    {"bad/Bad_clrsUsed.bmp", {kSizeOnly}},
    {"bad/badpalettesize.bmp", {kSizeOnly}},
    {"bad/shortfile.bmp", {kSizeOnly}},
};

// Refused before any pixel is allocated: bit counts and compressions this reader does
// not decode (2 bits, Huffman, RLE24, embedded JPEG/PNG, alpha bit fields), and the
// invalid files whose sizes, offsets or bit counts cannot describe a picture.
const std::set<std::string> kRefused = {
    "pal1hufflsb.bmp",
    "pal1huffmsb.bmp",
    "pal2.bmp",
    "pal2color.bmp",
    "rgb24jpeg.bmp",
    "rgb24png.bmp",
    "rgb24rle24.bmp",
    "rgba32abf.bmp",
    "bad/Bad_height.bmp",
    "bad/Bad_unusual_extend_buffer_usage.bmp",
    "bad/Bad_width.bmp",
    "bad/bad-y.bmp",
    "bad/badbitcount.bmp",
    "bad/badwidth.bmp",
    "bad/bomb-65535.bmp",
    "bad/corrupted-bmp.bmp",
    "bad/crash-5158.bmp",
    "bad/decodecolormap-corrupt.bmp",
    "bad/huge-width.bmp",
    "bad/l2rgb_read.bmp",
    "bad/palette32bit-corrupt.bmp",
    "bad/reallybig.bmp",
};

// The picture is the other file's within what fields of these widths can hold: the
// files were made with rounding (and some with dithering), this reader truncates. Where
// the other file has alpha, only its opaque pixels count.
void ExpectCloseTo(px::TPxBitmap& b, const std::string& other, const std::array<int, 3>& bits) {
  const auto bytes = ReadFile(kCorpus / "bmp" / other);
  auto reference = DecodeBMP(bytes, /*handleTransparency=*/true);
  ASSERT_EQ(b.Width(), reference->Bitmap.Width());
  ASSERT_EQ(b.Height(), reference->Bitmap.Height());
  int worst[3] = {0, 0, 0};
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) {
      if (reference->Mask && reference->Mask->Pixel(x, y) != 255) continue;
      const px::TRGB o = b.PixelAsRGB(x, y), r = reference->Bitmap.PixelAsRGB(x, y);
      worst[0] = std::max(worst[0], std::abs(o.r - r.r));
      worst[1] = std::max(worst[1], std::abs(o.g - r.g));
      worst[2] = std::max(worst[2], std::abs(o.b - r.b));
    }
  for (int c = 0; c < 3; ++c) {
    const int allowed = bits[c] >= 8 ? 1 : (2 << (8 - bits[c])) - 1;
    EXPECT_LE(worst[c], allowed) << "channel " << c;
  }
}

TEST(BMPCorpus, EveryFileDecodesByTheReferenceOrByOurRule) {
  SKIP_WITHOUT_CORPUS();
  const auto expected = LoadExpected();
  ASSERT_FALSE(expected.empty());
  int compared = 0;
  for (const auto& [name, e] : expected) {
    SCOPED_TRACE(name);
    auto d = DecodeFile(name);
    if (kRefused.count(name)) {
      EXPECT_TRUE(d->Aborted);
      EXPECT_FALSE(d->Reason.empty());
      EXPECT_TRUE(d->Bitmap.IsEmpty()) << "refused before allocating";
      continue;
    }
    ASSERT_FALSE(d->Aborted) << d->Reason;
    if (e.Width) {
      EXPECT_EQ(d->Bitmap.Width(), e.Width);
      EXPECT_EQ(d->Bitmap.Height(), e.Height);
    }
    const auto rule = kRules.find(name);
    const RuleRow row = rule == kRules.end() ? RuleRow{kSame, ""} : rule->second;
    switch (row.Rule) {
      case kSame: {
        const std::string& want = IsHash(e.Pillow) ? e.Pillow : e.Magick;
        ASSERT_TRUE(IsHash(want)) << "no reference decode: give the file a rule";
        EXPECT_EQ(Hash(d->Bitmap), want);
        break;
      }
      case kScaled555:
      case kScaled565: {
        const std::string& want = IsHash(e.Pillow) ? e.Pillow : e.Magick;
        EXPECT_EQ(HashScaled(d->Bitmap, row.Rule == kScaled565 ? 6 : 5), want);
        break;
      }
      case kLikeFile: {
        auto other = DecodeFile(row.Other);
        EXPECT_EQ(Hash(d->Bitmap), Hash(other->Bitmap));
        break;
      }
      case kCloseTo: ExpectCloseTo(d->Bitmap, row.Other, row.Bits); break;
      case kMagickIndex0: {
        // Decoded as indexes, the pixels never reached hold an index the file does not
        // use; given index 0's colour instead they must be the second decoder's picture.
        auto native = DecodeFile(name, true);
        ASSERT_EQ(native->Bitmap.PixelFormat(), px::px8p);
        EXPECT_EQ(Hash(native->Bitmap), Hash(d->Bitmap)) << "native and widened decodes agree";
        const int unreached = native->Params.ColorMapCount();  // the black entry past the map
        ASSERT_EQ(native->Bitmap.Palette(unreached), px::TRGB{});
        for (int y = 0; y < native->Bitmap.Height(); ++y)
          for (int x = 0; x < native->Bitmap.Width(); ++x)
            if (native->Bitmap.Pixel8(x, y) == unreached) native->Bitmap.SetPixel8(x, y, 0);
        EXPECT_EQ(Hash(native->Bitmap), e.Magick);
        break;
      }
      case kSizeOnly: break;
    }
    ++compared;
  }
  EXPECT_GT(compared, 100);
}

TEST(BMPCorpus, FourthByteIsAlphaOnlyWhenAskedAndWhenItVaries) {
  SKIP_WITHOUT_CORPUS();
  struct Case {
    const char* Name;
    bool HandleTransparency;
    bool Mask;
  } cases[] = {
      {"rgba32-1.bmp", false, false},                                      // real alpha, not asked for
      {"rgba32-1.bmp", true, true},           {"rgb32.bmp", true, false},  // every fourth byte 0
      {"V4_A8_R8_G8_B8.bmp", true, false},                                 // every fourth byte 255
      {"V5_A8_R8_G8_B8_Rgb.bmp", true, true},                              // top-down with alpha
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Name) + (c.HandleTransparency ? " with alpha" : ""));
    const auto bytes = ReadFile(kCorpus / "bmp" / c.Name);
    auto d = DecodeBMP(bytes, c.HandleTransparency);
    EXPECT_FALSE(d->Aborted);
    EXPECT_EQ(d->Mask != nullptr, c.Mask);
    if (d->Mask) {
      EXPECT_FALSE(d->Mask->Full());
    }
  }
}

}  // namespace
