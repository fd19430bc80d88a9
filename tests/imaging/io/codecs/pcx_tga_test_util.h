#pragma once

// Helpers of the PCX and TGA codec tests: pictures with seeded random pixels, a reading
// context (parameters, progress record, abort flag), the top-down RGB bytes of a picture
// and their SHA-256, as the corpus's expected.tsv states them.

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sha256.h"

#include "imaging/buffer/pxbitmap.h"
#include "imaging/io/params.h"
#include "imaging/io/progress.h"
#include "platform/stream.h"

namespace px::test {

// A reader's or writer's surroundings: parameters, a progress record and its flag.
struct TCodecRun {
  TIOParamsVals params;
  bool aborting = false;
  TProgressRec progress;
  std::vector<int> reports;

  TCodecRun() {
    progress.Aborting = &aborting;
    progress.fOnProgress = [this](TObject*, int per) { reports.push_back(per); };
  }
};

inline std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A picture of the format with seeded random pixels drawn from `colors` colours (1-bit
// pictures: random bits). Rows are filled whole, so padding bits are random too.
inline void FillRandom(TPxBitmap& b, int width, int height, TPxPixelFormat format, uint32_t seed, int colors = 0) {
  ASSERT_TRUE(b.Allocate(width, height, format));
  std::mt19937 rng(seed);
  std::vector<TRGB> set;
  for (int i = 0; i < colors; ++i) set.push_back(TRGB{uint8_t(rng()), uint8_t(rng()), uint8_t(rng())});
  for (int y = 0; y < height; ++y) {
    uint8_t* row = b.Scanline(y);
    if (format == px1g) {
      for (int i = 0; i < b.RowLen(); ++i) row[i] = uint8_t(rng());
      continue;
    }
    TRGB* px = reinterpret_cast<TRGB*>(row);
    for (int x = 0; x < width; ++x)
      px[x] = colors > 0 ? set[rng() % colors] : TRGB{uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
  }
}

// Pixel values of two pictures of the same format, padding excluded.
inline bool SamePixels(TPxBitmap& a, TPxBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat()) return false;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x)
      if (!(a.PixelAsRGB(x, y) == b.PixelAsRGB(x, y))) return false;
  return true;
}

// Red, green, blue bytes of every pixel, top row first.
inline std::vector<uint8_t> RGBBytes(TPxBitmap& b) {
  std::vector<uint8_t> out;
  out.reserve(size_t(b.Width()) * b.Height() * 3);
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) {
      const TRGB c = b.PixelAsRGB(x, y);
      out.insert(out.end(), {c.r, c.g, c.b});
    }
  return out;
}

// SHA-256 of bytes, as lower-case hexadecimal.
inline std::string Sha256Hex(const std::vector<uint8_t>& data) { return pxtest::Sha256Hex(data); }

// One row of the corpus's expected.tsv.
struct TExpected {
  int width = 0, height = 0;
  std::string pillowHash;  // a hash, "unreadable" or "pillow-wrong"
  std::string imHash;      // ImageMagick's, or "unreadable" / empty
};

inline std::filesystem::path CorpusDir() { return PX_CORPUS_DIR; }

// The rows of expected.tsv whose path starts with prefix ("pcx/"), by path.
inline std::map<std::string, TExpected> ExpectedRows(const std::string& prefix) {
  std::map<std::string, TExpected> rows;
  std::ifstream in(CorpusDir() / "expected.tsv");
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> cols;
    std::stringstream ss(line);
    std::string col;
    while (std::getline(ss, col, '\t')) cols.push_back(col);
    if (cols.size() < 5 || cols[0] == "path" || cols[0].rfind(prefix, 0) != 0) continue;
    TExpected e;
    e.width = std::atoi(cols[1].c_str());
    e.height = std::atoi(cols[2].c_str());
    e.pillowHash = cols[4];
    // Sizes Pillow could not tell come from ImageMagick's "WxH".
    if (e.width == 0 && cols.size() > 8 && cols[8].find('x') != std::string::npos) {
      e.width = std::atoi(cols[8].c_str());
      e.height = std::atoi(cols[8].c_str() + cols[8].find('x') + 1);
    }
    if (cols.size() > 9) e.imHash = cols[9];
    rows[cols[0]] = e;
  }
  return rows;
}

}  // namespace px::test
