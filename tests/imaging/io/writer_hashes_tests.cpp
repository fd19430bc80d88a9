// The bytes every writer produces, pinned: a set of pictures (pixel formats, awkward
// sizes, alpha) is written through each writer with several parameter sets and the
// SHA-256 of each file is compared with tests/data/writer-hashes.txt. Any change to a
// writer's output shows here as the case that moved.
//
// To record new hashes after an intended change to a writer:
//   PX_WRITER_HASHES_OUT=tests/data/writer-hashes.txt build/tests/io_tests --gtest_filter='WriterHashes.*'

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cmyk_formulas.h"
#include "imaging/buffer/pxbitmap.h"
#include "imaging/io/imageio.h"
#include "imaging/io/params.h"
#include "platform/stream.h"
#include "sha256.h"

namespace {

using namespace px;

// One test picture: its Name is the first half of every result key, so names must stay unique.
// Alpha asks Fill to write an alpha channel as well.
struct Picture {
  std::string Name;
  TPxPixelFormat Format;
  int Width, Height;
  bool Alpha;
};

// Compute pairs each of these 11 pictures with each of the 36 parameter sets, which gives 396
// keys. The recorded file must hold the same number of lines.
const Picture kPictures[] = {
    {"1g-1x1", px1g, 1, 1, false},         {"1g-9x5", px1g, 9, 5, false},          {"8p-7x3", px8p, 7, 3, false},
    {"8g-13x4", px8g, 13, 4, false},       {"16g-5x3", px16g, 5, 3, false},        {"24rgb-1x1", px24RGB, 1, 1, false},
    {"24rgb-17x9", px24RGB, 17, 9, false}, {"24rgb-a-11x6", px24RGB, 11, 6, true}, {"32rgb-6x5", px32RGB, 6, 5, false},
    {"48rgb-5x4", px48RGB, 5, 4, false},   {"cmyk-4x3", pxCMYK, 4, 3, false},
};

// Seeded pixels with runs in them, so that run-length coders have work to do.
void Fill(TPxBitmap& b, const Picture& p) {
  // A failed allocation fails the test. Being a gtest ASSERT, it returns only from Fill.
  ASSERT_TRUE(b.Allocate(p.Width, p.Height, p.Format));
  // The seed depends only on size and format, so every run and every parameter set sees the same
  // pixels. For 1g-9x5 the seed is 9*131 + 5*7 = 1214 plus the format's enum value.
  std::mt19937 rng(static_cast<uint32_t>(p.Width * 131 + p.Height * 7 + p.Format));
  // All 256 entries are set even though only the first 16 are used below. This gives 8-bit writers
  // a full table to write.
  if (p.Format == px8p) {
    for (int i = 0; i < 256; ++i)
      b.SetPalette(i, TRGB{static_cast<uint8_t>(i * 3), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 7)});
  }
  // Bytes of packed pixel data per row, with bits rounded up. 1g-9x5 gives (9 + 7) / 8 = 2, and
  // 24rgb-17x9 gives 51. Any row padding beyond this is left as allocated.
  const int rowBytes = (p.Width * PxBitCount(p.Format) + 7) / 8;
  for (int y = 0; y < p.Height; ++y) {
    uint8_t* row = b.Scanline(y);
    // Byte x copies its left neighbour when x % 5 is 0 or 1 and x is not 0. Bytes 0-1, then 4-6,
    // 9-11 and so on form runs, and the rest are the low byte of rng().
    for (int x = 0; x < rowBytes; ++x) row[x] = (x % 5 < 2 && x > 0) ? row[x - 1] : static_cast<uint8_t>(rng());
    // The mask runs after the run copying, so equal bytes stay equal and the runs survive.
    if (p.Format == px8p)
      for (int x = 0; x < rowBytes; ++x) row[x] &= 0x0F;  // a small palette in use
  }
  // Pixels with (x + y) % 3 == 0 are fully transparent and the rest get random alpha. The draws
  // continue the same generator, so alpha also depends on the pixel bytes drawn before.
  if (p.Alpha)
    for (int y = 0; y < p.Height; ++y)
      for (int x = 0; x < p.Width; ++x) b.SetAlpha(x, y, static_cast<uint8_t>((x + y) % 3 == 0 ? 0 : rng()));
}

// Name is the second half of the key, FileType goes to SaveToStream, and Set edits the writer
// parameters before saving.
struct ParamSet {
  std::string Name;
  int FileType;
  std::function<void(TIOParamsVals&)> Set;
};

// A new vector is built on every call, and Compute calls this once per picture. No setter can leak
// state between pictures.
std::vector<ParamSet> ParamSets() {
  // bits returns a setter for bit depth and samples only. Every other parameter keeps the default
  // of the fresh TImageIO. The comma operator puts both assignments in one statement.
  auto bits = [](int b, int s) { return [b, s](TIOParamsVals& p) { p.BitsPerSample = b, p.SamplesPerPixel = s; }; };
  std::vector<ParamSet> v = {
      {"bmp-24", ioBMP, bits(8, 3)},
      {"bmp-8", ioBMP, bits(8, 1)},
      {"bmp-4-rle", ioBMP,
       [](TIOParamsVals& p) { p.BitsPerSample = 4, p.SamplesPerPixel = 1, p.BMP_Compression = ioBMP_RLE; }},
      {"bmp-8-rle", ioBMP,
       [](TIOParamsVals& p) { p.BitsPerSample = 8, p.SamplesPerPixel = 1, p.BMP_Compression = ioBMP_RLE; }},
      {"bmp-1", ioBMP, bits(1, 1)},
      {"bmp-os2", ioBMP,
       [](TIOParamsVals& p) { p.BitsPerSample = 8, p.SamplesPerPixel = 3, p.BMP_Version = ioBMP_BMOS2V1; }},
      {"gif-8", ioGIF, bits(8, 1)},
      {"gif-4", ioGIF, bits(4, 1)},
      {"gif-1", ioGIF, bits(1, 1)},
      {"pcx-24-rle", ioPCX, bits(8, 3)},
      {"pcx-24-raw", ioPCX,
       [](TIOParamsVals& p) { p.BitsPerSample = 8, p.SamplesPerPixel = 3, p.PCX_Compression = ioPCX_UNCOMPRESSED; }},
      {"pcx-8", ioPCX, bits(8, 1)},
      {"pcx-1", ioPCX, bits(1, 1)},
      {"tga-24-rle", ioTGA, bits(8, 3)},
      {"tga-24-raw", ioTGA,
       [](TIOParamsVals& p) { p.BitsPerSample = 8, p.SamplesPerPixel = 3, p.TGA_Compressed = false; }},
      {"tga-8", ioTGA, bits(8, 1)},
      {"tga-8-grey", ioTGA,
       [](TIOParamsVals& p) { p.BitsPerSample = 8, p.SamplesPerPixel = 1, p.TGA_GrayLevel = true; }},
      {"png-24", ioPNG, bits(8, 3)},
      {"png-8", ioPNG, bits(8, 1)},
      {"png-1", ioPNG, bits(1, 1)},
      {"png-16", ioPNG, bits(16, 3)},
      {"png-interlaced-paeth", ioPNG,
       [](TIOParamsVals& p) {
         p.BitsPerSample = 8, p.SamplesPerPixel = 3, p.PNG_Interlaced = true, p.PNG_Filter = ioPNG_FILTER_PAETH;
       }},
      {"jpeg-80", ioJPEG, bits(8, 3)},
      {"jpeg-grey-prog", ioJPEG,
       [](TIOParamsVals& p) {
         // Grey levels are requested through the JPEG colour space while the samples per pixel
         // stay at 3.
         p.BitsPerSample = 8, p.SamplesPerPixel = 3, p.JPEG_ColorSpace = ioJPEG_GRAYLEV, p.JPEG_Progressive = true;
       }},
      {"jpeg-q30-444-opt", ioJPEG,
       [](TIOParamsVals& p) {
         // Bit depth and samples are not set here, so this case writes with the TImageIO defaults
         // for them.
         p.JPEG_Quality = 30, p.JPEG_CromaSubsampling = ioJPEG_NONE, p.JPEG_OptimalHuffman = true;
       }},
      {"tiff-24", ioTIFF, bits(8, 3)},
      {"tiff-24-lzw", ioTIFF,
       [](TIOParamsVals& p) { p.BitsPerSample = 8, p.SamplesPerPixel = 3, p.TIFF_Compression = ioTIFF_LZW; }},
      {"tiff-24-packbits", ioTIFF,
       [](TIOParamsVals& p) { p.BitsPerSample = 8, p.SamplesPerPixel = 3, p.TIFF_Compression = ioTIFF_PACKBITS; }},
      {"tiff-24-deflate", ioTIFF,
       [](TIOParamsVals& p) { p.BitsPerSample = 8, p.SamplesPerPixel = 3, p.TIFF_Compression = ioTIFF_DEFLATE; }},
      {"tiff-24-jpeg", ioTIFF,
       [](TIOParamsVals& p) { p.BitsPerSample = 8, p.SamplesPerPixel = 3, p.TIFF_Compression = ioTIFF_JPEG; }},
      {"tiff-8-palette", ioTIFF,
       [](TIOParamsVals& p) {
         p.BitsPerSample = 8, p.SamplesPerPixel = 1, p.TIFF_PhotometInterpret = ioTIFF_RGBPALETTE;
       }},
      {"tiff-8-grey", ioTIFF,
       [](TIOParamsVals& p) {
         p.BitsPerSample = 8, p.SamplesPerPixel = 1, p.TIFF_PhotometInterpret = ioTIFF_BLACKISZERO;
       }},
      {"tiff-1-g4", ioTIFF,
       [](TIOParamsVals& p) {
         // Both fax cases write 1 bit per pixel with white as zero. They differ only in the
         // compression.
         p.BitsPerSample = 1, p.SamplesPerPixel = 1, p.TIFF_Compression = ioTIFF_G4FAX,
         p.TIFF_PhotometInterpret = ioTIFF_WHITEISZERO;
       }},
      {"tiff-1-g3", ioTIFF,
       [](TIOParamsVals& p) {
         p.BitsPerSample = 1, p.SamplesPerPixel = 1, p.TIFF_Compression = ioTIFF_G3FAX1D,
         p.TIFF_PhotometInterpret = ioTIFF_WHITEISZERO;
       }},
      {"tiff-cmyk", ioTIFF,
       [](TIOParamsVals& p) { p.BitsPerSample = 8, p.SamplesPerPixel = 4, p.TIFF_PhotometInterpret = ioTIFF_CMYK; }},
      {"tiff-16-rgb", ioTIFF, bits(16, 3)},
  };
  return v;
}

// "picture/params sha256" lines, or the writer's verdict when it failed.
std::map<std::string, std::string> Compute() {
  // std::map keeps keys sorted, so the recording loop writes the file in the same order on every
  // run.
  std::map<std::string, std::string> out;
  for (const Picture& pic : kPictures)
    for (const ParamSet& set : ParamSets()) {
      // A new bitmap and TImageIO for every case keeps the parameters and the abort state of one
      // case out of the next. The bitmap is declared first, so it outlives the io it is attached
      // to.
      TPxBitmap bitmap;
      Fill(bitmap, pic);
      TImageIO io;
      io.SetAttachedPxBitmap(&bitmap);
      set.Set(io.Params());
      TPxMemoryStream stream;
      std::string result;
      try {
        io.SaveToStream(stream, set.FileType);
        // A writer that sets Aborting records "aborted" instead of a hash. A refused combination
        // is then pinned too.
        result = io.Aborting() ? "aborted" : pxtest::Sha256Hex(stream.Bytes());
      } catch (const std::exception& e) {
        // The message becomes the recorded value, so one throwing writer does not stop the
        // remaining cases and its message text is compared as well.
        result = std::string("raised ") + e.what();
      }
      // Keys look like "8p-7x3/gif-4".
      out[pic.Name + "/" + set.Name] = result;
    }
  return out;
}

std::map<std::string, std::string> ReadRecorded(const std::string& path) {
  std::map<std::string, std::string> recorded;
  // If the file cannot be opened, getline fails at once and the map comes back empty. The size
  // check in the test then reports it.
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    // Skips blank lines and the '#' header that the recording step writes.
    if (line.empty() || line[0] == '#') continue;
    // The split is at the first space only, so values such as "raised <message>" keep their
    // spaces. Lines without a space are dropped, and a repeated key keeps its last value.
    const size_t space = line.find(' ');
    if (space != std::string::npos) recorded[line.substr(0, space)] = line.substr(space + 1);
  }
  return recorded;
}

TEST(WriterHashes, EveryWriterKeepsItsBytes) {
  // Built before Compute and alive until the test ends, so it is in place for every case.
  const pxtest::CMYKFormulas formulas;  // CMYK output through the formulas, as recorded
  const auto now = Compute();
  // Recording happens before the comparison. The ofstream closes at the end of this block, so if
  // it names the data file, the read below already sees the new lines.
  if (const char* outPath = std::getenv("PX_WRITER_HASHES_OUT")) {
    std::ofstream out(outPath);
    out << "# picture/params sha256 of the written file (see tests/imaging/io/writer_hashes_tests.cpp)\n";
    for (const auto& [key, value] : now) out << key << ' ' << value << '\n';
  }
  const auto recorded = ReadRecorded(PX_TEST_DATA_DIR "/writer-hashes.txt");
  // The size is checked first because the loop below only finds keys missing from the file, not
  // extra ones in it.
  ASSERT_EQ(recorded.size(), now.size()) << "the recorded list and the cases differ in number";
  for (const auto& [key, value] : now) {
    auto it = recorded.find(key);
    // A missing key stops the test, while every moved hash is reported by the EXPECT below.
    ASSERT_NE(it, recorded.end()) << key << " is not recorded";
    EXPECT_EQ(it->second, value) << key;
  }
}

}  // namespace
