#pragma once

// Helpers for the PNG, JPEG and TIFF-directory tests: running a codec on bytes, the
// corpus and its reference hashes, and pixel dumps.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/buffer/pxbitmap.h"
#include "imaging/io/params.h"
#include "imaging/io/progress.h"
#include "platform/stream.h"
#include "sha256.h"

namespace px::test {

// A progress record with its own abort flag and a log of the percentages reported.
struct TRun {
  bool aborting = false;
  TProgressRec progress;
  std::vector<int> reported;
  TRun() {
    progress.Aborting = &aborting;
    progress.fOnProgress = [this](TObject*, int per) { reported.push_back(per); };
  }
  TRun(const TRun&) = delete;
  TRun& operator=(const TRun&) = delete;
};

inline std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::vector<uint8_t> StreamBytes(const TPxMemoryStream& s) { return {s.Bytes().begin(), s.Bytes().end()}; }

inline std::filesystem::path CorpusDir() { return PX_CORPUS_DIR; }

inline bool HaveCorpus() { return std::filesystem::exists(CorpusDir() / "expected.tsv"); }

// One row of the corpus's expected.tsv.
struct TExpectedRow {
  int width = 0, height = 0;
  std::string mode;
  std::string rgbHash;   // a hash, "unreadable" or "pillow-wrong"
  std::string rgbaHash;  // PNG files with alpha only
  std::string note;
  std::string imHash;
};

inline std::map<std::string, TExpectedRow> ExpectedRows(const std::string& prefix) {
  std::map<std::string, TExpectedRow> rows;
  std::ifstream in(CorpusDir() / "expected.tsv");
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> cols;
    std::stringstream ss(line);
    std::string col;
    while (std::getline(ss, col, '\t')) cols.push_back(col);
    if (cols.size() < 5 || cols[0].rfind(prefix, 0) != 0) continue;
    cols.resize(11);
    TExpectedRow r;
    r.width = cols[1].empty() ? 0 : std::stoi(cols[1]);
    r.height = cols[2].empty() ? 0 : std::stoi(cols[2]);
    r.mode = cols[3];
    r.rgbHash = cols[4];
    r.rgbaHash = cols[5];
    r.note = cols[7];
    r.imHash = cols[9];
    rows[cols[0]] = r;
  }
  return rows;
}

// The picture as 8-bit R, G, B (and A from the alpha channel, when asked) bytes, rows
// from the top: what the reference hashes are taken of.
inline std::vector<uint8_t> PixelBytes(TPxBitmap& b, bool withAlpha) {
  std::vector<uint8_t> out;
  out.reserve(size_t(b.Width()) * b.Height() * (withAlpha ? 4 : 3));
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) {
      const TRGB c = b.PixelAsRGB(x, y);
      out.insert(out.end(), {c.r, c.g, c.b});
      if (withAlpha) out.push_back(b.Alpha(x, y));
    }
  return out;
}

inline std::string Sha256Hex(const std::vector<uint8_t>& bytes) {
  pxtest::Sha256 h;
  h.Add(bytes);
  return h.HexDigest();
}

// A px24RGB picture with seeded random pixels drawn from `colours` colours (0: any).
inline void FillRandomRGB(TPxBitmap& b, int width, int height, uint32_t seed, int colours = 0) {
  ASSERT_TRUE(b.Allocate(width, height, px24RGB));
  std::mt19937 rng(seed);
  std::vector<TRGB> set;
  for (int i = 0; i < colours; ++i) set.push_back(TRGB{uint8_t(rng()), uint8_t(rng()), uint8_t(rng())});
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<TRGB*>(b.Scanline(y));
    for (int x = 0; x < width; ++x)
      row[x] = colours > 0 ? set[rng() % colours] : TRGB{uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
  }
}

// A smooth picture (gradients), which lossy coding keeps close.
inline void FillGradient(TPxBitmap& b, int width, int height) {
  ASSERT_TRUE(b.Allocate(width, height, px24RGB));
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<TRGB*>(b.Scanline(y));
    for (int x = 0; x < width; ++x)
      row[x] = TRGB{uint8_t(x * 255 / std::max(1, width - 1)), uint8_t(y * 255 / std::max(1, height - 1)), 128};
  }
}

inline bool SamePixels(TPxBitmap& a, TPxBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x)
      if (a.PixelAsRGB(x, y) != b.PixelAsRGB(x, y)) return false;
  return true;
}

// The largest difference of any channel between two pictures of the same size.
inline int MaxDifference(TPxBitmap& a, TPxBitmap& b) {
  int worst = 0;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x) {
      const TRGB p = a.PixelAsRGB(x, y), q = b.PixelAsRGB(x, y);
      worst = std::max({worst, std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)});
    }
  return worst;
}

// A stream that accepts only the first `limit` bytes written.
class TShortStream : public TPxMemoryStream {
 public:
  explicit TShortStream(int64_t limit) : fLimit(limit) {}
  int64_t Write(const void* buffer, int64_t count) override {
    const int64_t room = std::max<int64_t>(0, fLimit - Position());
    return TPxMemoryStream::Write(buffer, std::min(count, room));
  }

 private:
  int64_t fLimit;
};

}  // namespace px::test
