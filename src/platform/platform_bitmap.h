#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/color.h"
#include "platform/object.h"

namespace px {

// The platform's own picture object: a block of rows of 1, 8, 24 or 32 bits per pixel,
// each row padded to 32 bits, top row first, with a palette of up to 256 entries. The
// desktop layer shows its rows without copying them.
class TPlatformBitmap : public TObject {
 public:
  TPlatformBitmap() = default;

  int Width() const { return fWidth; }
  int Height() const { return fHeight; }
  int Depth() const { return fDepth; }
  // Bytes from one row to the next.
  int64_t Stride() const { return fStride; }

  // Changes the depth (1, 8, 24 or 32); the pixels are cleared. False for other depths
  // or when memory runs out.
  bool SetDepth(int bits);
  // Changes the size, keeping the top-left content; new pixels are black. minRowBytes
  // widens the rows beyond the 32-bit padding when a caller needs longer rows. False
  // when memory runs out (the bitmap is then unchanged).
  bool SetSize(int width, int height, int64_t minRowBytes = 0);

  uint8_t* Scanline(int row) { return fPixels.get() + row * fStride; }
  const uint8_t* Scanline(int row) const { return fPixels.get() + row * fStride; }
  uint8_t* Bits() { return fPixels.get(); }

  // Set by whoever changes the pixels behind the bitmap's back, for its displayers.
  bool Modified() const { return fModified; }
  void SetModified(bool value) { fModified = value; }

  // Palette entries in use (for depths 1 and 8).
  std::vector<TRGB>& Palette() { return fPalette; }
  const std::vector<TRGB>& Palette() const { return fPalette; }

 private:
  int fWidth = 0;
  int fHeight = 0;
  int fDepth = 24;
  int64_t fStride = 0;
  bool fModified = false;
  std::unique_ptr<uint8_t[]> fPixels;
  std::vector<TRGB> fPalette;
};

}  // namespace px
