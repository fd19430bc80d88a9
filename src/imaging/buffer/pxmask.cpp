/*
 * Keeps a mask as a byte vector of unpadded rows, with either 1 bit per value (most significant
 * bit first) or 1 byte per value. AllocateBits sets the geometry; Fill and SetPixel write values
 * and maintain the Full flag; SyncRect rescans the values to bound the non-zero ones. The two
 * alpha-channel functions copy 8-bit rows into a bitmap's alpha channel or build a new mask from
 * one, carrying Full across.
 */
#include "imaging/buffer/pxmask.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "imaging/buffer/pxbitmap.h"
#include "platform/numeric.h"

namespace px {

// Everything is reset first, so a failed call leaves an empty mask. Row length rounds up to whole
// bytes: width 10 at 1 bit needs 2.
bool TPxMask::AllocateBits(int width, int height, int bits) {
  fData.clear();
  fWidth = fHeight = 0;
  fRowLen = 0;
  fRect = TRect{};
  fFull = false;
  if (width <= 0 || height <= 0 || (bits != 1 && bits != 8)) return false;
  const int64_t rowLen = (static_cast<int64_t>(width) * bits + 7) / 8;
  const auto size = CheckedMul(rowLen, height);
  if (!size) return false;
  // Allocation failures are reported as false instead of propagating.
  try {
    fData.resize(*size);
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  fWidth = width;
  fHeight = height;
  fBits = bits;
  fRowLen = rowLen;
  return true;
}

void TPxMask::Fill(int value) {
  if (fBits == 1) {
    std::fill(fData.begin(), fData.end(), value ? 0xFF : 0x00);
    fFull = true;
  } else {
    std::fill(fData.begin(), fData.end(), static_cast<uint8_t>(value));
    fFull = static_cast<uint8_t>(value) == 255;
  }
  // A non-zero value makes the rectangle cover the whole mask; zero makes it empty.
  fRect = value ? TRect{0, 0, fWidth, fHeight} : TRect{};
}

int TPxMask::Pixel(int x, int y) const {
  const uint8_t* row = fData.data() + static_cast<int64_t>(y) * fRowLen;
  if (fBits == 1) return (row[x >> 3] >> (7 - (x & 7))) & 1;
  return row[x];
}

void TPxMask::SetPixel(int x, int y, int value) {
  uint8_t* row = Scanline(y);
  if (fBits == 1) {
    const uint8_t mask = static_cast<uint8_t>(0x80 >> (x & 7));
    row[x >> 3] = value ? (row[x >> 3] | mask) : (row[x >> 3] & ~mask);
    if (!value) fFull = false;
  } else {
    row[x] = static_cast<uint8_t>(value);
    if (row[x] != 255) fFull = false;
  }
}

void TPxMask::SyncRect() {
  // Bounds start inverted, so a mask with no non-zero value keeps right at -1 and gets an empty
  // rectangle. Right and bottom are exclusive: a single value at (3,5) gives {3, 5, 4, 6}.
  int left = fWidth, top = fHeight, right = -1, bottom = -1;
  for (int y = 0; y < fHeight; ++y) {
    for (int x = 0; x < fWidth; ++x) {
      if (!Pixel(x, y)) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  fRect = right < 0 ? TRect{} : TRect{left, top, right + 1, bottom + 1};
}

void TPxMask::CopyToAlphaChannel(TPxBitmap& bitmap) const {
  // Only 8-bit masks are copied; 1-bit masks and empty bitmaps are ignored.
  if (fBits != 8 || bitmap.IsEmpty()) return;
  TPxBitmap* alpha = bitmap.AlphaChannel();
  if (!alpha) return;
  const int rows = std::min(fHeight, alpha->Height());
  const size_t cols = static_cast<size_t>(std::min(fWidth, alpha->Width()));
  const TPxRowWriter alphaRows = alpha->UpdateRows();  // columns past the mask stay
  // Each row copies as many bytes as the narrower of the two is wide.
  for (int y = 0; y < rows; ++y) std::memcpy(alphaRows.Row(y), fData.data() + y * fRowLen, cols);
  alpha->SetFull(fFull);
}

std::unique_ptr<TPxMask> TPxMask::FromAlphaChannel(TPxBitmap& bitmap) {
  // This checks first because AlphaChannel would otherwise create an opaque channel just to copy
  // it.
  if (!bitmap.HasAlphaChannel()) return nullptr;
  TPxBitmap* alpha = bitmap.AlphaChannel();
  auto mask = std::make_unique<TPxMask>();
  if (!mask->AllocateBits(alpha->Width(), alpha->Height(), 8)) return nullptr;
  const TPxRowReader alphaRows = alpha->ReadRows();
  for (int y = 0; y < alpha->Height(); ++y)
    std::memcpy(mask->Scanline(y), alphaRows.Row(y), static_cast<size_t>(alpha->Width()));
  mask->SyncRect();
  // Full is taken from the channel rather than recomputed from the values.
  mask->fFull = alpha->Full();
  return mask;
}

}  // namespace px
