#pragma once

#include <cstdint>

#include "platform/set.h"

namespace px {

// Value order is fixed: the numbers are stored in raw streams and compared.
enum TPxPixelFormat : uint8_t { pxnull, px1g, px8p, px8g, px16g, px24RGB, px32f, pxCMYK, px48RGB, pxCIELab, px32RGB };
constexpr int kPxPixelFormatCount = 11;

enum TPxLocation : uint8_t { pxMemory, pxFile, pxTBitmap };
enum TPxBitmapOrigin : uint8_t { pxboBOTTOMLEFT, pxboTOPLEFT };
enum TPxMemoryAllocator : uint8_t { pxmaVCL, pxmaSystem, pxmaAuto };
enum TPxDitherMethod : uint8_t { pxOrdered, pxThreshold };
enum TPxDataAccessItem : uint8_t { pxdRead, pxdWrite };
enum TPxHAlign : uint8_t { pxhLeft, pxhCenter, pxhRight };
enum TPxVAlign : uint8_t { pxvTop, pxvCenter, pxvBottom };

using TPxDataAccess = TSet<TPxDataAccessItem>;
using TPxPixelFormatSet = TSet<TPxPixelFormat>;

// Bits per pixel and channels, by format.
constexpr int kPxBitCount[kPxPixelFormatCount] = {0, 1, 8, 8, 16, 24, 32, 32, 48, 24, 32};
constexpr int kPxChannelCount[kPxPixelFormatCount] = {0, 1, 1, 1, 1, 3, 1, 4, 3, 3, 4};

constexpr bool IsValidPixelFormat(int v) { return v >= 0 && v < kPxPixelFormatCount; }
constexpr int PxBitCount(TPxPixelFormat f) { return IsValidPixelFormat(f) ? kPxBitCount[f] : 0; }
constexpr int PxChannelCount(TPxPixelFormat f) { return IsValidPixelFormat(f) ? kPxChannelCount[f] : 0; }

// Row stride in bytes for the alignment in bits (a positive multiple of 8).
constexpr int64_t PxRowLen(int64_t width, int bitCount, int alignment) {
  if (alignment == 32) return (width * bitCount + 31) / 32 * 4;
  return (width * bitCount + alignment - 1) / alignment * (alignment / 8);
}

}  // namespace px
