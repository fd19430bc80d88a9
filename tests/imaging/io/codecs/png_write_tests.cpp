// PNG writing: what each combination of parameters writes, read back by this codec and
// checked in the file's own chunks.
#include <gtest/gtest.h>

#include <zlib.h>

#include "imaging/buffer/pxmask.h"
#include "imaging/io/codecs/png_format.h"
#include "platform/exceptions.h"
#include "png_jpeg_test_util.h"

namespace px::test {
namespace {

// Reads four bytes as a big-endian unsigned 32-bit value, the byte order PNG uses for chunk
// lengths; bytes 00 00 2E 23 give 0x2E23.
uint32_t BE32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// The chunks of a PNG file in order: type and data.
std::vector<std::pair<std::string, std::vector<uint8_t>>> Chunks(const std::vector<uint8_t>& file) {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> out;
  // Starts past the 8-byte PNG signature. Each chunk takes 12 bytes (length, type, CRC) plus its
  // data, and the CRC is never checked.
  size_t p = 8;
  // Stops when fewer than 12 bytes remain, or when a chunk claims more data than the file holds. A
  // cut-off file therefore yields the chunks before the cut.
  while (p + 12 <= file.size()) {
    const uint32_t n = BE32(&file[p]);
    if (p + 12 + n > file.size()) break;
    out.emplace_back(std::string(file.begin() + p + 4, file.begin() + p + 8),
                     std::vector<uint8_t>(file.begin() + p + 8, file.begin() + p + 8 + n));
    p += 12 + n;
  }
  return out;
}

// Returns the data of the first chunk of that type, or an empty vector when there is none. An
// absent chunk and an empty chunk look the same to the .empty() checks below.
std::vector<uint8_t> FindChunk(const std::vector<uint8_t>& file, const std::string& type) {
  for (auto& [t, d] : Chunks(file))
    if (t == type) return d;
  return {};
}

// The inflated image data (filter bytes included).
std::vector<uint8_t> ImageData(const std::vector<uint8_t>& file) {
  std::vector<uint8_t> z;
  // The zlib stream may be split over several IDAT chunks, so they are joined in order before
  // inflating.
  for (auto& [t, d] : Chunks(file))
    if (t == "IDAT") z.insert(z.end(), d.begin(), d.end());
  // Inflated data is capped at 4 MiB (1 << 22). Larger or corrupt data makes uncompress fail, and
  // an empty vector comes back.
  std::vector<uint8_t> out(1 << 22);
  uLongf size = static_cast<uLongf>(out.size());
  if (uncompress(out.data(), &size, z.data(), static_cast<uLong>(z.size())) != Z_OK) return {};
  // uncompress has set size to the number of bytes it actually wrote.
  out.resize(size);
  return out;
}

struct TWritten {
  std::vector<uint8_t> file;
  TPxBitmap back;
  TIOParamsVals backParams;
};

// Writes bitmap with params (and the mask of its alpha channel, as the save does) and
// reads the file back.
std::unique_ptr<TWritten> WriteAndRead(TPxBitmap& bitmap, TIOParamsVals& params) {
  // params is passed on by reference, so changes the encoder makes to it are seen by the caller
  // (see BitsPerSample in OneSampleWritesPaletteOrGrey).
  auto w = std::make_unique<TWritten>();
  TPxMemoryStream out;
  TRun run;
  const std::unique_ptr<TPxMask> mask = TPxMask::FromAlphaChannel(bitmap);
  EncodePNGStream(out, bitmap, params, mask.get(), run.progress);
  EXPECT_FALSE(run.aborting);
  // The encoder may report no progress at all; when it does report, the last value must be 100.
  if (!run.reported.empty()) {
    EXPECT_EQ(run.reported.back(), 100);
  }
  w->file = StreamBytes(out);
  TRun readRun;
  // Writing leaves the stream at its end, so it is rewound before decoding.
  out.SetPosition(0);
  DecodePNGStream(out, w->back, w->backParams, false, readRun.progress);
  EXPECT_FALSE(readRun.aborting);
  return w;
}

struct THeader {
  int depth, colourType, interlace;
};
// IHDR data is 13 bytes, with bit depth at offset 8, colour type at 9 and interlace method at 12.
// Any other size gives -1 for all three, so every header expectation fails.
THeader Header(const std::vector<uint8_t>& file) {
  const std::vector<uint8_t> ihdr = FindChunk(file, "IHDR");
  return ihdr.size() == 13 ? THeader{ihdr[8], ihdr[9], ihdr[12]} : THeader{-1, -1, -1};
}

TEST(PNGWriteTest, DefaultsWriteEightBitRGB) {
  TPxBitmap b;
  FillRandomRGB(b, 7, 5, 1);
  TIOParamsVals params;  // 8 bits, 3 samples, 300 DPI, filter none, level 5
  const auto w = WriteAndRead(b, params);
  const THeader h = Header(w->file);
  EXPECT_EQ(h.depth, 8);
  // PNG colour type 2 is truecolour without alpha.
  EXPECT_EQ(h.colourType, 2);
  EXPECT_EQ(h.interlace, 0);
  EXPECT_TRUE(FindChunk(w->file, "tRNS").empty());
  // 300 DPI is 11811 pixels per metre.
  EXPECT_EQ(FindChunk(w->file, "pHYs"), (std::vector<uint8_t>{0, 0, 0x2E, 0x23, 0, 0, 0x2E, 0x23, 1}));
  EXPECT_TRUE(SamePixels(b, w->back));
  EXPECT_FALSE(w->back.HasAlphaChannel());
  EXPECT_EQ(w->backParams.DpiX(), 300);
  // Filter "none" on every row.
  const std::vector<uint8_t> data = ImageData(w->file);
  // Each row is one filter byte plus 7 × 3 samples, 22 bytes, so row y's filter byte sits at y *
  // 22.
  ASSERT_EQ(data.size(), 5u * (1 + 7 * 3));
  for (int y = 0; y < 5; ++y) EXPECT_EQ(data[y * 22], 0);
}

TEST(PNGWriteTest, FiltersAreTheOnesOffered) {
  // PNG filter type codes: Sub is 1, Paeth is 4.
  for (const auto& [filter, code] : {std::pair{ioPNG_FILTER_SUB, 1}, std::pair{ioPNG_FILTER_PAETH, 4}}) {
    TPxBitmap b;
    FillRandomRGB(b, 9, 4, 2);
    TIOParamsVals params;
    params.PNG_Filter = filter;
    params.PNG_Compression = 9;
    const auto w = WriteAndRead(b, params);
    const std::vector<uint8_t> data = ImageData(w->file);
    // 9 pixels × 3 samples is 27 bytes, plus the filter byte makes 28 per row.
    ASSERT_EQ(data.size(), 4u * (1 + 27));
    for (int y = 0; y < 4; ++y) EXPECT_EQ(data[y * 28], code) << "row " << y;
    EXPECT_TRUE(SamePixels(b, w->back));
  }
}

TEST(PNGWriteTest, AlphaChannelWritesRGBA) {
  TPxBitmap b;
  FillRandomRGB(b, 6, 3, 3);
  b.SetAlpha(2, 1, 17);
  b.SetAlpha(5, 2, 0);
  TIOParamsVals params;
  const auto w = WriteAndRead(b, params);
  // Colour type 6 is truecolour with alpha.
  EXPECT_EQ(Header(w->file).colourType, 6);
  EXPECT_TRUE(SamePixels(b, w->back));
  ASSERT_TRUE(w->back.HasAlphaChannel());
  EXPECT_EQ(w->back.Alpha(2, 1), 17);
  EXPECT_EQ(w->back.Alpha(5, 2), 0);
  EXPECT_EQ(w->back.Alpha(0, 0), 255);

  // A fully opaque alpha channel counts as none.
  TPxBitmap opaque;
  FillRandomRGB(opaque, 2, 2, 4);
  opaque.AlphaChannel();
  // An alpha channel that is all 255 still writes colour type 2, so no alpha is stored.
  EXPECT_EQ(Header(WriteAndRead(opaque, params)->file).colourType, 2);
}

TEST(PNGWriteTest, PaletteWithAlphaMakesEntryZeroTransparent) {
  TPxBitmap b;
  FillRandomRGB(b, 5, 4, 5, 6);
  b.SetAlpha(0, 0, 0);
  b.SetAlpha(1, 0, 128);  // semi-transparent becomes fully transparent
  TIOParamsVals params;
  params.SamplesPerPixel = 1;
  params.BitsPerSample = 8;
  // The background ends up as palette entry 0, whose bytes come out in the reverse of the TRGB
  // initializer order.
  params.PNG_Background = TRGB{30, 20, 10};
  const auto w = WriteAndRead(b, params);
  const THeader h = Header(w->file);
  // Colour type 3 is palette-indexed.
  EXPECT_EQ(h.colourType, 3);
  EXPECT_EQ(h.depth, 8);
  const std::vector<uint8_t> plte = FindChunk(w->file, "PLTE");
  ASSERT_EQ(plte.size(), 256u * 3);
  EXPECT_EQ((std::vector<uint8_t>(plte.begin(), plte.begin() + 3)), (std::vector<uint8_t>{10, 20, 30}));
  // A one-byte tRNS gives only entry 0 an alpha, here 0. PNG treats the entries it leaves out as
  // opaque.
  EXPECT_EQ(FindChunk(w->file, "tRNS"), std::vector<uint8_t>{0});
  EXPECT_EQ(w->back.Alpha(0, 0), 0);
  EXPECT_EQ(w->back.Alpha(1, 0), 0);
  EXPECT_EQ(w->back.Pixel24RGB(1, 0), (TRGB{30, 20, 10}));
  for (int y = 1; y < 4; ++y)
    for (int x = 0; x < 5; ++x) {
      EXPECT_EQ(w->back.Alpha(x, y), 255);
      EXPECT_EQ(w->back.Pixel24RGB(x, y), b.Pixel24RGB(x, y));  // six colours map exactly
    }
}

TEST(PNGWriteTest, OneSampleWritesPaletteOrGrey) {
  // A colour picture of few colours: an 8-bit palette, also when 4 bits were asked.
  TPxBitmap colour;
  FillRandomRGB(colour, 9, 9, 6, 12);
  TIOParamsVals params;
  params.SamplesPerPixel = 1;
  params.BitsPerSample = 4;
  const auto w = WriteAndRead(colour, params);
  // The encoder raised the requested 4 bits to 8 in the caller's params.
  EXPECT_EQ(params.BitsPerSample, 8);
  EXPECT_EQ(Header(w->file).colourType, 3);
  EXPECT_EQ(Header(w->file).depth, 8);
  EXPECT_EQ(FindChunk(w->file, "PLTE").size(), 256u * 3);
  EXPECT_TRUE(SamePixels(colour, w->back));

  // A grey picture: 8-bit grey, no palette.
  TPxBitmap grey;
  ASSERT_TRUE(grey.Allocate(4, 2, px24RGB));
  for (int x = 0; x < 4; ++x)
    for (int y = 0; y < 2; ++y)
      grey.SetPixel24RGB(x, y, TRGB{uint8_t(x * 60 + y), uint8_t(x * 60 + y), uint8_t(x * 60 + y)});
  const auto g = WriteAndRead(grey, params);
  EXPECT_EQ(Header(g->file).colourType, 0);
  EXPECT_EQ(Header(g->file).depth, 8);
  EXPECT_TRUE(FindChunk(g->file, "PLTE").empty());
  EXPECT_TRUE(SamePixels(grey, g->back));
}

TEST(PNGWriteTest, OneBitFromTwoColours) {
  TPxBitmap b;
  ASSERT_TRUE(b.Allocate(10, 2, px24RGB));
  for (int x = 0; x < 10; ++x)
    for (int y = 0; y < 2; ++y) b.SetPixel24RGB(x, y, (x + y) % 3 ? TRGB{0, 0, 200} : TRGB{0, 200, 0});
  TIOParamsVals params;
  params.SamplesPerPixel = 1;
  params.BitsPerSample = 1;
  const auto w = WriteAndRead(b, params);
  EXPECT_EQ(Header(w->file).colourType, 0);
  EXPECT_EQ(Header(w->file).depth, 1);
  ASSERT_EQ(w->back.PixelFormat(), px1g);
  // The darker colour (red 200, grey level 42) is black, green (142) white.
  for (int x = 0; x < 10; ++x) EXPECT_EQ(w->back.Pixel1g(x, 0), x % 3 == 0) << x;
}

TEST(PNGWriteTest, SixteenBitGreyKeepsEverySample) {
  TPxBitmap b;
  ASSERT_TRUE(b.Allocate(3, 1, px16g));
  b.SetPixel16g(0, 0, 0x0102);
  b.SetPixel16g(1, 0, 0xFFFF);
  b.SetPixel16g(2, 0, 0x8001);
  TIOParamsVals params;
  params.SamplesPerPixel = 1;
  params.BitsPerSample = 16;
  const auto w = WriteAndRead(b, params);
  EXPECT_EQ(Header(w->file).depth, 16);
  EXPECT_EQ(Header(w->file).colourType, 0);
  // One filter byte 0, then three 16-bit samples in PNG's big-endian order: 0x0102 is written as
  // 01 02.
  EXPECT_EQ(ImageData(w->file), (std::vector<uint8_t>{0, 0x01, 0x02, 0xFF, 0xFF, 0x80, 0x01}));
}

TEST(PNGWriteTest, InterlacedRoundTrip) {
  TPxBitmap b;
  FillRandomRGB(b, 13, 11, 8);
  b.SetAlpha(3, 3, 9);
  TIOParamsVals params;
  // Interlace method 1 is Adam7, whose passes cover the 13 × 11 picture unevenly.
  params.PNG_Interlaced = true;
  const auto w = WriteAndRead(b, params);
  EXPECT_EQ(Header(w->file).interlace, 1);
  EXPECT_TRUE(w->backParams.PNG_Interlaced);
  EXPECT_TRUE(SamePixels(b, w->back));
  EXPECT_EQ(w->back.Alpha(3, 3), 9);
}

// Seeded random pictures at awkward widths come back unchanged in every layout the
// writer makes.
TEST(PNGWriteTest, RoundTripAtAwkwardSizes) {
  struct TCase {
    int spp, bps, colours;
    bool interlaced;
  };
  for (const TCase c : {TCase{3, 8, 0, false}, TCase{3, 8, 0, true}, TCase{1, 8, 40, false}, TCase{1, 1, 2, false},
                        TCase{1, 1, 2, true}}) {
    // Widths 1 to 9 end a 1-bit row at every bit position of its last byte; 513 gives a long row.
    for (int width : {1, 2, 3, 4, 5, 6, 7, 8, 9, 513}) {
      SCOPED_TRACE(testing::Message() << "spp " << c.spp << " bps " << c.bps << " interlaced " << c.interlaced
                                      << " width " << width);
      TPxBitmap b;
      // The seed depends on width and depth, so each case is reproducible and the cases differ.
      FillRandomRGB(b, width, 3, width * 31 + c.bps, c.colours);
      TIOParamsVals params;
      params.SamplesPerPixel = c.spp;
      params.BitsPerSample = c.bps;
      params.PNG_Interlaced = c.interlaced;
      const auto w = WriteAndRead(b, params);
      if (c.bps == 1) {
        // Two colours: the darker (or, at equal grey levels, the first met) is black.
        std::vector<TRGB> seen;
        for (int y = 0; y < 3; ++y)
          for (int x = 0; x < width; ++x)
            if (std::find(seen.begin(), seen.end(), b.Pixel24RGB(x, y)) == seen.end())
              seen.push_back(b.Pixel24RGB(x, y));
        // A random two-colour fill can come out with one colour only, and then the black/white
        // rule has nothing to check.
        if (seen.size() != 2) continue;
        // Integer grey weights summing to 100; TRGB{0, 0, 200} gives (21 × 200) / 100 = 42.
        auto grey = [](TRGB p) { return (21 * p.r + 71 * p.g + 8 * p.b) / 100; };
        // On equal grey levels the test is false, so seen[1] is light and the first colour met is
        // black.
        const TRGB light = grey(seen[1]) < grey(seen[0]) ? seen[0] : seen[1];
        ASSERT_EQ(w->back.PixelFormat(), px1g);
        for (int y = 0; y < 3; ++y)
          for (int x = 0; x < width; ++x) ASSERT_EQ(w->back.Pixel1g(x, y), b.Pixel24RGB(x, y) == light);
      } else {
        ASSERT_TRUE(SamePixels(b, w->back));
      }
    }
  }
}

TEST(PNGWriteTest, TextAndBackgroundChunksComeBack) {
  TPxBitmap b;
  FillRandomRGB(b, 2, 2, 9);
  TIOParamsVals params;
  params.PNG_TextKeys = {"Title", "Comment", "Extra"};
  // Three keys but two values.
  params.PNG_TextValues = {"Caf\xC3\xA9", "\xE6\x97\xA5\xE6\x9C\xAC"};  // the key without a value is not written
  params.PNG_Background = TRGB{3, 2, 1};
  const auto w = WriteAndRead(b, params);
  EXPECT_EQ(w->backParams.PNG_TextKeys, (std::vector<std::string>{"Title", "Comment"}));
  EXPECT_EQ(w->backParams.PNG_TextValues, params.PNG_TextValues);
  // Latin-1 text goes in tEXt, the rest in iTXt.
  EXPECT_EQ(FindChunk(w->file, "tEXt"), (std::vector<uint8_t>{'T', 'i', 't', 'l', 'e', 0, 'C', 'a', 'f', 0xE9}));
  EXPECT_FALSE(FindChunk(w->file, "iTXt").empty());
  // bKGD holds the 8-bit channels of an 8-bit file, and reads back the same.
  EXPECT_EQ(FindChunk(w->file, "bKGD"), (std::vector<uint8_t>{0, 1, 0, 2, 0, 3}));
  EXPECT_EQ(w->backParams.PNG_Background, (TRGB{3, 2, 1}));
}

TEST(PNGWriteTest, ShortWriteSetsTheAbortFlag) {
  TPxBitmap b;
  FillRandomRGB(b, 512, 512, 10);
  TIOParamsVals params;
  // A failed write is reported through run.aborting and is not thrown.
  TShortStream out(100);
  TRun run;
  EXPECT_NO_THROW(EncodePNGStream(out, b, params, nullptr, run.progress));
  EXPECT_TRUE(run.aborting);
  // Fewer than 512 progress reports show the row loop ended before the last row.
  EXPECT_LT(run.reported.size(), 512u);  // the rows stopped early
}

TEST(PNGWriteTest, LibraryErrorsRaiseInvalidGraphic) {
  TPxBitmap b;
  FillRandomRGB(b, 2, 2, 11);
  TIOParamsVals params;
  params.PNG_TextKeys = {""};  // libpng refuses an empty keyword
  params.PNG_TextValues = {"x"};
  TPxMemoryStream out;
  TRun run;
  try {
    EncodePNGStream(out, b, params, nullptr, run.progress);
    FAIL() << "no exception";
  } catch (const EInvalidGraphic& e) {
    // The library's error surfaces as EInvalidGraphic carrying this fixed message.
    EXPECT_STREQ(e.what(), "Error on creating PNG");
  }
  TPxBitmap empty;
  // An unallocated bitmap is refused with the same exception type.
  EXPECT_THROW(EncodePNGStream(out, empty, params, nullptr, run.progress), EInvalidGraphic);
}

}  // namespace
}  // namespace px::test
