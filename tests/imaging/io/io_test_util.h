#pragma once

// Helpers for the input/output tests: little-endian byte building, BMP files made to
// order, decoding them, and pictures as RGB bytes.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "imaging/buffer/pxbitmap.h"
#include "imaging/buffer/pxmask.h"
#include "imaging/io/codecs/bmp_format.h"
#include "imaging/io/params.h"
#include "platform/stream.h"

namespace pxtest {

struct Bytes {
  std::vector<uint8_t> v;
  Bytes& u8(unsigned x) { return v.push_back(static_cast<uint8_t>(x)), *this; }
  Bytes& u16(unsigned x) { return u8(x & 0xFF).u8((x >> 8) & 0xFF); }
  Bytes& u32(uint32_t x) { return u16(x & 0xFFFF).u16(x >> 16); }
  Bytes& text(const std::string& s) { return v.insert(v.end(), s.begin(), s.end()), *this; }
  Bytes& raw(std::span<const uint8_t> b) { return v.insert(v.end(), b.begin(), b.end()), *this; }
  Bytes& zeros(size_t n) { return v.insert(v.end(), n, 0), *this; }
};

// A BMP file to order. Rows in Data are as stored (padded, bottom row first unless the
// height is negative). Masks go into the header when it is 52 bytes or more, else after it.
struct BMPSpec {
  int32_t Width = 1, Height = 1;
  int Bits = 24;
  uint32_t Compression = 0;
  uint32_t HeaderSize = 40;
  std::vector<px::TRGB> Palette;
  std::optional<uint32_t> ClrUsed;  // default: the palette's size
  int32_t PpmX = 2835, PpmY = 2835;
  std::vector<uint32_t> Masks;
  std::vector<uint8_t> Data;
  std::optional<uint32_t> OffBits;  // default: where the rows start
};

inline std::vector<uint8_t> BuildBMP(const BMPSpec& s) {
  Bytes h;
  const bool core = s.HeaderSize == 12;
  if (core) {
    h.u32(12).u16(static_cast<uint16_t>(s.Width)).u16(static_cast<uint16_t>(s.Height)).u16(1).u16(s.Bits);
  } else {
    h.u32(s.HeaderSize).u32(static_cast<uint32_t>(s.Width)).u32(static_cast<uint32_t>(s.Height)).u16(1).u16(s.Bits);
    h.u32(s.Compression).u32(static_cast<uint32_t>(s.Data.size()));
    h.u32(static_cast<uint32_t>(s.PpmX)).u32(static_cast<uint32_t>(s.PpmY));
    h.u32(s.ClrUsed.value_or(static_cast<uint32_t>(s.Palette.size()))).u32(0);
    if (s.HeaderSize >= 52)
      for (uint32_t m : s.Masks) h.u32(m);
    if (h.v.size() < s.HeaderSize) h.zeros(s.HeaderSize - h.v.size());
    if (s.HeaderSize < 52)
      for (uint32_t m : s.Masks) h.u32(m);
  }
  for (const px::TRGB& c : s.Palette) {
    h.u8(c.b).u8(c.g).u8(c.r);
    if (!core) h.u8(0);
  }
  const uint32_t off = s.OffBits.value_or(static_cast<uint32_t>(14 + h.v.size()));
  Bytes f;
  f.text("BM").u32(static_cast<uint32_t>(14 + h.v.size() + s.Data.size())).u32(0).u32(off);
  f.raw(h.v).raw(s.Data);
  return f.v;
}

// One decode of BMP bytes, with everything the reader hands back.
struct Decoded {
  px::TPxBitmap Bitmap;
  px::TIOParamsVals Params;
  std::unique_ptr<px::TPxMask> Mask;
  bool Aborted = false;
  std::string Reason;
};

inline std::unique_ptr<Decoded> DecodeBMP(std::span<const uint8_t> bytes, bool handleTransparency = false,
                                          bool native = false, bool preview = false) {
  auto d = std::make_unique<Decoded>();
  d->Params.IsNativePixelFormat = native;
  px::TPxMemoryStream stream(bytes);
  px::TProgressRec progress;
  progress.Aborting = &d->Aborted;
  progress.FailReason = &d->Reason;
  px::DecodeBMPStream(stream, d->Bitmap, 0, !handleTransparency, d->Mask, false, preview, progress, d->Params);
  return d;
}

inline std::vector<uint8_t> Encode(px::TPxBitmap& b, px::TIOParamsVals& params, bool saveAlpha = false,
                                   bool* aborted = nullptr) {
  px::TPxMemoryStream out;
  bool abort = false;
  px::TProgressRec progress;
  progress.Aborting = &abort;
  px::EncodeBMPStream(out, b, params, saveAlpha, progress);
  if (aborted) *aborted = abort;
  return std::vector<uint8_t>(out.Bytes().begin(), out.Bytes().end());
}

// The picture as 8-bit R, G, B bytes, top row first.
inline std::vector<uint8_t> RGBBytes(px::TPxBitmap& b) {
  std::vector<uint8_t> out;
  out.reserve(static_cast<size_t>(b.Width()) * b.Height() * 3);
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) {
      const px::TRGB c = b.PixelAsRGB(x, y);
      out.insert(out.end(), {c.r, c.g, c.b});
    }
  return out;
}

inline std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A picture of seeded random pixels (px24RGB), or of random indexes over a random palette (px8p).
inline void FillRandom(px::TPxBitmap& b, int width, int height, px::TPxPixelFormat format, uint32_t seed) {
  std::mt19937 gen(seed);
  b.Allocate(width, height, format);
  if (format == px::px8p)
    for (int i = 0; i < 256; ++i) b.SetPalette(i, px::TRGB{uint8_t(gen()), uint8_t(gen()), uint8_t(gen())});
  for (int y = 0; y < height; ++y) {
    uint8_t* row = b.Scanline(y);
    for (int i = 0; i < b.RowLen(); ++i) row[i] = static_cast<uint8_t>(gen());
  }
}

inline px::TRGB RGB(uint8_t r, uint8_t g, uint8_t b) { return px::TRGB{b, g, r}; }

}  // namespace pxtest
