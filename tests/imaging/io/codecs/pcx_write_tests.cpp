// PCX writing: the header by depth, the run-length code of a line, the final palette,
// round trips of every depth, and short writes.
#include <gtest/gtest.h>

#include "imaging/io/codecs/pcx_format.h"
#include "pcx_tga_test_util.h"

namespace px::test {
namespace {

uint16_t WordAt(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | (b[at + 1] << 8)); }

std::vector<uint8_t> Write(TPxBitmap& bitmap, TCodecRun& run) {
  TPxMemoryStream stream;
  EncodePCXStream(stream, bitmap, run.params, run.progress);
  const auto bytes = stream.Bytes();
  return {bytes.begin(), bytes.end()};
}

// A one-row px24RGB picture whose red, green and blue lines are given.
void OneRow(TPxBitmap& b, const std::vector<uint8_t>& r, const std::vector<uint8_t>& g,
            const std::vector<uint8_t>& bl) {
  ASSERT_TRUE(b.Allocate(static_cast<int>(r.size()), 1, px24RGB));
  for (size_t x = 0; x < r.size(); ++x) b.SetPixel24RGB(int(x), 0, TRGB{bl[x], g[x], r[x]});
}

TEST(PcxWrite, DefaultsWriteRunLengthCodedPlanes) {
  TPxBitmap b;
  // Width 5: 6 bytes a line, each coded line ending in an extra 0.
  OneRow(b, {1, 2, 3, 4, 5}, {6, 6, 6, 6, 6}, {0xC8, 9, 9, 9, 9});
  TCodecRun run;
  const auto file = Write(b, run);
  ASSERT_FALSE(run.aborting);
  EXPECT_EQ(file[0], 10);
  EXPECT_EQ(file[1], 5);  // version
  EXPECT_EQ(file[2], 1);  // run-length coded
  EXPECT_EQ(file[3], 8);  // bits per pixel and plane
  EXPECT_EQ(WordAt(file, 8), 4);
  EXPECT_EQ(WordAt(file, 10), 0);
  EXPECT_EQ(WordAt(file, 12), 300);
  EXPECT_EQ(file[65], 3);  // planes
  EXPECT_EQ(WordAt(file, 66), 6);
  EXPECT_EQ(WordAt(file, 68), 0);  // palette information of 24-bit pictures
  const std::vector<uint8_t> lines(file.begin() + 128, file.end());
  // A single 0xC8 needs a run of one, so that it is not read as a run byte itself.
  EXPECT_EQ(lines, (std::vector<uint8_t>{1, 2, 3, 4, 5, 0, 0xC5, 6, 0, 0xC1, 0xC8, 0xC4, 9, 0}));
}

TEST(PcxWrite, RunsStopAt63AndAtTheLineEnd) {
  TPxBitmap b;
  OneRow(b, std::vector<uint8_t>(70, 7), std::vector<uint8_t>(70, 0xD0), std::vector<uint8_t>(70, 1));
  TCodecRun run;
  run.params.PCX_Compression = ioPCX_RLE;
  const auto file = Write(b, run);
  const std::vector<uint8_t> lines(file.begin() + 128, file.end());
  EXPECT_EQ(lines, (std::vector<uint8_t>{0xFF, 7, 0xC7, 7, 0xFF, 0xD0, 0xC7, 0xD0, 0xFF, 1, 0xC7, 1}));
}

TEST(PcxWrite, EightBitsEndWithTheirPalette) {
  TPxBitmap b;
  FillRandom(b, 7, 3, px24RGB, 5, 3);
  TCodecRun run;
  run.params.SamplesPerPixel = 1;
  run.params.PCX_Compression = ioPCX_UNCOMPRESSED;
  const auto file = Write(b, run);
  ASSERT_EQ(file.size(), 128u + 3 * 8 + 1 + 768);
  EXPECT_EQ(file[2], 0);
  EXPECT_EQ(WordAt(file, 66), 8);
  EXPECT_EQ(WordAt(file, 68), 1);
  const size_t palette = file.size() - 768;
  EXPECT_EQ(file[palette - 1], 12);
  // The first pixel's index names its colour in the final palette, stored red first.
  const TRGB c = b.Pixel24RGB(0, 0);
  const uint8_t index = file[128];
  EXPECT_EQ(file[palette + 3 * index], c.r);
  EXPECT_EQ(file[palette + 3 * index + 1], c.g);
  EXPECT_EQ(file[palette + 3 * index + 2], c.b);
}

TEST(PcxWrite, TwoColoursKeepThemInTheHeaderDarkerFirst) {
  TPxBitmap b;
  ASSERT_TRUE(b.Allocate(9, 1, px24RGB));
  const TRGB light{0, 200, 255}, dark{200, 0, 0};  // yellow-orange, then dark blue
  for (int x = 0; x < 9; ++x) b.SetPixel24RGB(x, 0, x % 3 == 0 ? light : dark);
  TCodecRun run;
  run.params.BitsPerSample = 1;
  const auto file = Write(b, run);
  EXPECT_EQ(file[3], 1);
  EXPECT_EQ(WordAt(file, 66), 2);
  EXPECT_EQ((std::vector<uint8_t>(file.begin() + 16, file.begin() + 22)),
            (std::vector<uint8_t>{dark.r, dark.g, dark.b, light.r, light.g, light.b}));
  // Bits 100100100: the light colour is bit 1. A line of 2 bytes, unused bits 0.
  EXPECT_EQ((std::vector<uint8_t>(file.begin() + 128, file.end())), (std::vector<uint8_t>{0x92, 0x00}));
}

TEST(PcxWrite, SamplesPerPixelIsLimitedToThree) {
  TPxBitmap b;
  FillRandom(b, 3, 2, px24RGB, 1);
  TCodecRun run;
  run.params.SamplesPerPixel = 4;
  const auto file = Write(b, run);
  EXPECT_EQ(run.params.SamplesPerPixel, 3);
  EXPECT_EQ(file[65], 3);
}

// Combinations without a layout of their own (2 bits in 3 samples, 16 bits in 1) are
// stored at 24 bits rather than as a header without rows.
TEST(PcxWrite, OtherDepthsAreStoredAtTwentyFourBits) {
  for (auto [bits, samples] : {std::pair{2, 3}, std::pair{16, 1}}) {
    TPxBitmap b;
    FillRandom(b, 3, 2, px24RGB, 4);
    TCodecRun run;
    run.params.BitsPerSample = bits, run.params.SamplesPerPixel = samples;
    const auto file = Write(b, run);
    EXPECT_EQ(file[3], 8);
    EXPECT_EQ(file[65], 3);
    TCodecRun back;
    TPxBitmap read;
    TPxMemoryStream stream(std::span<const uint8_t>(file.data(), file.size()));
    DecodePCXStream(stream, read, back.params, false, back.progress, stream.Size());
    EXPECT_TRUE(SamePixels(b, read));
  }
}

// Every depth, coded and plain, at widths that end a line in every possible place.
TEST(PcxWrite, RoundTripsEveryDepth) {
  struct TDepth {
    int bits, samples;
    TPxPixelFormat format;
    int colors;  // pictures of at most this many colours come back exactly
  };
  const TDepth depths[] = {{1, 1, px1g, 0}, {4, 1, px24RGB, 16}, {8, 1, px24RGB, 200}, {8, 3, px24RGB, 0}};
  for (const TDepth& d : depths)
    for (auto compression : {ioPCX_RLE, ioPCX_UNCOMPRESSED})
      for (int width : {1, 2, 3, 4, 5, 6, 7, 8, 9, 513}) {
        SCOPED_TRACE(testing::Message() << d.bits << "x" << d.samples << " rle " << compression << " w " << width);
        TPxBitmap b;
        FillRandom(b, width, 3, d.format, uint32_t(width * 7 + d.bits), d.colors);
        TCodecRun run;
        run.params.BitsPerSample = d.bits, run.params.SamplesPerPixel = d.samples;
        run.params.PCX_Compression = compression;
        const auto file = Write(b, run);
        ASSERT_FALSE(run.aborting);
        TCodecRun back;
        TPxBitmap read;
        TPxMemoryStream stream(std::span<const uint8_t>(file.data(), file.size()));
        DecodePCXStream(stream, read, back.params, false, back.progress, stream.Size());
        ASSERT_FALSE(back.aborting);
        EXPECT_TRUE(SamePixels(b, read));
      }
}

// Pictures kept in a temporary file hand out one row at a time, on both sides.
TEST(PcxWrite, RoundTripsFileBackedPictures) {
  TPxBitmap b;
  b.SetMinFileSize(1);
  FillRandom(b, 37, 11, px24RGB, 9);
  ASSERT_EQ(b.Location(), pxFile);
  TCodecRun run;
  const auto file = Write(b, run);
  TPxBitmap read;
  read.SetMinFileSize(1);
  TPxMemoryStream stream(std::span<const uint8_t>(file.data(), file.size()));
  DecodePCXStream(stream, read, run.params, false, run.progress, stream.Size());
  EXPECT_EQ(read.Location(), pxFile);
  EXPECT_TRUE(SamePixels(b, read));
}

TEST(PcxWrite, ShortWritesAbortAndEndTheRows) {
  TPxBitmap b;
  FillRandom(b, 40, 20, px24RGB, 2, 50);
  std::vector<uint8_t> room(600, 0xAB);
  TPxMemoryStream stream{std::span<uint8_t>(room)};
  TCodecRun run;
  run.params.SamplesPerPixel = 1;
  EncodePCXStream(stream, b, run.params, run.progress);
  EXPECT_TRUE(run.aborting);
  EXPECT_LT(run.reports.size(), 20u);  // the rows stopped early
}

}  // namespace
}  // namespace px::test
