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
  for (int i = 0; i < colors; ++i)
    set.push_back(TRGB{uint8_t(rng()), uint8_t(rng()), uint8_t(rng())});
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

// SHA-256 (FIPS 180-4) of bytes, as lower-case hexadecimal.
inline std::string Sha256Hex(const std::vector<uint8_t>& data) {
  static constexpr uint32_t k[64] = {
      0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
      0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
      0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
      0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
      0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
      0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
      0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
      0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
  uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::vector<uint8_t> m(data);
  const uint64_t bits = uint64_t(data.size()) * 8;
  m.push_back(0x80);
  while (m.size() % 64 != 56) m.push_back(0);
  for (int i = 7; i >= 0; --i) m.push_back(uint8_t(bits >> (8 * i)));
  auto rotr = [](uint32_t x, int n) { return (x >> n) | (x << (32 - n)); };
  for (size_t off = 0; off < m.size(); off += 64) {
    uint32_t w[64];
    for (int i = 0; i < 16; ++i)
      w[i] = uint32_t(m[off + 4 * i]) << 24 | uint32_t(m[off + 4 * i + 1]) << 16 | uint32_t(m[off + 4 * i + 2]) << 8 |
             m[off + 4 * i + 3];
    for (int i = 16; i < 64; ++i) {
      const uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
    for (int i = 0; i < 64; ++i) {
      const uint32_t t1 = hh + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + k[i] + w[i];
      const uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
      hh = g, g = f, f = e, e = d + t1, d = c, c = b, b = a, a = t1 + t2;
    }
    h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e, h[5] += f, h[6] += g, h[7] += hh;
  }
  std::string hex;
  char buf[9];
  for (uint32_t v : h) {
    std::snprintf(buf, sizeof buf, "%08x", v);
    hex += buf;
  }
  return hex;
}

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
