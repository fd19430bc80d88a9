/*
 * Reallocates a bitmap's pixel block when its depth or size changes. Both methods compute the new
 * row stride first, allocate a zeroed block without throwing, and only then update the fields, so
 * a failed allocation leaves the bitmap exactly as it was.
 */
#include "platform/platform_bitmap.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace px {

namespace {

// Rounds width × depth bits up to whole 32-bit words, then raises the result to minRowBytes
// rounded up to a multiple of 4. For example, width 10 at depth 24 is 240 bits, giving 32 bytes;
// with minRowBytes 34 it gives 36.
int64_t PaddedStride(int width, int depth, int64_t minRowBytes) {
  const int64_t natural = (static_cast<int64_t>(width) * depth + 31) / 32 * 4;
  return (std::max(natural, minRowBytes) + 3) / 4 * 4;
}

}  // namespace

bool TPlatformBitmap::SetDepth(int bits) {
  if (bits != 1 && bits != 8 && bits != 24 && bits != 32) return false;
  if (bits == fDepth) return true;
  // The stride is recomputed with no minimum, so any row widening from an earlier SetSize is
  // dropped here.
  const int64_t stride = PaddedStride(fWidth, bits, 0);
  std::unique_ptr<uint8_t[]> pixels;
  if (fWidth > 0 && fHeight > 0) {
    pixels.reset(new (std::nothrow) uint8_t[static_cast<size_t>(stride * fHeight)]());
    if (!pixels) return false;
  }
  fDepth = bits;
  fStride = stride;
  fPixels = std::move(pixels);
  // Depth 1 gets black and white, depth 8 gets 256 black entries, and deeper bitmaps get no
  // palette.
  fPalette.assign(bits == 1 ? 2 : bits == 8 ? 256 : 0, TRGB{});
  if (bits == 1) fPalette[1] = TRGB{255, 255, 255};
  return true;
}

bool TPlatformBitmap::SetSize(int width, int height, int64_t minRowBytes) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  const int64_t stride = PaddedStride(width, fDepth, minRowBytes);
  if (width == fWidth && height == fHeight && stride == fStride) return true;
  std::unique_ptr<uint8_t[]> pixels;
  if (width > 0 && height > 0) {
    pixels.reset(new (std::nothrow) uint8_t[static_cast<size_t>(stride * height)]());
    if (!pixels) return false;
    // Only the rows and bytes that both layouts share are copied; the rest stays zero from the
    // value-initialised allocation.
    const int64_t rowBytes = std::min(stride, fStride);
    for (int y = 0; y < std::min(height, fHeight); ++y)
      std::memcpy(pixels.get() + y * stride, fPixels.get() + y * fStride, static_cast<size_t>(rowBytes));
  }
  fWidth = width;
  fHeight = height;
  fStride = stride;
  fPixels = std::move(pixels);
  return true;
}

}  // namespace px
