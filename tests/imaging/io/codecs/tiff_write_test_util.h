/*
 * Gives the TIFF writer's tests one way to run the encoder, into memory or into a caller's stream,
 * keeping the bytes, the abort flag and every progress percentage, and one way to parse the result
 * back through the directory reader as a Page that can fetch raw tag values and strip bytes.
 * Seeded generators build repeatable pictures, and converters flatten a bitmap into the byte
 * layouts the conformance checks compare against. The external checks run tiffinfo and a generated
 * Python script through std::system, so they need /usr/bin/tiffinfo and /usr/bin/python3 with PIL,
 * which HaveTiffTools and HavePil detect.
 */
#pragma once

// What the TIFF writer's tests share: encoding a picture, reading the page back through
// the directory reader, test pictures, and the tools (libtiff's tiffinfo, Python's PIL)
// the conformance checks read the files with.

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
#include "imaging/io/codecs/tiff_dir.h"
#include "imaging/io/codecs/tiff_format.h"
#include "imaging/io/codecs/tiff_lzw.h"
#include "imaging/io/params.h"
#include "platform/stream.h"
#include "temp_folder.h"

namespace tiffwritetest {

using px::TIOParamsVals;
using px::TPxBitmap;
using px::TRGB;
using Bytes = std::vector<uint8_t>;

// Takes red, green, blue in that order while the braced TRGB initialiser lists blue first, so
// tests can write colours the usual way; each int is cut to uint8_t, so 256 becomes 0.
inline TRGB Rgb(int r, int g, int b) { return TRGB{uint8_t(b), uint8_t(g), uint8_t(r)}; }

// One encode's outcome: the bytes (left empty when the caller supplied its own stream), whether
// the abort flag was raised, and each percentage reported, in call order.
struct Written {
  Bytes file;
  bool aborted = false;
  std::vector<int> progress;
};

// Records a gtest failure if EncodeTIFFStream does not return 1, but still hands back whatever was
// written along with the abort flag and the progress calls.
inline Written Encode(TPxBitmap& bitmap, TIOParamsVals& params, px::TPxStream* into = nullptr) {
  Written w;
  px::TPxMemoryStream memory;
  // Without a caller stream the bytes go to a local memory stream and are copied out at the end;
  // with one they stay in that stream, so anything written there beforehand comes first.
  px::TPxStream& s = into ? *into : memory;
  px::TProgressRec progress;
  // The encoder reads cancellation through this pointer, so it must point at w.aborted, which
  // outlives the call.
  progress.Aborting = &w.aborted;
  progress.fOnProgress = [&w](px::TObject*, int per) { w.progress.push_back(per); };
  EXPECT_EQ(px::EncodeTIFFStream(s, bitmap, params, progress), 1);
  if (!into) w.file.assign(memory.Bytes().begin(), memory.Bytes().end());
  return w;
}

// The page's tags as our directory reader sees them, and the raw entries.
struct Page {
  // StripOffsets and StripByteCounts here count from base, not from the start of file.
  px::TTIFFPage page;
  std::unique_ptr<TIOParamsVals> params = std::make_unique<TIOParamsVals>();
  bool ok = false;
  // A private copy of the bytes, so Ints and Strip keep working after the caller's buffer is gone.
  Bytes file;
  // Where the TIFF header sits in file.
  size_t base = 0;

  // Null when the page has no entry for the tag.
  const px::TTIFFEntry* Entry(uint16_t tag) const { return px::FindTIFFEntry(page.Entries, tag); }
  // Reopens a stream on the stored copy at base, because values longer than four bytes sit at
  // offsets elsewhere in the file; an absent tag gives an empty vector, which tests compare
  // against directly.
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
    // Adds base to the strip's offset, so with base 5 and offset 8 the strip starts at byte 13;
    // at() throws std::out_of_range for an index past the directory's lists.
    const size_t at = base + static_cast<size_t>(page.StripOffsets.at(i));
    return Bytes(file.begin() + static_cast<std::ptrdiff_t>(at),
                 file.begin() + static_cast<std::ptrdiff_t>(at + static_cast<size_t>(page.StripByteCounts.at(i))));
  }
};

inline Page ReadPage(const Bytes& file, size_t base = 0) {
  Page p;
  p.file = file;
  p.base = base;
  px::TPxMemoryStream s{std::span<const uint8_t>(p.file)};
  s.SetPosition(static_cast<int64_t>(base));
  bool aborted = false;
  px::TProgressRec progress;
  progress.Aborting = &aborted;
  int pages = 0;
  // ok needs the reader to succeed, no abort, and the reader to report exactly one page.
  p.ok = px::ReadTIFFDirectory(s, *p.params, progress, pages, &p.page) && !aborted && pages == 1;
  return p;
}

// Little-endian reads, matching the II byte order the writer uses; at + 3 (or at + 1) must lie
// inside f.
inline uint32_t U32At(const Bytes& f, size_t at) {
  return uint32_t(f[at]) | uint32_t(f[at + 1]) << 8 | uint32_t(f[at + 2]) << 16 | uint32_t(f[at + 3]) << 24;
}
inline uint16_t U16At(const Bytes& f, size_t at) { return static_cast<uint16_t>(f[at] | f[at + 1] << 8); }

// ---- pictures ----

inline std::unique_ptr<TPxBitmap> Picture(int w, int h, px::TPxPixelFormat format) {
  auto b = std::make_unique<TPxBitmap>();
  b->Allocate(w, h, format);
  return b;
}

// Pixels drawn at random from a set of colours, each colour used at least once when
// the picture has room.
inline std::unique_ptr<TPxBitmap> FromColours(int w, int h, const std::vector<TRGB>& colours, uint32_t seed) {
  std::mt19937 rng(seed);
  auto b = Picture(w, h, px::px24RGB);
  // The first colours.size() pixels in row order take the colours in sequence and the rest are
  // drawn by the seeded generator, so 11 x 5 pixels with 16 colours hold every colour at least
  // once, and one seed always gives one picture.
  size_t next = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      b->SetPixel24RGB(x, y, next < colours.size() ? colours[next++] : colours[rng() % colours.size()]);
  return b;
}

// Draws until n distinct colours are collected; in grey mode one random value is repeated across
// all three channels.
inline std::vector<TRGB> RandomColours(size_t n, uint32_t seed, bool grey = false) {
  std::mt19937 rng(seed);
  std::vector<TRGB> out;
  while (out.size() < n) {
    const int r = static_cast<int>(rng() & 255);
    const TRGB c = grey ? Rgb(r, r, r) : Rgb(r, static_cast<int>(rng() & 255), static_cast<int>(rng() & 255));
    if (std::find(out.begin(), out.end(), c) == out.end()) out.push_back(c);
  }
  return out;
}

// Each channel is drawn independently from 0..255, which leaves compressors and predictors little
// to exploit.
inline std::unique_ptr<TPxBitmap> Noise(int w, int h, uint32_t seed) {
  std::mt19937 rng(seed);
  auto b = Picture(w, h, px::px24RGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      b->SetPixel24RGB(
          x, y, Rgb(static_cast<int>(rng() & 255), static_cast<int>(rng() & 255), static_cast<int>(rng() & 255)));
  return b;
}

// A smooth picture JPEG keeps close to the original.
inline std::unique_ptr<TPxBitmap> Gradient(int w, int h) {
  auto b = Picture(w, h, px::px24RGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b->SetPixel24RGB(x, y, Rgb(40 + x * 160 / w, 200 - y * 150 / h, 90 + (x + y) % 7));
  return b;
}

inline std::unique_ptr<TPxBitmap> BlackAndWhite(int w, int h, uint32_t seed) {
  std::mt19937 rng(seed);
  auto b = Picture(w, h, px::px1g);
  for (int y = 0; y < h; ++y) {
    // Runs rather than noise, as a fax page has.
    bool v = (rng() & 1) != 0;
    for (int x = 0; x < w; ++x) {
      // Each pixel flips the current value with chance 1 in 6, so runs average about six pixels.
      if (rng() % 6 == 0) v = !v;
      b->SetPixel1g(x, y, v);
    }
  }
  return b;
}

// ---- what PIL reports for a page: its mode and bytes ----

struct Expected {
  // The mode name as the PIL script prints it.
  std::string mode;
  Bytes bytes;
  int tolerance = 0;  // largest difference allowed per byte (JPEG)
};

// Three bytes per pixel, red, green, blue, rows top to bottom: the layout of an uncompressed RGB
// strip.
inline Bytes RgbBytes(TPxBitmap& b) {
  Bytes out;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) {
      const TRGB c = b.PixelAsRGB(x, y);
      out.insert(out.end(), {c.r, c.g, c.b});
    }
  return out;
}

// Uses only the red channel as the grey level, which matches grey only when a pixel's channels are
// equal.
inline Bytes GreyBytes(TPxBitmap& b) {
  Bytes out;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) out.push_back(b.PixelAsRGB(x, y).r);
  return out;
}

// Four bytes per pixel, each ink stored as 255 minus its value; pxCMYK pictures give their stored
// inks, other formats go through RGBToCMYK first.
inline Bytes InkBytes(TPxBitmap& b) {
  Bytes out;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) {
      const px::TCMYK c = b.PixelFormat() == px::pxCMYK ? b.PixelCMYK(x, y) : px::RGBToCMYK(b.PixelAsRGB(x, y));
      out.insert(out.end(), {uint8_t(255 - c.c), uint8_t(255 - c.m), uint8_t(255 - c.y), uint8_t(255 - c.k)});
    }
  return out;
}

// Checks the same fixed path ExpectLibtiffReadsCleanly runs.
inline bool HaveTiffTools() { return access("/usr/bin/tiffinfo", X_OK) == 0; }

// Exits 0 only when python3 starts and importing PIL succeeds; all output is discarded.
inline bool HavePil() { return std::system("/usr/bin/python3 -c 'import PIL' >/dev/null 2>&1") == 0; }

inline std::string ReadText(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void Save(const std::filesystem::path& p, const Bytes& b) {
  std::ofstream(p, std::ios::binary)
      .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// libtiff decodes every strip of the file with nothing on its error output.
inline void ExpectLibtiffReadsCleanly(const std::filesystem::path& file) {
  // Standard error goes to a file beside the TIFF, so the folder must be writable; -D makes
  // tiffinfo read the image data as well as the tags.
  const std::string err = file.string() + ".err";
  const std::string cmd = "/usr/bin/tiffinfo -D " + file.string() + " >/dev/null 2>" + err;
  EXPECT_EQ(std::system(cmd.c_str()), 0) << file;
  // Any text on the error output fails the check, even when the exit status is 0.
  EXPECT_EQ(ReadText(err), "") << file;
}

// Every file's mode and bytes as PIL decodes them: raw samples for the direct modes,
// RGB for bilevel and palette pages.
inline std::map<std::string, std::pair<std::string, Bytes>> ReadWithPil(const std::filesystem::path& dir,
                                                                        const std::vector<std::string>& names) {
  // The script is rewritten on every call and takes the folder as its first argument, the file
  // names after it.
  const auto script = dir / "read.py";
  // A page with no pixel bytes prints '-' so each line still has three whitespace-separated fields
  // for the loop below.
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
  // Each line becomes an entry keyed by file name; a later line with the same name replaces an
  // earlier one.
  while (in >> name >> mode >> hex) {
    Bytes b;
    // Two hex digits per byte; the one-character '-' placeholder yields an empty byte vector.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
      b.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    out[name] = {mode, b};
  }
  return out;
}

// ---- the layout chosen from the parameters ----

}  // namespace tiffwritetest
