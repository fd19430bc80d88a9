// The TIFF writer: the layout it chooses from the parameters (model, samples, bits,
// compression, predictor, colour map, strips), its metadata tags, its failures, and
// libtiff's view of every colour choice and compression (no warnings, the right pixels).
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/buffer/colorspace.h"
#include "imaging/buffer/pxbitmap.h"
#include "imaging/io/codecs/iptc.h"
#include "imaging/io/codecs/tiff.h"
#include "imaging/io/codecs/tiff_dir.h"
#include "imaging/io/codecs/tiff_lzw.h"
#include "imaging/io/params.h"
#include "platform/stream.h"
#include "temp_folder.h"

namespace {

using px::TIOParamsVals;
using px::TPxBitmap;
using px::TRGB;
using Bytes = std::vector<uint8_t>;

TRGB Rgb(int r, int g, int b) { return TRGB{uint8_t(b), uint8_t(g), uint8_t(r)}; }

struct Written {
  Bytes file;
  bool aborted = false;
  std::vector<int> progress;
};

Written Encode(TPxBitmap& bitmap, TIOParamsVals& params, px::TPxStream* into = nullptr) {
  Written w;
  px::TPxMemoryStream memory;
  px::TPxStream& s = into ? *into : memory;
  px::TProgressRec progress;
  progress.Aborting = &w.aborted;
  progress.fOnProgress = [&w](px::TObject*, int per) { w.progress.push_back(per); };
  EXPECT_EQ(px::EncodeTIFFStream(s, bitmap, params, progress), 1);
  if (!into) w.file.assign(memory.Bytes().begin(), memory.Bytes().end());
  return w;
}

// The page's tags as our directory reader sees them, and the raw entries.
struct Page {
  px::TTIFFPage page;
  std::unique_ptr<TIOParamsVals> params = std::make_unique<TIOParamsVals>();
  bool ok = false;
  Bytes file;
  size_t base = 0;

  const px::TTIFFEntry* Entry(uint16_t tag) const { return px::FindTIFFEntry(page.Entries, tag); }
  std::vector<int64_t> Ints(uint16_t tag) {
    const px::TTIFFEntry* e = Entry(tag);
    if (!e) return {};
    px::TPxMemoryStream s{std::span<const uint8_t>(file)};
    s.SetPosition(static_cast<int64_t>(base));
    px::TTIFFFile f(s);
    return f.Ints(*e);
  }
  // The bytes of strip i.
  Bytes Strip(size_t i) const {
    const size_t at = base + static_cast<size_t>(page.StripOffsets.at(i));
    return Bytes(file.begin() + static_cast<std::ptrdiff_t>(at),
                 file.begin() + static_cast<std::ptrdiff_t>(at + static_cast<size_t>(page.StripByteCounts.at(i))));
  }
};

Page ReadPage(const Bytes& file, size_t base = 0) {
  Page p;
  p.file = file;
  p.base = base;
  px::TPxMemoryStream s{std::span<const uint8_t>(p.file)};
  s.SetPosition(static_cast<int64_t>(base));
  bool aborted = false;
  px::TProgressRec progress;
  progress.Aborting = &aborted;
  int pages = 0;
  p.ok = px::ReadTIFFDirectory(s, *p.params, progress, pages, &p.page) && !aborted && pages == 1;
  return p;
}

uint32_t U32At(const Bytes& f, size_t at) {
  return uint32_t(f[at]) | uint32_t(f[at + 1]) << 8 | uint32_t(f[at + 2]) << 16 | uint32_t(f[at + 3]) << 24;
}
uint16_t U16At(const Bytes& f, size_t at) { return static_cast<uint16_t>(f[at] | f[at + 1] << 8); }

// ---- pictures ----

std::unique_ptr<TPxBitmap> Picture(int w, int h, px::TPxPixelFormat format) {
  auto b = std::make_unique<TPxBitmap>();
  b->Allocate(w, h, format);
  return b;
}

// Pixels drawn at random from a set of colours, each colour used at least once when
// the picture has room.
std::unique_ptr<TPxBitmap> FromColours(int w, int h, const std::vector<TRGB>& colours, uint32_t seed) {
  std::mt19937 rng(seed);
  auto b = Picture(w, h, px::px24RGB);
  size_t next = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b->SetPixel24RGB(x, y, next < colours.size() ? colours[next++] : colours[rng() % colours.size()]);
  return b;
}

std::vector<TRGB> RandomColours(size_t n, uint32_t seed, bool grey = false) {
  std::mt19937 rng(seed);
  std::vector<TRGB> out;
  while (out.size() < n) {
    const int r = static_cast<int>(rng() & 255);
    const TRGB c = grey ? Rgb(r, r, r) : Rgb(r, static_cast<int>(rng() & 255), static_cast<int>(rng() & 255));
    if (std::find(out.begin(), out.end(), c) == out.end()) out.push_back(c);
  }
  return out;
}

std::unique_ptr<TPxBitmap> Noise(int w, int h, uint32_t seed) {
  std::mt19937 rng(seed);
  auto b = Picture(w, h, px::px24RGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      b->SetPixel24RGB(x, y, Rgb(static_cast<int>(rng() & 255), static_cast<int>(rng() & 255), static_cast<int>(rng() & 255)));
  return b;
}

// A smooth picture JPEG keeps close to the original.
std::unique_ptr<TPxBitmap> Gradient(int w, int h) {
  auto b = Picture(w, h, px::px24RGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b->SetPixel24RGB(x, y, Rgb(40 + x * 160 / w, 200 - y * 150 / h, 90 + (x + y) % 7));
  return b;
}

std::unique_ptr<TPxBitmap> BlackAndWhite(int w, int h, uint32_t seed) {
  std::mt19937 rng(seed);
  auto b = Picture(w, h, px::px1g);
  for (int y = 0; y < h; ++y) {
    // Runs rather than noise, as a fax page has.
    bool v = (rng() & 1) != 0;
    for (int x = 0; x < w; ++x) {
      if (rng() % 6 == 0) v = !v;
      b->SetPixel1g(x, y, v);
    }
  }
  return b;
}

// ---- what PIL reports for a page: its mode and bytes ----

struct Expected {
  std::string mode;
  Bytes bytes;
  int tolerance = 0;  // largest difference allowed per byte (JPEG)
};

Bytes RgbBytes(TPxBitmap& b) {
  Bytes out;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) {
      const TRGB c = b.PixelAsRGB(x, y);
      out.insert(out.end(), {c.r, c.g, c.b});
    }
  return out;
}

Bytes GreyBytes(TPxBitmap& b) {
  Bytes out;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) out.push_back(b.PixelAsRGB(x, y).r);
  return out;
}

Bytes InkBytes(TPxBitmap& b) {
  Bytes out;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) {
      const px::TCMYK c = b.PixelFormat() == px::pxCMYK ? b.PixelCMYK(x, y) : px::RGBToCMYK(b.PixelAsRGB(x, y));
      out.insert(out.end(), {uint8_t(255 - c.c), uint8_t(255 - c.m), uint8_t(255 - c.y), uint8_t(255 - c.k)});
    }
  return out;
}

bool HaveTiffTools() { return access("/usr/bin/tiffinfo", X_OK) == 0; }

bool HavePil() { return std::system("/usr/bin/python3 -c 'import PIL' >/dev/null 2>&1") == 0; }

std::string ReadText(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void Save(const std::filesystem::path& p, const Bytes& b) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// libtiff decodes every strip of the file with nothing on its error output.
void ExpectLibtiffReadsCleanly(const std::filesystem::path& file) {
  const std::string err = file.string() + ".err";
  const std::string cmd = "/usr/bin/tiffinfo -D " + file.string() + " >/dev/null 2>" + err;
  EXPECT_EQ(std::system(cmd.c_str()), 0) << file;
  EXPECT_EQ(ReadText(err), "") << file;
}

// Every file's mode and bytes as PIL decodes them: raw samples for the direct modes,
// RGB for bilevel and palette pages.
std::map<std::string, std::pair<std::string, Bytes>> ReadWithPil(const std::filesystem::path& dir,
                                                                const std::vector<std::string>& names) {
  const auto script = dir / "read.py";
  std::ofstream(script) << "import sys, os\nfrom PIL import Image\n"
                           "for n in sys.argv[2:]:\n"
                           "    im = Image.open(os.path.join(sys.argv[1], n)); im.load()\n"
                           "    if im.mode in ('1', 'P'): im = im.convert('RGB')\n"
                           "    print(n, im.mode, im.tobytes().hex() or '-')\n";
  std::string cmd = "/usr/bin/python3 " + script.string() + " " + dir.string();
  for (const auto& n : names) cmd += " " + n;
  cmd += " > " + (dir / "pil.txt").string() + " 2>" + (dir / "pil.err").string();
  EXPECT_EQ(std::system(cmd.c_str()), 0) << ReadText(dir / "pil.err");
  std::map<std::string, std::pair<std::string, Bytes>> out;
  std::istringstream in(ReadText(dir / "pil.txt"));
  std::string name, mode, hex;
  while (in >> name >> mode >> hex) {
    Bytes b;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) b.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    out[name] = {mode, b};
  }
  return out;
}

// ---- the layout chosen from the parameters ----

TEST(TiffWrite, DefaultPageIsUncompressedRgbInStripsOfAbout512KB) {
  // 1000 x 1000 px24RGB: rows of 3000 bytes, so 5 strips of 200 rows.
  auto pic = Noise(1000, 1000, 1);
  TIOParamsVals params;
  params.SetDpiX(150), params.SetDpiY(75);
  Written w = Encode(*pic, params);
  ASSERT_FALSE(w.aborted);
  ASSERT_GE(w.file.size(), 8u);
  EXPECT_EQ(std::string(w.file.begin(), w.file.begin() + 2), "II");
  EXPECT_EQ(U16At(w.file, 2), 42);
  const uint32_t ifd = U32At(w.file, 4);
  EXPECT_EQ(ifd % 2, 0u);

  Page p = ReadPage(w.file);
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.page.Width, 1000);
  EXPECT_EQ(p.page.Height, 1000);
  EXPECT_EQ(p.page.Compression, 1);
  EXPECT_EQ(p.page.Photometric, 2);
  EXPECT_EQ(p.page.SamplesPerPixel, 3);
  EXPECT_EQ(p.page.BitsPerSample, (std::vector<int>{8, 8, 8}));
  EXPECT_EQ(p.page.RowsPerStrip, 200);
  EXPECT_EQ(p.page.StripOffsets.size(), 5u);
  EXPECT_EQ(p.page.StripByteCounts, std::vector<int64_t>(5, 600000));
  EXPECT_EQ(p.page.Predictor, 1);
  EXPECT_EQ(p.params->DpiX(), 150);
  EXPECT_EQ(p.params->DpiY(), 75);
  EXPECT_EQ(p.page.ResolutionUnit, 2);
  EXPECT_EQ(p.Ints(254), std::vector<int64_t>{0});
  EXPECT_EQ(p.Entry(262)->Type, px::ttSHORT);

  // Entries sorted by tag, every value outside the directory at an even offset.
  const uint16_t count = U16At(w.file, ifd);
  for (uint16_t i = 0; i < count; ++i) {
    const size_t at = ifd + 2 + 12 * size_t{i};
    if (i > 0) {
      EXPECT_LT(U16At(w.file, at - 12), U16At(w.file, at));
    }
    const uint16_t type = U16At(w.file, at + 2);
    const uint32_t n = U32At(w.file, at + 4);
    if (static_cast<uint64_t>(px::TIFFTypeSize(type)) * n > 4) {
      EXPECT_EQ(U32At(w.file, at + 8) % 2, 0u) << "tag " << U16At(w.file, at);
    }
  }
  EXPECT_EQ(U32At(w.file, ifd + 2 + 12 * size_t{count}), 0u);  // one page

  // Rows top to bottom, red, green, blue.
  Bytes all;
  for (size_t i = 0; i < 5; ++i) {
    const Bytes s = p.Strip(i);
    all.insert(all.end(), s.begin(), s.end());
  }
  EXPECT_TRUE(all == RgbBytes(*pic));
  ASSERT_FALSE(w.progress.empty());
  EXPECT_TRUE(std::is_sorted(w.progress.begin(), w.progress.end()));
  EXPECT_EQ(w.progress.back(), 100);
}

TEST(TiffWrite, StripsHoldAbout512KBOfThePictureAndAtLeastOneRow) {
  struct Case {
    int width, height;
    px::TIOTIFFCompression compression;
    int64_t rowsPerStrip;
    size_t strips;
  };
  const Case cases[] = {
      {1000, 1000, px::ioTIFF_UNCOMPRESSED, 200, 5},
      {301, 1799, px::ioTIFF_PACKBITS, 599, 4},  // rows of 904 bytes in memory; a short last strip
      {1, 1, px::ioTIFF_UNCOMPRESSED, 1, 1},
      {2000000, 2, px::ioTIFF_UNCOMPRESSED, 1, 2},  // rows far beyond 512 KB
      {301, 1799, px::ioTIFF_ZIP, 1799, 1},
      {301, 1799, px::ioTIFF_JPEG, 1799, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    auto pic = Picture(c.width, c.height, px::px24RGB);
    pic->Fill(0);
    TIOParamsVals params;
    params.TIFF_Compression = c.compression;
    Page p = ReadPage(Encode(*pic, params).file);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.page.RowsPerStrip, c.rowsPerStrip);
    EXPECT_EQ(p.page.StripOffsets.size(), c.strips);
    EXPECT_EQ(p.page.StripByteCounts.size(), c.strips);
  }
}

TEST(TiffWrite, FileBackedPicturesWriteTheSameBytes) {
  auto memory = Noise(97, 41, 11);
  for (int y = 0; y < 41; ++y) memory->SetAlpha(y, y, 7);
  TPxBitmap file;
  file.SetMinFileSize(1);
  file.Assign(*memory);
  ASSERT_EQ(file.Location(), px::pxFile);
  for (auto set : {+[](TIOParamsVals& p) { p.TIFF_Compression = px::ioTIFF_LZW; },
                   +[](TIOParamsVals& p) { p.SamplesPerPixel = 1; },
                   +[](TIOParamsVals& p) { p.TIFF_PhotometInterpret = px::ioTIFF_CMYK; },
                   +[](TIOParamsVals& p) { p.TIFF_Compression = px::ioTIFF_JPEG; }}) {
    TIOParamsVals a, b;
    set(a), set(b);
    const Written fromMemory = Encode(*memory, a), fromFile = Encode(file, b);
    ASSERT_FALSE(fromFile.aborted);
    EXPECT_TRUE(fromMemory.file == fromFile.file);
  }
}

TEST(TiffWrite, OffsetsCountFromWhereTheFileStarts) {
  auto pic = Noise(9, 4, 2);
  TIOParamsVals params;
  params.TIFF_DocumentName = "a document name";
  px::TPxMemoryStream s;
  s.Write("junk!", 5);
  Written w = Encode(*pic, params, &s);
  ASSERT_FALSE(w.aborted);
  const Bytes file(s.Bytes().begin(), s.Bytes().end());
  Page p = ReadPage(file, 5);
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.params->TIFF_DocumentName, "a document name");
  EXPECT_TRUE(p.Strip(0) == RgbBytes(*pic));
}

TEST(TiffWrite, PaletteOf16ColoursAt4BitsHasA16EntryMapOfMultiplesOf257) {
  const std::vector<TRGB> colours = RandomColours(16, 3);
  auto pic = FromColours(11, 5, colours, 4);
  TIOParamsVals params;
  params.SamplesPerPixel = 1, params.BitsPerSample = 4;
  Written w = Encode(*pic, params);
  Page p = ReadPage(w.file);
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.page.Photometric, 3);
  EXPECT_EQ(p.page.BitsPerSample, std::vector<int>{4});
  EXPECT_EQ(p.page.SamplesPerPixel, 1);
  ASSERT_EQ(p.page.ColorMapRaw.size(), 48u);
  for (int64_t v : p.page.ColorMapRaw) EXPECT_EQ(v % 257, 0);
  std::vector<TRGB> map;
  for (size_t i = 0; i < 16; ++i)
    map.push_back(Rgb(int(p.page.ColorMapRaw[i] / 257), int(p.page.ColorMapRaw[16 + i] / 257), int(p.page.ColorMapRaw[32 + i] / 257)));
  for (const TRGB& c : colours) EXPECT_NE(std::find(map.begin(), map.end(), c), map.end());
  // Rows of 11 pixels take 6 bytes, the first pixel in the high nibble.
  const Bytes strip = p.Strip(0);
  ASSERT_EQ(strip.size(), 30u);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 11; ++x) {
      const int index = (strip[y * 6 + x / 2] >> (x % 2 ? 0 : 4)) & 15;
      EXPECT_TRUE(map[index] == pic->Pixel24RGB(x, y)) << x << "," << y;
    }
}

TEST(TiffWrite, LayoutFollowsTheParametersAndPicture) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<TPxBitmap>()> picture;
    std::function<void(TIOParamsVals&)> set;
    int compression, photometric, samples, bits, predictor;
    int extraSample = -1;  // tag 338, -1 absent
  };
  auto rgb = [] { return Noise(10, 6, 5); };
  auto rgbAlpha = [] {
    auto b = Noise(10, 6, 6);
    b->SetAlpha(3, 2, 100);
    return b;
  };
  auto opaqueAlpha = [] {
    auto b = Noise(10, 6, 6);
    b->SetAlpha(3, 2, 255);  // an alpha channel, all 255
    return b;
  };
  const Case cases[] = {
      {"G4 on RGB output is uncompressed", rgb, [](TIOParamsVals& p) { p.TIFF_Compression = px::ioTIFF_G4FAX; }, 1, 2, 3, 8, 1},
      {"G3 on a palette page is uncompressed", rgb,
       [](TIOParamsVals& p) { p.TIFF_Compression = px::ioTIFF_G3FAX2D, p.SamplesPerPixel = 1; }, 1, 3, 1, 8, 1},
      {"LZW on RGB uses the predictor", rgb, [](TIOParamsVals& p) { p.TIFF_Compression = px::ioTIFF_LZW; }, 5, 2, 3, 8, 2},
      {"LZW with alpha: 4 samples, no predictor", rgbAlpha, [](TIOParamsVals& p) { p.TIFF_Compression = px::ioTIFF_LZW; },
       5, 2, 4, 8, 1, 2},
      {"LZW with an opaque alpha channel: 3 samples, no predictor", opaqueAlpha,
       [](TIOParamsVals& p) { p.TIFF_Compression = px::ioTIFF_LZW; }, 5, 2, 3, 8, 1},
      {"ZIP drops alpha", rgbAlpha, [](TIOParamsVals& p) { p.TIFF_Compression = px::ioTIFF_ZIP; }, 32946, 2, 3, 8, 1},
      {"DEFLATE is written as code 32946", rgb, [](TIOParamsVals& p) { p.TIFF_Compression = px::ioTIFF_DEFLATE; }, 32946, 2, 3, 8, 1},
      {"PackBits keeps alpha", rgbAlpha, [](TIOParamsVals& p) { p.TIFF_Compression = px::ioTIFF_PACKBITS; }, 32773, 2, 4, 8, 1, 2},
      {"LZW without an encoder is uncompressed", rgb,
       [](TIOParamsVals& p) { p.TIFF_Compression = px::ioTIFF_LZW, p.TIFF_LZWCompFunc = nullptr; }, 1, 2, 3, 8, 1},
      {"LZW on a palette page has no predictor", rgb,
       [](TIOParamsVals& p) { p.TIFF_Compression = px::ioTIFF_LZW, p.SamplesPerPixel = 1; }, 5, 3, 1, 8, 1},
      {"JPEG on a palette page is uncompressed", rgb,
       [](TIOParamsVals& p) { p.TIFF_Compression = px::ioTIFF_JPEG, p.SamplesPerPixel = 1; }, 1, 3, 1, 8, 1},
      {"16-bit palette becomes 8", rgb, [](TIOParamsVals& p) { p.SamplesPerPixel = 1, p.BitsPerSample = 16; }, 1, 3, 1, 8, 1},
      {"RGB at 4 samples becomes 3", rgb, [](TIOParamsVals& p) { p.SamplesPerPixel = 4; }, 1, 2, 3, 8, 1},
      {"16 bits of several samples become 3 x 8", rgb, [](TIOParamsVals& p) { p.BitsPerSample = 16; }, 1, 2, 3, 8, 1},
      {"grey of 3 samples is RGB", rgb, [](TIOParamsVals& p) { p.TIFF_PhotometInterpret = px::ioTIFF_BLACKISZERO; }, 1, 2, 3, 8, 1},
      {"grey of 2 samples is RGB", rgb,
       [](TIOParamsVals& p) { p.TIFF_PhotometInterpret = px::ioTIFF_BLACKISZERO, p.SamplesPerPixel = 2; }, 1, 2, 3, 8, 1},
      {"YCbCr without JPEG is RGB", rgb, [](TIOParamsVals& p) { p.TIFF_PhotometInterpret = px::ioTIFF_YCBCR; }, 1, 2, 3, 8, 1},
      {"CMYK of a px24RGB picture", rgb, [](TIOParamsVals& p) { p.TIFF_PhotometInterpret = px::ioTIFF_CMYK; }, 1, 5, 4, 8, 1},
      {"CMYK with LZW uses the predictor", rgb,
       [](TIOParamsVals& p) { p.TIFF_PhotometInterpret = px::ioTIFF_CMYK, p.TIFF_Compression = px::ioTIFF_LZW; }, 5, 5, 4, 8, 2},
      {"L*a*b*", rgb, [](TIOParamsVals& p) { p.TIFF_PhotometInterpret = px::ioTIFF_CIELAB; }, 1, 8, 3, 8, 1},
      {"px48RGB gives 3 x 16 whatever was asked", [] { return Picture(4, 3, px::px48RGB); },
       [](TIOParamsVals& p) { p.SamplesPerPixel = 1, p.TIFF_PhotometInterpret = px::ioTIFF_RGBPALETTE; }, 1, 2, 3, 16, 1},
      {"pxCMYK gives 4 x 8 CMYK", [] { return Picture(4, 3, px::pxCMYK); }, [](TIOParamsVals&) {}, 1, 5, 4, 8, 1},
      {"px16g at one sample of 16 bits is 16-bit grey", [] { return Picture(4, 3, px::px16g); },
       [](TIOParamsVals& p) { p.SamplesPerPixel = 1, p.BitsPerSample = 16; }, 1, 1, 1, 16, 1},
      {"a grey picture at 4 bits is grey", [] { return FromColours(7, 3, RandomColours(40, 9, true), 1); },
       [](TIOParamsVals& p) { p.SamplesPerPixel = 1, p.BitsPerSample = 4; }, 1, 1, 1, 4, 1},
      {"one sample of 12 bits is taken as 8", rgb, [](TIOParamsVals& p) { p.SamplesPerPixel = 1, p.BitsPerSample = 12; }, 1, 3, 1, 8, 1},
      {"bilevel at 1 x 1, RGB photometric", rgb, [](TIOParamsVals& p) { p.SamplesPerPixel = 1, p.BitsPerSample = 1; }, 1, 1, 1, 1, 1},
      {"bilevel at 1 x 1, palette photometric", rgb,
       [](TIOParamsVals& p) { p.SamplesPerPixel = 1, p.BitsPerSample = 1, p.TIFF_PhotometInterpret = px::ioTIFF_RGBPALETTE; }, 1, 1, 1, 1, 1},
      {"G4 on bilevel is white-is-zero", rgb,
       [](TIOParamsVals& p) { p.SamplesPerPixel = 1, p.BitsPerSample = 1, p.TIFF_Compression = px::ioTIFF_G4FAX; }, 4, 0, 1, 1, 1},
      {"JPEG in YCbCr", rgb, [](TIOParamsVals& p) { p.TIFF_Compression = px::ioTIFF_JPEG; }, 7, 6, 3, 8, 1},
      {"JPEG in grey", rgb, [](TIOParamsVals& p) { p.TIFF_Compression = px::ioTIFF_JPEG, p.TIFF_JPEGColorSpace = px::ioJPEG_GRAYLEV; }, 7, 1, 1, 8, 1},
      {"JPEG in YCbCrK is RGB", rgb, [](TIOParamsVals& p) { p.TIFF_Compression = px::ioTIFF_JPEG, p.TIFF_JPEGColorSpace = px::ioJPEG_YCbCrK; }, 7, 2, 3, 8, 1},
      {"old-style JPEG is written as new-style JPEG", rgb,
       [](TIOParamsVals& p) { p.TIFF_Compression = px::ioTIFF_OLDJPEG, p.TIFF_JPEGColorSpace = px::ioJPEG_RGB; }, 7, 2, 3, 8, 1},
      {"JPEG of px48RGB is 8-bit", [] { return Picture(4, 3, px::px48RGB); },
       [](TIOParamsVals& p) { p.TIFF_Compression = px::ioTIFF_JPEG, p.TIFF_JPEGColorSpace = px::ioJPEG_RGB; }, 7, 2, 3, 8, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto pic = c.picture();
    if (pic->PixelFormat() != px::px24RGB) pic->Fill(0);
    TIOParamsVals params;
    c.set(params);
    Written w = Encode(*pic, params);
    ASSERT_FALSE(w.aborted);
    Page p = ReadPage(w.file);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.page.Compression, c.compression);
    EXPECT_EQ(p.page.Photometric, c.photometric);
    EXPECT_EQ(p.page.SamplesPerPixel, c.samples);
    EXPECT_EQ(p.page.BitsPerSample, std::vector<int>(static_cast<size_t>(c.samples), c.bits));
    EXPECT_EQ(p.page.Predictor, c.predictor);
    EXPECT_EQ(p.Ints(338), c.extraSample < 0 ? std::vector<int64_t>{} : std::vector<int64_t>{c.extraSample});
    EXPECT_NE(p.Entry(262), nullptr);
  }
}

TEST(TiffWrite, CcittPagesCarryTheirOptionTagsAndFillOrder) {
  auto pic = BlackAndWhite(40, 9, 1);
  struct Case {
    px::TIOTIFFCompression compression;
    int fillOrder, code;
    std::vector<int64_t> t4, t6;
  };
  const Case cases[] = {{px::ioTIFF_CCITT1D, 1, 2, {}, {}},
                        {px::ioTIFF_G3FAX1D, 1, 3, {0}, {}},
                        {px::ioTIFF_G3FAX2D, 2, 3, {1}, {}},
                        {px::ioTIFF_G4FAX, 2, 4, {}, {0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    TIOParamsVals params;
    params.SamplesPerPixel = 1, params.BitsPerSample = 1;
    params.TIFF_Compression = c.compression;
    params.TIFF_FillOrder = c.fillOrder;
    Written w = Encode(*pic, params);
    Page p = ReadPage(w.file);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.page.Compression, c.code);
    EXPECT_EQ(p.page.Photometric, 0);
    EXPECT_EQ(p.page.FillOrder, c.fillOrder);
    EXPECT_EQ(p.Ints(284), std::vector<int64_t>{1});
    EXPECT_EQ(p.Ints(327), std::vector<int64_t>{0});
    EXPECT_EQ(p.Ints(292), c.t4);
    EXPECT_EQ(p.Ints(293), c.t6);
  }
  // The caller's picture is not inverted.
  auto again = BlackAndWhite(40, 9, 1);
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 40; ++x) ASSERT_EQ(pic->Pixel1g(x, y), again->Pixel1g(x, y));
}

TEST(TiffWrite, MetadataTagsRoundTrip) {
  auto pic = Noise(5, 5, 8);
  TIOParamsVals params;
  params.TIFF_DocumentName = "doc";  // short enough to sit in the entry, with its zero
  params.TIFF_ImageDescription = "a longer description";
  params.TIFF_PageName = "page one";
  params.TIFF_XPos = 2, params.TIFF_YPos = 3;
  params.TIFF_PageNumber = 1, params.TIFF_PageCount = 4;
  params.XMP_Info = "<x:xmpmeta xmlns:x='adobe:ns:meta/'></x:xmpmeta>";
  params.IPTC_Info = {px::TIPTCRecord{2, 120, "a caption"}};
  std::vector<uint8_t> icc(200, 0);
  icc[3] = 200;
  std::memcpy(icc.data() + 36, "acsp", 4);
  params.InputICCProfile = icc;
  Written w = Encode(*pic, params);
  Page p = ReadPage(w.file);
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.params->TIFF_DocumentName, "doc");
  EXPECT_EQ(p.Entry(269)->Count, 4u);
  EXPECT_EQ(p.params->TIFF_ImageDescription, "a longer description");
  EXPECT_EQ(p.params->TIFF_PageName, "page one");
  EXPECT_EQ(p.params->TIFF_XPos, 2);
  EXPECT_EQ(p.params->TIFF_YPos, 3);
  EXPECT_EQ(p.params->TIFF_PageNumber, 1);
  EXPECT_EQ(p.params->TIFF_PageCount, 4);
  EXPECT_EQ(p.params->XMP_Info, params.XMP_Info);
  EXPECT_EQ(p.params->IPTC_Info, params.IPTC_Info);
  EXPECT_EQ(p.params->InputICCProfile, icc);

  // Absent values write no tags; an ICC block that is no profile is left out.
  TIOParamsVals plain;
  plain.InputICCProfile = {1, 2, 3};
  Page q = ReadPage(Encode(*pic, plain).file);
  for (uint16_t tag : {269, 270, 285, 286, 287, 297, 700, 33723, 34675, 32932}) EXPECT_EQ(q.Entry(tag), nullptr) << tag;
}

TEST(TiffWrite, ExifFieldsGoIntoTheirDirectories) {
  auto pic = Noise(5, 5, 9);
  TIOParamsVals params;
  params.EXIF_HasEXIFData = true;
  params.Exif().EXIF_Make = "Velmora";
  params.Exif().EXIF_Model = "TR-1";
  params.Exif().EXIF_ExposureTime = 0.004;
  params.Exif().EXIF_GPSLatitudeRef = "N";
  params.Exif().EXIF_GPSLatitudeDegrees = 48;
  params.SetEXIF_XResolution(200), params.SetEXIF_YResolution(100);
  params.Exif().EXIF_ResolutionUnit = 2;
  params.TIFF_ImageDescription = "described";
  Written w = Encode(*pic, params);
  Page p = ReadPage(w.file);
  ASSERT_TRUE(p.ok);
  EXPECT_TRUE(p.params->EXIF_HasEXIFData);
  EXPECT_EQ(p.params->Exif().EXIF_Make, "Velmora");
  EXPECT_EQ(p.params->Exif().EXIF_Model, "TR-1");
  EXPECT_DOUBLE_EQ(p.params->Exif().EXIF_ExposureTime, 0.004);
  EXPECT_EQ(p.params->Exif().EXIF_GPSLatitudeRef, "N");
  EXPECT_DOUBLE_EQ(p.params->Exif().EXIF_GPSLatitudeDegrees, 48);
  EXPECT_EQ(p.params->DpiX(), 200);
  EXPECT_EQ(p.params->DpiY(), 100);
  EXPECT_EQ(p.params->TIFF_ImageDescription, "described");
  EXPECT_TRUE(p.Strip(0) == RgbBytes(*pic));
}

// A stream that takes bytes only up to a limit.
class TLimitedStream : public px::TPxMemoryStream {
 public:
  explicit TLimitedStream(int64_t limit) : fLimit(limit) {}
  int64_t Write(const void* buffer, int64_t count) override {
    const int64_t room = std::max<int64_t>(0, fLimit - Position());
    return px::TPxMemoryStream::Write(buffer, std::min(count, room));
  }

 private:
  int64_t fLimit;
};

TEST(TiffWrite, ShortWritesSetTheAbortFlagAndLeaveNoDirectory) {
  auto pic = Noise(300, 200, 10);
  const auto full = [&](TIOParamsVals& p) { return Encode(*pic, p).file.size(); };
  struct Case {
    px::TIOTIFFCompression compression;
    px::TIOJPEGColorspace space = px::ioJPEG_YCbCr;
  };
  for (const Case& c : {Case{px::ioTIFF_UNCOMPRESSED}, Case{px::ioTIFF_LZW}, Case{px::ioTIFF_PACKBITS},
                        Case{px::ioTIFF_ZIP}, Case{px::ioTIFF_JPEG}}) {
    TIOParamsVals sizing;
    sizing.TIFF_Compression = c.compression;
    const int64_t size = static_cast<int64_t>(full(sizing));
    for (int64_t limit : {int64_t{4}, int64_t{100}, size / 2, size - 3}) {
      SCOPED_TRACE(std::to_string(c.compression) + " at " + std::to_string(limit));
      TLimitedStream s(limit);
      TIOParamsVals params;
      params.TIFF_Compression = c.compression;
      Written w = Encode(*pic, params, &s);
      EXPECT_TRUE(w.aborted);
      // No header points at a directory.
      const Bytes got(s.Bytes().begin(), s.Bytes().end());
      EXPECT_TRUE(got.size() < 8 || U32At(got, 4) == 0);
    }
  }
  // Stopping through the progress record ends the rows; no directory is written.
  {
    px::TPxMemoryStream s;
    bool aborted = false;
    px::TProgressRec progress;
    progress.Aborting = &aborted;
    int last = 0;
    progress.fOnProgress = [&](px::TObject*, int per) {
      last = per;
      if (per >= 50) aborted = true;
    };
    TIOParamsVals params;
    px::EncodeTIFFStream(s, *pic, params, progress);
    EXPECT_TRUE(aborted);
    EXPECT_LT(last, 60);
    EXPECT_EQ(U32At(Bytes(s.Bytes().begin(), s.Bytes().end()), 4), 0u);
  }
  // A picture without pixels is refused.
  TPxBitmap empty;
  TIOParamsVals params;
  Written w = Encode(empty, params);
  EXPECT_TRUE(w.aborted);
}

// ---- every colour choice and compression, as libtiff and PIL read them ----

struct Conformance {
  std::string name;
  std::unique_ptr<TPxBitmap> picture;
  std::function<void(TIOParamsVals&)> set;
  Expected expected;
};

std::vector<Conformance> ConformanceCases() {
  std::vector<Conformance> out;
  auto add = [&out](std::string name, std::unique_ptr<TPxBitmap> pic, std::function<void(TIOParamsVals&)> set,
                    std::function<Expected(TPxBitmap&)> expect) {
    Expected e = expect(*pic);
    out.push_back({std::move(name), std::move(pic), std::move(set), std::move(e)});
  };
  using C = px::TIOTIFFCompression;
  auto with = [](C c, std::function<void(TIOParamsVals&)> more = {}) {
    return [c, more](TIOParamsVals& p) {
      p.TIFF_Compression = c;
      if (more) more(p);
    };
  };
  const std::pair<const char*, C> general[] = {{"none", px::ioTIFF_UNCOMPRESSED},
                                               {"lzw", px::ioTIFF_LZW},
                                               {"packbits", px::ioTIFF_PACKBITS},
                                               {"zip", px::ioTIFF_ZIP}};
  const auto rgbOf = [](TPxBitmap& b) { return Expected{"RGB", RgbBytes(b)}; };
  for (const auto& [cname, c] : general) {
    const std::string n = cname;
    // RGB 24-bit, at awkward sizes; a tall one spans several strips.
    add("rgb-" + n, Noise(13, 7, 20), with(c), rgbOf);
    add("rgb-strips-" + n, Noise(301, 1799, 21), with(c), rgbOf);
    // Grey 8-bit.
    add("grey8-" + n, FromColours(9, 5, RandomColours(200, 22, true), 23),
        with(c, [](TIOParamsVals& p) { p.SamplesPerPixel = 1, p.TIFF_PhotometInterpret = px::ioTIFF_BLACKISZERO; }),
        [](TPxBitmap& b) { return Expected{"L", GreyBytes(b)}; });
    // Palette at 8, 4 and 2 bits, from pictures with at most that many colours.
    for (int bits : {8, 4, 2})
      add("palette" + std::to_string(bits) + "-" + n, FromColours(11, 6, RandomColours(size_t{1} << bits, 24 + bits), 25),
          with(c, [bits](TIOParamsVals& p) { p.SamplesPerPixel = 1, p.BitsPerSample = bits, p.TIFF_PhotometInterpret = px::ioTIFF_RGBPALETTE; }),
          rgbOf);
    // Black and white, 1 bit.
    add("bw-" + n, BlackAndWhite(21, 6, 26), with(c, [](TIOParamsVals& p) { p.SamplesPerPixel = 1, p.BitsPerSample = 1; }),
        rgbOf);
    // CMYK from a px24RGB picture and from a pxCMYK one.
    add("cmyk-" + n, Noise(9, 4, 27), with(c, [](TIOParamsVals& p) { p.TIFF_PhotometInterpret = px::ioTIFF_CMYK; }),
        [](TPxBitmap& b) { return Expected{"CMYK", InkBytes(b)}; });
    // L*a*b*.
    add("lab-" + n, Noise(9, 4, 28), with(c, [](TIOParamsVals& p) { p.TIFF_PhotometInterpret = px::ioTIFF_CIELAB; }),
        [](TPxBitmap& b) {
          // L* over 0 to 255, a* and b* signed.
          Bytes v;
          for (int y = 0; y < b.Height(); ++y)
            for (int x = 0; x < b.Width(); ++x) {
              const px::TCIELab lab = px::RGBToLab(b.PixelAsRGB(x, y));
              v.insert(v.end(), {uint8_t(std::min(255, int(std::lround(lab.l * 1.02)))), uint8_t(lab.a), uint8_t(lab.b)});
            }
          return Expected{"LAB", v};
        });
    // 48-bit RGB from px48RGB.
    {
      std::mt19937 rng(29);
      auto b = Picture(7, 5, px::px48RGB);
      for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
          b->SetPixel48RGB(x, y, px::TRGB48{uint16_t(rng()), uint16_t(rng()), uint16_t(rng())});
      add("rgb48-" + n, std::move(b), with(c), [](TPxBitmap& b) {
        // PIL keeps the high byte of each sample.
        Bytes v;
        for (int y = 0; y < b.Height(); ++y)
          for (int x = 0; x < b.Width(); ++x) {
            const px::TRGB48 p = b.Pixel48RGB(x, y);
            v.insert(v.end(), {uint8_t(p.r >> 8), uint8_t(p.g >> 8), uint8_t(p.b >> 8)});
          }
        return Expected{"RGB", v};
      });
    }
    // 16-bit grey from px16g.
    {
      std::mt19937 rng(30);
      auto b = Picture(7, 5, px::px16g);
      for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) b->SetPixel16g(x, y, uint16_t(rng()));
      add("grey16-" + n, std::move(b), with(c, [](TIOParamsVals& p) { p.SamplesPerPixel = 1, p.BitsPerSample = 16; }),
          [](TPxBitmap& b) {
            Bytes v;
            for (int y = 0; y < b.Height(); ++y)
              for (int x = 0; x < b.Width(); ++x) v.insert(v.end(), {uint8_t(b.Pixel16g(x, y)), uint8_t(b.Pixel16g(x, y) >> 8)});
            return Expected{"I;16", v};
          });
    }
  }
  // RGB with alpha, where the alpha is kept: unassociated, so PIL shows the colours as
  // they are.
  for (C c : {px::ioTIFF_UNCOMPRESSED, px::ioTIFF_LZW, px::ioTIFF_PACKBITS}) {
    auto b = Noise(6, 5, 31);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 6; ++x) b->SetAlpha(x, y, uint8_t(x * 40 + y));
    add("rgba-" + std::to_string(c), std::move(b), with(c), [](TPxBitmap& b) {
      Bytes v;
      for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) {
          const TRGB p = b.Pixel24RGB(x, y);
          v.insert(v.end(), {p.r, p.g, p.b, b.Alpha(x, y)});
        }
      return Expected{"RGBA", v};
    });
  }
  {
    auto cmyk = Picture(8, 3, px::pxCMYK);
    std::mt19937 rng(32);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 8; ++x) cmyk->SetPixelCMYK(x, y, px::TCMYK{uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), uint8_t(rng())});
    add("pxcmyk-lzw", std::move(cmyk), with(px::ioTIFF_LZW), [](TPxBitmap& b) { return Expected{"CMYK", InkBytes(b)}; });
  }
  // Grey 16-bit and 4-bit from a grey px24RGB picture.
  add("grey16-from-rgb", FromColours(5, 3, RandomColours(30, 33, true), 34),
      [](TIOParamsVals& p) { p.SamplesPerPixel = 1, p.BitsPerSample = 16; },
      [](TPxBitmap& b) {
        Bytes v;
        for (uint8_t g : GreyBytes(b)) v.insert(v.end(), {g, g});  // g x 257
        return Expected{"I;16", v};
      });
  // Bilevel through every CCITT coding, both fill orders, an odd width.
  const std::pair<const char*, C> fax[] = {{"ccitt1d", px::ioTIFF_CCITT1D},
                                           {"g3-1d", px::ioTIFF_G3FAX1D},
                                           {"g3-2d", px::ioTIFF_G3FAX2D},
                                           {"g4", px::ioTIFF_G4FAX}};
  for (const auto& [fname, c] : fax)
    for (int order : {1, 2})
      add(std::string(fname) + "-fill" + std::to_string(order), BlackAndWhite(37, 23, 35),
          with(c, [order](TIOParamsVals& p) { p.SamplesPerPixel = 1, p.BitsPerSample = 1, p.TIFF_FillOrder = order; }),
          rgbOf);
  // A two-colour picture at 1 bit: the darker colour becomes black.
  add("two-colours-1bit", FromColours(10, 4, {Rgb(200, 30, 30), Rgb(250, 250, 120)}, 36),
      [](TIOParamsVals& p) { p.SamplesPerPixel = 1, p.BitsPerSample = 1, p.TIFF_Compression = px::ioTIFF_G4FAX; },
      [](TPxBitmap& b) {
        Bytes v;
        for (uint8_t g : GreyBytes(b)) v.insert(v.end(), {uint8_t(g == 200 ? 0 : 255), uint8_t(g == 200 ? 0 : 255), uint8_t(g == 200 ? 0 : 255)});
        return Expected{"RGB", v};
      });
  // JPEG in each colour space it offers, on a smooth picture.
  const std::pair<const char*, px::TIOJPEGColorspace> spaces[] = {
      {"ycbcr", px::ioJPEG_YCbCr}, {"rgb", px::ioJPEG_RGB}, {"grey", px::ioJPEG_GRAYLEV}, {"cmyk", px::ioJPEG_CMYK}};
  for (const auto& [sname, space] : spaces) {
    const px::TIOJPEGColorspace sp = space;
    const std::string s = sname;
    add("jpeg-" + s, Gradient(45, 29),
        with(px::ioTIFF_JPEG, [sp](TIOParamsVals& p) { p.TIFF_JPEGColorSpace = sp, p.TIFF_JPEGQuality = 95; }),
        [sp](TPxBitmap& b) {
          if (sp == px::ioJPEG_GRAYLEV) {
            Bytes v;
            for (int y = 0; y < b.Height(); ++y)
              for (int x = 0; x < b.Width(); ++x) {
                const TRGB c = b.PixelAsRGB(x, y);
                v.push_back(uint8_t(std::lround(0.299 * c.r + 0.587 * c.g + 0.114 * c.b)));
              }
            return Expected{"L", v, 6};
          }
          if (sp == px::ioJPEG_CMYK) return Expected{"CMYK", InkBytes(b), 10};
          return Expected{"RGB", RgbBytes(b), 12};
        });
  }
  return out;
}

TEST(TiffWrite, LibtiffReadsEveryColourChoiceAndCompressionWithTheRightPixels) {
  if (!HaveTiffTools()) GTEST_SKIP() << "no libtiff tools (libtiff-tools) to read the files with";
  const bool pil = HavePil();
  pxtest::TempFolder dir;
  std::vector<Conformance> cases = ConformanceCases();
  std::vector<std::string> names;
  for (Conformance& c : cases) {
    TIOParamsVals params;
    c.set(params);
    Written w = Encode(*c.picture, params);
    ASSERT_FALSE(w.aborted) << c.name;
    const std::string name = c.name + ".tif";
    Save(dir.Path() / name, w.file);
    ExpectLibtiffReadsCleanly(dir.Path() / name);
    names.push_back(name);
  }
  if (!pil) GTEST_SKIP() << "no python3-pil to compare pixels with";
  const auto read = ReadWithPil(dir.Path(), names);
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const auto it = read.find(names[i]);
    ASSERT_NE(it, read.end());
    const Expected& e = cases[i].expected;
    EXPECT_EQ(it->second.first, e.mode);
    const Bytes& got = it->second.second;
    ASSERT_EQ(got.size(), e.bytes.size());
    size_t worstAt = 0;
    int worst = 0;
    for (size_t k = 0; k < got.size(); ++k)
      if (std::abs(int(got[k]) - int(e.bytes[k])) > worst) worst = std::abs(int(got[k]) - int(e.bytes[k])), worstAt = k;
    EXPECT_LE(worst, e.tolerance) << "byte " << worstAt << ": " << int(got[worstAt]) << " for " << int(e.bytes[worstAt]);
  }
}

TEST(TiffWrite, MetadataTagsDoNotTroubleLibtiff) {
  if (!HaveTiffTools()) GTEST_SKIP() << "no libtiff tools (libtiff-tools) to read the files with";
  pxtest::TempFolder dir;
  auto pic = Noise(6, 6, 40);
  TIOParamsVals params;
  params.TIFF_DocumentName = "doc";
  params.TIFF_ImageDescription = "a description";
  params.TIFF_PageName = "p";
  params.TIFF_XPos = 1, params.TIFF_YPos = 2;
  params.TIFF_PageNumber = 0, params.TIFF_PageCount = 1;
  params.XMP_Info = "<x:xmpmeta xmlns:x='adobe:ns:meta/'></x:xmpmeta>";
  params.IPTC_Info = {px::TIPTCRecord{2, 120, "a caption"}};
  params.EXIF_HasEXIFData = true;
  params.Exif().EXIF_Make = "Velmora";
  params.Exif().EXIF_ExposureTime = 0.01;
  params.Exif().EXIF_GPSLatitudeRef = "N";
  const Bytes file = Encode(*pic, params).file;
  Save(dir.Path() / "meta.tif", file);
  ExpectLibtiffReadsCleanly(dir.Path() / "meta.tif");
}

// ---- our own reader on what the writer makes ----

TEST(TiffWrite, OurReaderReadsEveryColourChoiceAndCompressionBack) {
  for (Conformance& c : ConformanceCases()) {
    SCOPED_TRACE(c.name);
    TIOParamsVals params;
    c.set(params);
    Written w = Encode(*c.picture, params);
    ASSERT_FALSE(w.aborted);
    TPxBitmap back;
    TIOParamsVals readParams;
    bool aborting = false;
    px::TProgressRec progress;
    progress.Aborting = &aborting;
    std::unique_ptr<px::TPxMask> alpha;
    int pages = 0;
    px::TPxMemoryStream in{std::span<const uint8_t>(w.file)};
    px::DecodeTIFFStream(back, in, pages, readParams, progress, alpha, false, false);
    ASSERT_FALSE(aborting);
    ASSERT_EQ(back.Width(), c.picture->Width());
    ASSERT_EQ(back.Height(), c.picture->Height());
    // Lossless codings give the colours back exactly; CMYK and L*a*b* within their
    // formulas' rounding, JPEG within its loss.
    const bool jpeg = c.name.rfind("jpeg", 0) == 0;
    const bool model = c.name.find("cmyk") != std::string::npos || c.name.rfind("lab", 0) == 0;
    const int tolerance = jpeg ? 24 : c.name.rfind("lab", 0) == 0 ? 12 : model ? 8 : 0;
    int worst = 0;
    for (int y = 0; y < back.Height(); ++y)
      for (int x = 0; x < back.Width(); ++x) {
        const TRGB a = c.picture->PixelAsRGB(x, y), b = back.PixelAsRGB(x, y);
        TRGB want = a;
        if (c.name.rfind("grey", 0) == 0 || c.name == "jpeg-grey") {
          const int g = c.name == "jpeg-grey" ? (a.r * 299 + a.g * 587 + a.b * 114) / 1000 : a.g;
          want = TRGB{uint8_t(g), uint8_t(g), uint8_t(g)};
        }
        if (c.name == "two-colours-1bit") {  // the darker colour became black, the other white
          const uint8_t v = c.expected.bytes[(size_t(y) * back.Width() + x) * 3];
          want = TRGB{v, v, v};
        }
        worst = std::max({worst, std::abs(want.r - b.r), std::abs(want.g - b.g), std::abs(want.b - b.b)});
      }
    EXPECT_LE(worst, tolerance);
    if (c.picture->HasAlphaChannel()) {
      ASSERT_TRUE(alpha);
      for (int y = 0; y < back.Height(); ++y)
        for (int x = 0; x < back.Width(); ++x) ASSERT_EQ(alpha->Pixel(x, y), c.picture->Alpha(x, y));
    }
  }
}

}  // namespace
