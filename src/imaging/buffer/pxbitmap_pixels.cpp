// Per-pixel access, the alpha channel, the full flag and filling of TPxBitmap.
#include <algorithm>
#include <cstring>

#include "imaging/buffer/pxbitmap.h"
#include "platform/byte_order.h"
#include "platform/numeric.h"

namespace px {

namespace {

// Maps 0..1 to a byte by truncation, so 0.5 gives Trunc(127.5) = 127. Anything not above 0 gives
// 0, NaN included because every comparison with NaN is false. Values of 1 or more saturate to 255.
uint8_t FloatToByte(float v) {
  if (!(v > 0.0f)) return 0;  // also NaN
  if (v >= 1.0f) return 255;
  return static_cast<uint8_t>(Trunc(v * 255.0));
}

// The bytes of one pixel of value v (a grey level, index or colour value) for Fill.
// Returns the pixel size in bytes; px1g is handled by the callers.
int PixelPattern(TPxPixelFormat format, double value, uint8_t out[8]) {
  // Every format but px32f works with the truncated integer; px32f stores the untruncated double
  // as a float.
  const int32_t v = static_cast<int32_t>(Trunc(value));
  switch (format) {
    case px8p:
    case px8g: out[0] = static_cast<uint8_t>(v); return 1;
    // The cast keeps only the low 16 bits, so a value of 65536 stores 0.
    case px16g: Store<uint16_t>(out, static_cast<uint16_t>(v)); return 2;
    case px32f: Store<float>(out, static_cast<float>(value)); return 4;
    case px24RGB: {
      const TRGB c = ColorToTRGB(static_cast<TColor>(v));
      // Bytes are stored in b, g, r order.
      out[0] = c.b, out[1] = c.g, out[2] = c.r;
      return 3;
    }
    case pxCMYK: {
      const TCMYK c = RGBToCMYK(ColorToTRGB(static_cast<TColor>(v)));
      out[0] = c.c, out[1] = c.m, out[2] = c.y, out[3] = c.k;
      return 4;
    }
    case px48RGB: {
      const TRGB c = ColorToTRGB(static_cast<TColor>(v));
      // Multiplying by 257 stretches a byte to 16 bits so that 255 becomes 65535 and 0 stays 0.
      // Unlike the 8-bit formats, the channels are stored in r, g, b order.
      Store<uint16_t>(out, uint16_t(c.r * 257));
      Store<uint16_t>(out + 2, uint16_t(c.g * 257));
      Store<uint16_t>(out + 4, uint16_t(c.b * 257));
      return 6;
    }
    case pxCIELab: {
      const TCIELab c = RGBToLab(ColorToTRGB(static_cast<TColor>(v)));
      // The signed a and b components are stored as their two's complement bytes, and PixelCIELab
      // casts them back to int8_t.
      out[0] = c.l, out[1] = static_cast<uint8_t>(c.a), out[2] = static_cast<uint8_t>(c.b);
      return 3;
    }
    case px32RGB: {
      const TRGB c = ColorToTRGB(static_cast<TColor>(v));
      out[0] = c.b, out[1] = c.g, out[2] = c.r;
      // The stride is 4, but callers copy only the first 3 pattern bytes.
      return 4;  // the fourth byte is left alone
    }
    // px1g and unknown formats give size 0, which makes FillRows return without writing.
    default: return 0;
  }
}

// Fill uses this to decide Full for the colour formats: only pure white counts.
bool IsWhite(TColor c) { return ColorToRGB(c) == 0xFFFFFF; }

}  // namespace

// ---- pixels ----

bool TPxBitmap::Pixel1g(int x, int y) const { return (PixelRow(y)[x >> 3] & (0x80 >> (x & 7))) != 0; }

// Bit 7 of byte x >> 3 is the leftmost pixel, so x = 10 touches byte 1 with mask 0x20.
void TPxBitmap::SetPixel1g(int x, int y, bool value) {
  uint8_t* p = Scanline(y) + (x >> 3);
  const uint8_t mask = static_cast<uint8_t>(0x80 >> (x & 7));
  *p = value ? (*p | mask) : (*p & ~mask);
  // The setters only ever clear fFull; only SyncFull or Fill can set it again.
  if (!value) fFull = false;
}

// Serves px8g, px8p and alpha channels alike.
uint8_t TPxBitmap::Pixel8(int x, int y) const { return PixelRow(y)[x]; }

void TPxBitmap::SetPixel8(int x, int y, uint8_t value) {
  Scanline(y)[x] = value;
  // Any value below the 8-bit maximum means the picture is no longer full.
  if (value != 255) fFull = false;
}

uint16_t TPxBitmap::Pixel16g(int x, int y) const { return Load<uint16_t>(PixelRow(y) + 2 * x); }

void TPxBitmap::SetPixel16g(int x, int y, uint16_t value) {
  Store(Scanline(y) + 2 * x, value);
  if (value != 65535) fFull = false;
}

float TPxBitmap::Pixel32f(int x, int y) const { return Load<float>(PixelRow(y) + 4 * x); }

void TPxBitmap::SetPixel32f(int x, int y, float value) {
  Store(Scanline(y) + 4 * x, value);
  // For px32f, full means every value equals 1.0 exactly.
  if (value != 1.0f) fFull = false;
}

TCMYK TPxBitmap::PixelCMYK(int x, int y) const {
  const uint8_t* p = PixelRow(y) + 4 * x;
  return TCMYK{p[0], p[1], p[2], p[3]};
}

void TPxBitmap::SetPixelCMYK(int x, int y, TCMYK value) {
  uint8_t* p = Scanline(y) + 4 * x;
  p[0] = value.c, p[1] = value.m, p[2] = value.y, p[3] = value.k;
  // For CMYK the full value is the value-initialised TCMYK rather than an all-ones pattern.
  if (!(value == TCMYK{})) fFull = false;
}

TRGB TPxBitmap::Pixel24RGB(int x, int y) const {
  const uint8_t* p = PixelRow(y) + 3 * x;
  return TRGB{p[0], p[1], p[2]};
}

void TPxBitmap::SetPixel24RGB(int x, int y, TRGB value) {
  uint8_t* p = Scanline(y) + 3 * x;
  p[0] = value.b, p[1] = value.g, p[2] = value.r;
  if (!(value == TRGB{255, 255, 255})) fFull = false;
}

TCIELab TPxBitmap::PixelCIELab(int x, int y) const {
  const uint8_t* p = PixelRow(y) + 3 * x;
  return TCIELab{p[0], static_cast<int8_t>(p[1]), static_cast<int8_t>(p[2])};
}

void TPxBitmap::SetPixelCIELab(int x, int y, TCIELab value) {
  uint8_t* p = Scanline(y) + 3 * x;
  p[0] = value.l, p[1] = static_cast<uint8_t>(value.a), p[2] = static_cast<uint8_t>(value.b);
  // A CIELab write clears Full whatever the value.
  fFull = false;
}

TRGB48 TPxBitmap::Pixel48RGB(int x, int y) const {
  const uint8_t* p = PixelRow(y) + 6 * x;
  return TRGB48{Load<uint16_t>(p), Load<uint16_t>(p + 2), Load<uint16_t>(p + 4)};
}

void TPxBitmap::SetPixel48RGB(int x, int y, TRGB48 value) {
  uint8_t* p = Scanline(y) + 6 * x;
  Store(p, value.r), Store(p + 2, value.g), Store(p + 4, value.b);
  if (!(value == TRGB48{65535, 65535, 65535})) fFull = false;
}

// Each format is reduced to 8-bit RGB: 1-bit to 0 or 255, 16-bit grey by its high byte (0x1234
// gives 0x12), float through FloatToByte, palette and colour-space formats through their
// converters. Unknown formats give TRGB{}.
TRGB TPxBitmap::PixelAsRGB(int x, int y) const {
  switch (fPixelFormat) {
    case px1g: {
      const uint8_t v = Pixel1g(x, y) ? 255 : 0;
      return TRGB{v, v, v};
    }
    case px8p: return Palette(Pixel8(x, y));
    case px8g: {
      const uint8_t v = Pixel8(x, y);
      return TRGB{v, v, v};
    }
    case px16g: {
      const uint8_t v = static_cast<uint8_t>(Pixel16g(x, y) >> 8);
      return TRGB{v, v, v};
    }
    case px24RGB: return Pixel24RGB(x, y);
    case px32f: {
      const uint8_t v = FloatToByte(Pixel32f(x, y));
      return TRGB{v, v, v};
    }
    case pxCMYK: return CMYKToRGB(PixelCMYK(x, y));
    case px48RGB: {
      const TRGB48 p = Pixel48RGB(x, y);
      return TRGB{uint8_t(p.b >> 8), uint8_t(p.g >> 8), uint8_t(p.r >> 8)};
    }
    case pxCIELab: return LabToRGB(PixelCIELab(x, y));
    // The fourth byte of px32RGB is ignored.
    case px32RGB: {
      const uint8_t* p = PixelRow(y) + 4 * x;
      return TRGB{p[0], p[1], p[2]};
    }
    default: return TRGB{};
  }
}

// ---- alpha channel ----

TPxBitmap* TPxBitmap::AlphaChannel() {
  // The channel is created on first use, filled opaque. An alpha bitmap never gets one of its own.
  if (!fAlphaChannel && !fIsAlpha) {
    fAlphaChannel = NewAlphaBitmap(fWidth, fHeight);
    fAlphaChannel->Fill(255);
  }
  return fAlphaChannel.get();
}

void TPxBitmap::SetAlphaChannel(std::unique_ptr<TPxBitmap> alpha) {
  if (fIsAlpha) return;
  // The flag on the incoming channel keeps it from growing an alpha channel itself. A nullptr
  // argument simply drops the current channel.
  if (alpha) alpha->fIsAlpha = true;
  fAlphaChannel = std::move(alpha);
}

// Reading goes through AlphaChannel, so it can create an opaque channel; that is why this method
// is not const.
uint8_t TPxBitmap::Alpha(int x, int y) { return AlphaChannel()->Pixel8(x, y); }

void TPxBitmap::SetAlpha(int x, int y, uint8_t value) { AlphaChannel()->SetPixel8(x, y, value); }

void TPxBitmap::RemoveAlphaChannel(bool merge, TColor background) {
  if (fIsAlpha || !fAlphaChannel) return;
  // Merging happens only for px24RGB with a non-empty alpha channel; every other case drops the
  // alpha channel unmerged.
  if (merge && fPixelFormat == px24RGB && !fAlphaChannel->IsEmpty()) {
    const TRGB bg = ColorToTRGB(background);
    // The background is ordered b, g, r to match the byte order of px24RGB rows.
    const int bgc[3] = {bg.b, bg.g, bg.r};
    // Taking the smaller size copes with an alpha channel whose size differs; pixels outside it
    // keep their colour.
    const int rows = std::min(fHeight, fAlphaChannel->fHeight);
    const int cols = std::min(fWidth, fAlphaChannel->fWidth);
    for (int y = 0; y < rows; ++y) {
      const uint8_t* a = fAlphaChannel->Scanline(y);
      uint8_t* p = Scanline(y);
      // p becomes bg + ((p - bg) * a >> 8). For p = 200, bg = 0, a = 128 that gives 100. For p =
      // 0, bg = 255, a = 128 it gives 255 - 128 = 127. Even a = 255 does not keep p exactly: 200
      // becomes 199.
      for (int x = 0; x < cols; ++x, p += 3) {
        // Arithmetic shift is floor division: negative differences round down.
        for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(bgc[c] + (((p[c] - bgc[c]) * a[x]) >> 8));
      }
    }
    FlushWorkingRow();
  }
  // The channel is removed whether or not it was merged.
  fAlphaChannel.reset();
}

// ---- full flag ----

namespace {

// Whether every pixel byte of every row (padding excluded) satisfies test(byte, mask),
// where mask keeps the bits of a last byte that holds pixels only in part.
template <typename Test>
bool AllPixelBytes(TPxBitmap& b, Test test) {
  // Only bits that belong to pixels count. Width 10 at 1 bit gives 10 bits: 2 bytes, 2 tail bits,
  // tail mask 0xC0. Width 3 at 24 bits gives 9 bytes and a mask of 0xFF.
  const int64_t bits = static_cast<int64_t>(b.Width()) * b.BitCount();
  const int64_t bytes = (bits + 7) / 8;
  const int tailBits = static_cast<int>(bits % 8);
  const uint8_t tailMask = tailBits ? static_cast<uint8_t>(0xFF << (8 - tailBits)) : 0xFF;
  for (int y = 0; y < b.Height(); ++y) {
    const uint8_t* p = b.Scanline(y);
    // All bytes but the last are tested with a full mask; the last one is tested with the tail
    // mask.
    for (int64_t i = 0; i + 1 < bytes; ++i)
      if (!test(p[i], uint8_t{0xFF})) return false;
    if (!test(p[bytes - 1], tailMask)) return false;
  }
  return true;
}

}  // namespace

void TPxBitmap::SyncFull() {
  // Full here means every pixel bit is set. An empty picture is never full.
  fFull = !IsEmpty() && AllPixelBytes(*this, [](uint8_t v, uint8_t mask) { return (v & mask) == mask; });
}

bool TPxBitmap::IsAllBlack() {
  // Every pixel bit must be clear. An empty picture counts as all black.
  return IsEmpty() || AllPixelBytes(*this, [](uint8_t v, uint8_t mask) { return (v & mask) == 0; });
}

// ---- filling ----

void TPxBitmap::Fill(double value) {
  if (IsEmpty() || fPixelFormat == pxnull) return;
  const int32_t v = static_cast<int32_t>(Trunc(value));
  std::vector<uint8_t> row(static_cast<size_t>(fRowLen));
  bool keepFourth = false;
  if (fPixelFormat == px1g) {
    // The whole row is set, padding bytes included. Any non-zero truncated value sets all bits.
    std::fill(row.begin(), row.end(), v != 0 ? 255 : 0);
    fFull = v != 0;
  } else {
    uint8_t pattern[8];
    const int size = PixelPattern(fPixelFormat, value, pattern);
    // px32RGB copies 3 pattern bytes at a stride of 4, so the fourth byte in the template row is
    // never written out.
    keepFourth = fPixelFormat == px32RGB;
    const int copy = keepFourth ? 3 : size;
    for (int x = 0; x < fWidth; ++x) std::memcpy(row.data() + static_cast<int64_t>(x) * size, pattern, copy);
    switch (fPixelFormat) {
      case px8p:
      // The truncated value is compared after the cast. Fill(255.7) on px8g stores 255 and is
      // full, while Fill(256) wraps to 0 and is not.
      case px8g: fFull = static_cast<uint8_t>(v) == 255; break;
      case px16g: fFull = static_cast<uint16_t>(v) == 65535; break;
      // The untruncated value is compared: 1.0 is full, 0.99 is not.
      case px32f: fFull = value == 1.0; break;
      default: fFull = IsWhite(static_cast<TColor>(v)); break;
    }
  }
  // The caller's access mode is put back once the rows are written.
  const TPxDataAccess saved = fAccess;
  // Whole rows are replaced, so file rows need not be read first; px32RGB keeps its fourth byte.
  fAccess = keepFourth ? TPxDataAccess{pxdRead, pxdWrite} : TPxDataAccess{pxdWrite};
  for (int y = 0; y < fHeight; ++y) {
    uint8_t* p = Scanline(y);
    if (keepFourth) {
      for (int x = 0; x < fWidth; ++x) std::memcpy(p + 4 * x, row.data() + 4 * x, 3);
    } else {
      // The template row is copied whole, padding included.
      std::memcpy(p, row.data(), row.size());
    }
  }
  // Flushing comes before fAccess is restored, so the last row is written under the fill's access
  // mode.
  FlushWorkingRow();
  fAccess = saved;
}

// Bounds are inclusive and clipped to the picture. On a picture 100 wide, FillRect(-5, 0, 120, 0)
// fills x 0..99 of row 0. Unlike Fill, fFull is left as it was.
void TPxBitmap::FillRect(int x1, int y1, int x2, int y2, double value) {
  if (IsEmpty()) return;
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, fWidth - 1);
  y2 = std::min(y2, fHeight - 1);
  // A reversed rectangle, or one wholly outside the picture, does nothing.
  if (y2 < y1 || x2 < x1) return;
  FillRows(y1, y2, x1, x2, value);
}

// Ranges are inclusive and are not clipped here, so callers must pass coordinates inside the
// picture.
void TPxBitmap::FillRows(int y1, int y2, int x1, int x2, double value) {
  const int32_t v = static_cast<int32_t>(Trunc(value));
  if (fPixelFormat == px1g) {
    for (int y = y1; y <= y2; ++y) {
      uint8_t* p = Scanline(y);
      for (int x = x1; x <= x2; ++x) {
        const uint8_t mask = static_cast<uint8_t>(0x80 >> (x & 7));
        p[x >> 3] = v != 0 ? (p[x >> 3] | mask) : (p[x >> 3] & ~mask);
      }
    }
    FlushWorkingRow();
    return;
  }
  uint8_t pattern[8];
  // Rectangles get the truncated value, floating point pictures included.
  const int size = PixelPattern(fPixelFormat, fPixelFormat == px32f ? static_cast<double>(v) : value, pattern);
  // A format without a pattern leaves the picture unchanged. For px32f, 0.7 is written as 0.0.
  if (size == 0) return;
  const int copy = fPixelFormat == px32RGB ? 3 : size;
  for (int y = y1; y <= y2; ++y) {
    // Rows start at x1 * size. For px32RGB, 3 bytes are copied at a stride of 4.
    uint8_t* p = Scanline(y) + static_cast<int64_t>(x1) * size;
    for (int x = x1; x <= x2; ++x, p += size) std::memcpy(p, pattern, copy);
  }
  FlushWorkingRow();
}

}  // namespace px
