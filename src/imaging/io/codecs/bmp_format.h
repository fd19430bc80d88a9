#pragma once

// Windows bitmap (BMP/DIB) on disk: the 14-byte file header, the 12-byte core header of
// OS/2 1.x, the info header of 40 bytes and its longer variants (16 to 64 bytes of OS/2
// 2.x, 52/56/108/124 with bit-field masks), palettes and 32-bit-padded rows; RLE8, RLE4
// and 16/32-bit bit fields. All integers are little-endian.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "imaging/buffer/pxbitmap.h"
#include "imaging/buffer/pxmask.h"
#include "imaging/io/params.h"
#include "imaging/io/progress.h"
#include "platform/stream.h"

namespace px {

constexpr uint16_t kBMPSignature = 0x4D42;  // "BM"
constexpr int kBMPFileHeaderSize = 14;
constexpr int kBMPCoreHeaderSize = 12;
constexpr int kBMPInfoHeaderSize = 40;
constexpr int kBMPOS2V2HeaderSize = 64;
constexpr int kBMPMaskedHeaderSize = 52;  // the smallest info header that holds the masks

enum TBMPCompressionCode : uint32_t { biRGB = 0, biRLE8 = 1, biRLE4 = 2, biBitFields = 3 };

// The fields of either header this codec uses. A core header gives width, height (16-bit,
// bottom-up), planes and bit count; everything else stays 0.
struct TBMPHeader {
  uint32_t Size = 0;  // header bytes: 12 for a core header
  int32_t Width = 0;
  int32_t Height = 0;  // negative: rows stored top row first
  uint16_t Planes = 0;
  uint16_t BitCount = 0;
  uint32_t Compression = biRGB;
  uint32_t SizeImage = 0;
  int32_t XPelsPerMeter = 0;
  int32_t YPelsPerMeter = 0;
  uint32_t ClrUsed = 0;
  uint32_t ClrImportant = 0;
  bool HasMasks = false;  // the header itself holds the red, green and blue masks
  uint32_t RedMask = 0, GreenMask = 0, BlueMask = 0;

  bool IsCore() const { return Size == kBMPCoreHeaderSize; }
};

// Parses the header bytes (Size of them, or fewer: missing bytes count as 0). The first
// four bytes are the header's size.
TBMPHeader ParseBMPHeader(std::span<const uint8_t> bytes);

// Why the header cannot describe a picture this codec decodes, or "" when it can.
// Checks the size, the bit count / compression pair and the row length.
std::string ValidateBMPHeader(const TBMPHeader& header);

// Bytes of one stored row: padded to a multiple of 4.
constexpr int64_t BMPRowLength(int64_t width, int bitCount) { return (width * bitCount + 31) / 32 * 4; }

// One channel of a bit-field pixel: the bits of mask, shifted down to its lowest set bit
// and scaled to 8 bits by shifting (no bit replication: a 5-bit 31 becomes 248). The
// length counts the run of set bits starting at the lowest one.
struct TBMPChannel {
  uint32_t Mask = 0;
  int Shift = 0;   // lowest set bit
  int Length = 0;  // run of set bits from there
  TBMPChannel() = default;
  explicit TBMPChannel(uint32_t mask);
  uint8_t Extract(uint32_t pixel) const {
    const uint32_t v = (pixel & Mask) >> Shift;
    return static_cast<uint8_t>(Length >= 8 ? v >> (Length - 8) : v << (8 - Length));
  }
};

// RLE8 and RLE4 coding of one row of palette indexes (values below 256, and below 16
// for RLE4), appended to out and ended by the end-of-line code (0, 0).
void EncodeBMPRLE8Row(std::span<const uint8_t> indexes, std::vector<uint8_t>& out);
void EncodeBMPRLE4Row(std::span<const uint8_t> indexes, std::vector<uint8_t>& out);

// Reads one picture from the stream's position into bitmap and params. blockSize (when
// at least 1) bounds the data; ignoreAlpha leaves the fourth byte of 32-bit pixels
// unused; alphaMask receives an 8-bit mask when 32-bit pixels carry usable alpha;
// noFileHeader (or params.IsResource) reads a DIB without the 14-byte file header; with
// preview only params are filled. Bad data sets the progress record's abort flag with a
// short reason.
void DecodeBMPStream(TPxStream& stream, TPxBitmap& bitmap, int64_t blockSize, bool ignoreAlpha,
                     std::unique_ptr<TPxMask>& alphaMask, bool noFileHeader, bool preview, TProgressRec& progress,
                     TIOParamsVals& params);

// Writes bitmap at the stream's position as chosen by params (BitsPerSample,
// SamplesPerPixel, BMP_Version, BMP_Compression, DpiX/DpiY); saveAlpha stores the alpha
// channel in the fourth byte of 32-bit pixels. A short write sets the abort flag.
void EncodeBMPStream(TPxStream& stream, const TPxBitmap& bitmap, TIOParamsVals& params, bool saveAlpha,
                     TProgressRec& progress);

}  // namespace px
