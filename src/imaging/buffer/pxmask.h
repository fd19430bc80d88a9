#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/geometry.h"

namespace px {

class TPxBitmap;

// Transparency travelling between a codec and its caller: a grid of 1-bit or 8-bit
// values (0 transparent, 255 or 1 opaque), rows top to bottom, with the rectangle that
// bounds its non-zero values. A Full mask counts as no transparency.
class TPxMask {
 public:
  TPxMask() = default;

  // New, uninitialised values (bits 1 or 8); the rectangle empty and Full false.
  bool AllocateBits(int width, int height, int bits);
  // Sets every value; Full follows for a 1-bit mask always, for an 8-bit one when value is 255.
  void Fill(int value);
  // Recomputes the rectangle bounding the non-zero values.
  void SyncRect();
  // No value is non-zero (by the rectangle).
  bool IsEmpty() const { return fRect.IsEmpty(); }

  int Width() const { return fWidth; }
  int Height() const { return fHeight; }
  int BitsPerPixel() const { return fBits; }
  int64_t RowLen() const { return fRowLen; }
  bool Full() const { return fFull; }
  void SetFull(bool value) { fFull = value; }
  const TRect& Rect() const { return fRect; }

  uint8_t* Scanline(int row) { return fData.data() + static_cast<int64_t>(row) * fRowLen; }
  // 0..255 for 8-bit masks, 0 or 1 for 1-bit masks. No bounds checks.
  int Pixel(int x, int y) const;
  // Writing a value below the maximum clears Full.
  void SetPixel(int x, int y, int value);

  // Copies an 8-bit mask value for value into bitmap's alpha channel, Full included.
  void CopyToAlphaChannel(TPxBitmap& bitmap) const;
  // A new 8-bit mask holding a copy of bitmap's alpha channel, or nullptr without one.
  static std::unique_ptr<TPxMask> FromAlphaChannel(TPxBitmap& bitmap);

 private:
  int fWidth = 0;
  int fHeight = 0;
  int fBits = 8;
  int64_t fRowLen = 0;
  bool fFull = false;
  TRect fRect;
  std::vector<uint8_t> fData;
};

}  // namespace px
