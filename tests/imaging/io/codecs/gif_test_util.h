#pragma once

// Shared pieces of the GIF tests: a builder for GIF files byte by byte, an LZW code
// packer, one-call decoding from memory, pixels as RGB bytes and SHA-256 for the corpus
// hashes.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "imaging/buffer/pxbitmap.h"
#include "imaging/buffer/pxmask.h"
#include "imaging/io/codecs/gif_format.h"
#include "imaging/io/codecs/gif_lzw.h"
#include "imaging/io/params.h"
#include "imaging/io/progress.h"
#include "platform/stream.h"
#include "sha256.h"

namespace px {
inline void PrintTo(const TRGB& c, std::ostream* os) {
  *os << "(r " << int(c.r) << ", g " << int(c.g) << ", b " << int(c.b) << ")";
}
}  // namespace px

namespace pxtest {

using Bytes = std::vector<uint8_t>;
using px::TRGB;

inline TRGB Rgb(uint8_t r, uint8_t g, uint8_t b) { return TRGB{b, g, r}; }

// Packs codes of the given widths least significant bit first.
inline Bytes PackCodes(const std::vector<std::pair<int, int>>& codes) {
  Bytes out;
  uint32_t acc = 0;
  int bits = 0;
  for (auto [code, width] : codes) {
    acc |= static_cast<uint32_t>(code) << bits;
    bits += width;
    while (bits >= 8) {
      out.push_back(static_cast<uint8_t>(acc));
      acc >>= 8;
      bits -= 8;
    }
  }
  if (bits > 0) out.push_back(static_cast<uint8_t>(acc));
  return out;
}

// Writes codes at the width a GIF decoder expects: the width grows when the next free
// code reaches 2^width (up to 12); every code but the first after a clear adds an entry.
class CodeStream {
 public:
  explicit CodeStream(int minCodeSize) : fMin(minCodeSize) { Reset(); }
  int Clear() const { return 1 << fMin; }
  int End() const { return Clear() + 1; }
  int NextFree() const { return fNext; }

  CodeStream& Put(int code) {
    fCodes.emplace_back(code, fWidth);
    if (code == Clear()) {
      Reset();
    } else if (!fFirst && fNext < 4096) {
      if (++fNext == (1 << fWidth) && fWidth < 12) ++fWidth;
    }
    fFirst = code == Clear();
    return *this;
  }
  Bytes Pack() const { return PackCodes(fCodes); }

 private:
  void Reset() {
    fWidth = fMin + 1;
    fNext = Clear() + 2;
  }
  int fMin;
  int fWidth = 0;
  int fNext = 0;
  bool fFirst = true;
  std::vector<std::pair<int, int>> fCodes;
};

// Sub-blocks of at most 255 bytes and the zero terminator.
inline Bytes SubBlocks(const Bytes& data, size_t blockSize = 255) {
  Bytes out;
  for (size_t at = 0; at < data.size(); at += blockSize) {
    const size_t n = std::min(blockSize, data.size() - at);
    out.push_back(static_cast<uint8_t>(n));
    out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
               data.begin() + static_cast<std::ptrdiff_t>(at + n));
  }
  out.push_back(0);
  return out;
}

// Image data of the given indexes through the built-in encoder.
inline Bytes EncodeIndexes(const Bytes& indexes, int width, int height, int bits, bool interlaced = false) {
  px::TPxMemoryStream s;
  px::StandardGIFLZWEncoder(s, height, width, interlaced, indexes, bits);
  return Bytes(s.Bytes().begin(), s.Bytes().end());
}

// A GIF file, block by block.
class GifBuilder {
 public:
  GifBuilder& Header(int width, int height, const std::vector<TRGB>& global = {}, uint8_t background = 0,
                     const char* version = "GIF89a") {
    Append(version, 6);
    U16(width), U16(height);
    int code = 0;
    while ((2 << code) < static_cast<int>(global.size())) ++code;
    fBytes.push_back(static_cast<uint8_t>(global.empty() ? 0 : 0x80 | (code << 4) | code));
    fBytes.push_back(background);
    fBytes.push_back(0);
    Table(global, code);
    return *this;
  }
  GifBuilder& Control(uint8_t flags, int delay, uint8_t transparent) {
    const uint8_t b[] = {0x21, 0xF9, 4, flags, uint8_t(delay), uint8_t(delay >> 8), transparent, 0};
    return Raw(Bytes(b, b + sizeof b));
  }
  GifBuilder& Comment(const std::vector<std::string>& blocks) {
    fBytes.push_back(0x21), fBytes.push_back(0xFE);
    for (const auto& t : blocks) {
      fBytes.push_back(static_cast<uint8_t>(t.size()));
      Append(t.data(), t.size());
    }
    fBytes.push_back(0);
    return *this;
  }
  // Descriptor, optional local table and the data (code-size byte plus sub-blocks).
  GifBuilder& Image(int left, int top, int width, int height, const Bytes& data, bool interlaced = false,
                    const std::vector<TRGB>& local = {}) {
    fBytes.push_back(0x2C);
    U16(left), U16(top), U16(width), U16(height);
    int code = 0;
    while ((2 << code) < static_cast<int>(local.size())) ++code;
    fBytes.push_back(static_cast<uint8_t>((local.empty() ? 0 : 0x80 | code) | (interlaced ? 0x40 : 0)));
    Table(local, code);
    return Raw(data);
  }
  // An image whose indexes go through the built-in encoder at the table's depth.
  GifBuilder& Pixels(int left, int top, int width, int height, const Bytes& indexes, int bits, bool interlaced = false,
                     const std::vector<TRGB>& local = {}) {
    return Image(left, top, width, height, EncodeIndexes(indexes, width, height, bits, interlaced), interlaced, local);
  }
  GifBuilder& Raw(const Bytes& b) {
    fBytes.insert(fBytes.end(), b.begin(), b.end());
    return *this;
  }
  GifBuilder& Trailer() {
    fBytes.push_back(0x3B);
    return *this;
  }
  const Bytes& bytes() const { return fBytes; }

 private:
  void U16(int v) { fBytes.push_back(uint8_t(v)), fBytes.push_back(uint8_t(v >> 8)); }
  void Append(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    fBytes.insert(fBytes.end(), b, b + n);
  }
  void Table(const std::vector<TRGB>& t, int code) {
    if (t.empty()) return;
    for (int i = 0; i < (2 << code); ++i) {
      const TRGB c = i < static_cast<int>(t.size()) ? t[static_cast<size_t>(i)] : TRGB{};
      fBytes.push_back(c.r), fBytes.push_back(c.g), fBytes.push_back(c.b);
    }
  }
  Bytes fBytes;
};

// The outcome of one read.
struct Decoded {
  px::TPxBitmap bitmap;
  std::unique_ptr<px::TPxMask> mask;
  int count = -1;
  bool aborted = false;
  std::string reason;
  std::vector<int> progress;
};

// DecodeGIFStream over bytes with the given parameters.
inline std::unique_ptr<Decoded> Decode(const Bytes& file, px::TIOParamsVals& params, bool preview = false,
                                       bool ignoreAlpha = false) {
  auto d = std::make_unique<Decoded>();
  px::TPxMemoryStream s{std::span<const uint8_t>(file)};
  px::TProgressRec progress;
  progress.Aborting = &d->aborted;
  progress.fOnProgress = [&](px::TObject*, int per) { d->progress.push_back(per); };
  progress.FailReason = &d->reason;
  px::DecodeGIFStream(s, d->bitmap, d->count, params, progress, preview, d->mask, ignoreAlpha);
  return d;
}

inline std::unique_ptr<Decoded> Decode(const Bytes& file) {
  px::TIOParamsVals params;
  return Decode(file, params);
}

// LoadGIFStream (the composing load) over bytes.
inline std::unique_ptr<Decoded> Load(const Bytes& file, px::TIOParamsVals& params) {
  auto d = std::make_unique<Decoded>();
  px::TPxMemoryStream s{std::span<const uint8_t>(file)};
  px::TProgressRec progress;
  progress.Aborting = &d->aborted;
  progress.FailReason = &d->reason;
  d->count = px::LoadGIFStream(s, d->bitmap, params, progress, d->mask);
  return d;
}

// Writes a picture through EncodeGIFStream; empty when the writer aborted.
inline Bytes Encode(px::TPxBitmap& bitmap, px::TIOParamsVals& params, std::string* reason = nullptr) {
  px::TPxMemoryStream s;
  bool aborted = false;
  px::TProgressRec progress;
  progress.Aborting = &aborted;
  progress.FailReason = reason;
  px::EncodeGIFStream(s, bitmap, params, progress);
  if (aborted) return {};
  return Bytes(s.Bytes().begin(), s.Bytes().end());
}

// Pixels as R, G, B bytes, rows top to bottom.
inline Bytes RgbBytes(px::TPxBitmap& b) {
  Bytes out;
  out.reserve(static_cast<size_t>(b.Width()) * b.Height() * 3);
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) {
      const TRGB c = b.PixelAsRGB(x, y);
      out.push_back(c.r), out.push_back(c.g), out.push_back(c.b);
    }
  return out;
}

inline Bytes ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The shared conformance corpus, or empty when this checkout has none beside it.
inline std::filesystem::path CorpusDir() {
#ifdef PX_CORPUS_DIR
  const std::filesystem::path dir = PX_CORPUS_DIR;
  if (std::filesystem::is_directory(dir)) return dir;
#endif
  return {};
}

}  // namespace pxtest
