// The TIFF reader's photometric half: stored samples of a segment row into the band of
// full-width sample rows, and a band row into a picture row by the page's colour model.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "imaging/buffer/colorspace.h"
#include "imaging/io/codecs/tiff_read_page.h"

namespace px::tiff_reader {

namespace {

uint8_t Clamp8(double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

}  // namespace

// Stored samples of one segment row (pixels wide, starting at column x0) into the band.
void TTIFFPixelReader::Unpack(const uint8_t* stored, int64_t x0, int64_t pixels, int bandRow, int plane) {
  const TLayout& l = fL;
  uint8_t* band = fBand.data() + bandRow * fBandRowBytes;
  if (l.model == tmBilevel) {
    // Tiles of bilevel pages start on whole bytes (tile widths are multiples of 16).
    if (x0 % 8 == 0) std::memcpy(band + x0 / 8, stored, static_cast<size_t>((pixels + 7) / 8));
    return;
  }
  const int n = l.decodedRGB ? (l.spp == 1 ? 1 : 3) : l.SegmentSamples();
  const int stride = l.decodedRGB ? n : l.spp;
  const int first = l.planar ? plane : 0;
  const int64_t count = pixels * n;
  if (fBytesPerSample == 1) {
    uint8_t* out = band + x0 * stride + first;
    if (l.bits == 8) {
      if (n == stride) {
        std::memcpy(out, stored, static_cast<size_t>(count));
      } else {
        for (int64_t i = 0; i < pixels; ++i) out[i * stride] = stored[i];
      }
      return;
    }
    // 1 to 7 bits, most significant first.
    const int mask = (1 << l.bits) - 1;
    int64_t bit = 0;
    for (int64_t i = 0; i < count; ++i, bit += l.bits) {
      const int64_t byte = bit >> 3;
      const int v =
          ((stored[byte] << 8 | (l.bits + (bit & 7) > 8 ? stored[byte + 1] : 0)) >> (16 - l.bits - (bit & 7))) & mask;
      out[(i / n) * stride + i % n] = static_cast<uint8_t>(v);
    }
  } else if (l.bits == 16) {
    uint16_t* out = reinterpret_cast<uint16_t*>(band) + x0 * stride + first;
    const uint16_t* in = reinterpret_cast<const uint16_t*>(stored);
    for (int64_t i = 0; i < count; ++i) out[(i / n) * stride + i % n] = in[i];
  } else {
    // Other depths above 8 bits keep their top 16 bits, left-aligned: 24 and 32 bits in
    // the file's byte order, 9 to 15 bits as a bit stream, most significant first.
    uint16_t* out = reinterpret_cast<uint16_t*>(band) + x0 * stride + first;
    const int bytes = l.bits / 8;
    int64_t bit = 0;
    for (int64_t i = 0; i < count; ++i, bit += l.bits) {
      uint32_t v = 0;
      if (l.bits == 24 || l.bits == 32) {
        const uint8_t* p = stored + i * bytes;
        for (int k = 0; k < bytes; ++k) v = v << 8 | p[l.bigEndian ? k : bytes - 1 - k];
        v >>= l.bits - 16;
      } else {
        const int64_t byte = bit >> 3;
        const uint32_t window = uint32_t{stored[byte]} << 16 | uint32_t{stored[byte + 1]} << 8 | stored[byte + 2];
        v = (window >> (24 - l.bits - (bit & 7)) & ((1u << l.bits) - 1)) << (16 - l.bits);
      }
      out[(i / n) * stride + i % n] = static_cast<uint16_t>(v);
    }
  }
}

// One stored row of YCbCr sampling units (hs x vs luma samples, then Cb and Cr) into vs
// band rows of Y, Cb, Cr samples.
void TTIFFPixelReader::UnpackSubsampled(const uint8_t* stored, int64_t x0, int64_t pixels, int bandRow0) {
  const TLayout& l = fL;
  const int64_t units = (pixels + l.hs - 1) / l.hs;
  const int unitBytes = l.hs * l.vs + 2;
  for (int64_t u = 0; u < units; ++u) {
    const uint8_t* unit = stored + u * unitBytes;
    const uint8_t cb = unit[l.hs * l.vs], cr = unit[l.hs * l.vs + 1];
    for (int j = 0; j < l.vs; ++j) {
      if (bandRow0 + j >= static_cast<int>(fBand.size() / fBandRowBytes)) break;
      uint8_t* band = fBand.data() + (bandRow0 + j) * fBandRowBytes;
      for (int i = 0; i < l.hs; ++i) {
        const int64_t x = u * l.hs + i;
        if (x >= pixels) break;
        uint8_t* px = band + (x0 + x) * 3;
        px[0] = unit[j * l.hs + i], px[1] = cb, px[2] = cr;
      }
    }
  }
}

// One band row of samples into picture row y (and the alpha mask).
void TTIFFPixelReader::EmitRow(int y, const uint8_t* band) {
  const TLayout& l = fL;
  const int w = l.width;
  uint8_t* out = fRows.Row(y);
  const TPxPixelFormat format = fBitmap.PixelFormat();
  if (format == px1g) {
    const size_t bytes = static_cast<size_t>(fBitmap.RowLen());
    const size_t n = std::min<size_t>(bytes, static_cast<size_t>((w + 7) / 8));
    for (size_t i = 0; i < n; ++i) out[i] = l.photometric == tpWhiteIsZero ? static_cast<uint8_t>(~band[i]) : band[i];
    if (w % 8) out[n - 1] &= static_cast<uint8_t>(0xFF << (8 - w % 8));
    return;
  }
  const int stride = l.decodedRGB ? (l.spp == 1 ? 1 : 3) : l.spp;
  const bool wide = fBytesPerSample == 2;
  const uint16_t* band16 = reinterpret_cast<const uint16_t*>(band);
  const int maxValue = l.bits < 16 ? (1 << l.bits) - 1 : 65535;
  // A sample scaled to 8 bits: 16-bit samples by their high byte, fewer than 8 bits stretched.
  auto s8 = [&](int64_t i) -> uint8_t {
    if (wide) return static_cast<uint8_t>(band16[i] >> 8);
    if (l.bits == 8 || l.decodedRGB) return band[i];
    return static_cast<uint8_t>((band[i] * 255 + maxValue / 2) / maxValue);
  };
  auto raw = [&](int64_t i) -> int { return wide ? band16[i] : band[i]; };
  const TTIFFModel model = l.decodedRGB ? (l.spp == 1 ? tmGrey : tmRGB) : l.model;
  if (format == px8p) {
    for (int x = 0; x < w; ++x) out[x] = static_cast<uint8_t>(raw(int64_t{x} * stride));
  } else if (format == px8g) {
    for (int x = 0; x < w; ++x) {
      const uint8_t v = s8(int64_t{x} * stride);
      out[x] = l.photometric == tpWhiteIsZero ? static_cast<uint8_t>(255 - v) : v;
    }
  } else if (format == px16g) {
    uint16_t* o = reinterpret_cast<uint16_t*>(out);
    for (int x = 0; x < w; ++x) {
      const uint16_t v = band16[int64_t{x} * stride];
      o[x] = l.photometric == tpWhiteIsZero ? static_cast<uint16_t>(65535 - v) : v;
    }
  } else if (format == px48RGB) {
    uint16_t* o = reinterpret_cast<uint16_t*>(out);
    for (int x = 0; x < w; ++x) {
      const uint16_t* s = band16 + int64_t{x} * stride;
      o[3 * x] = s[0], o[3 * x + 1] = s[1], o[3 * x + 2] = s[2];
    }
  } else if (format == pxCMYK) {
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 4; ++c) out[4 * x + c] = static_cast<uint8_t>(255 - s8(int64_t{x} * stride + c));
  } else {
    TRGB* o = reinterpret_cast<TRGB*>(out);
    switch (model) {
      case tmGrey:
        for (int x = 0; x < w; ++x) {
          const uint8_t v = s8(int64_t{x} * stride);
          const uint8_t g = l.photometric == tpWhiteIsZero && !l.decodedRGB ? static_cast<uint8_t>(255 - v) : v;
          o[x] = TRGB{g, g, g};
        }
        break;
      case tmPalette:
        for (int x = 0; x < w; ++x) {
          const size_t i = static_cast<size_t>(raw(int64_t{x} * stride));
          o[x] = i < fColorMap.size() ? fColorMap[i] : TRGB{0, 0, 0};
        }
        break;
      case tmRGB:
        if (!wide && (l.bits == 8 || l.decodedRGB)) {
          for (int x = 0; x < w; ++x) {
            const uint8_t* s = band + int64_t{x} * stride;
            o[x] = TRGB{s[2], s[1], s[0]};
          }
        } else {
          for (int x = 0; x < w; ++x) {
            const int64_t i = int64_t{x} * stride;
            o[x] = TRGB{s8(i + 2), s8(i + 1), s8(i)};
          }
        }
        break;
      case tmCMYK: {
        // The file's inks turned to stored CMYK bytes (255 = no ink), then one row.
        fCMYKRow.resize(static_cast<size_t>(w) * 4);
        for (int x = 0; x < w; ++x) {
          const int64_t i = int64_t{x} * stride;
          for (int c = 0; c < 4; ++c) fCMYKRow[4 * static_cast<size_t>(x) + c] = static_cast<uint8_t>(255 - s8(i + c));
        }
        CMYKRowToRGB(fCMYKRow.data(), o, w);
        break;
      }
      case tmLab:
        for (int x = 0; x < w; ++x) {
          const uint8_t* s = band + int64_t{x} * stride;
          // Stored L runs 0..255 for 0..100; the colour formulas take 2.5 L.
          const TCIELab lab{static_cast<uint8_t>(s[0] * 250 / 255), static_cast<int8_t>(s[1]),
                            static_cast<int8_t>(s[2])};
          o[x] = LabToRGB(lab);
        }
        break;
      case tmYCbCr:
        for (int x = 0; x < w; ++x) {
          const uint8_t* s = band + int64_t{x} * stride;
          const double yy = s[0], cb = s[1] - 128.0, cr = s[2] - 128.0;
          o[x] = TRGB{Clamp8(yy + 1.772 * cb), Clamp8(yy - 0.344136 * cb - 0.714136 * cr), Clamp8(yy + 1.402 * cr)};
        }
        break;
      case tmBilevel: break;
    }
  }
  if (l.alphaIndex >= 0 && fAlpha) {
    uint8_t* a = fAlpha->Scanline(y);
    for (int x = 0; x < w; ++x) a[x] = s8(int64_t{x} * stride + l.alphaIndex);
  }
}

}  // namespace px::tiff_reader
