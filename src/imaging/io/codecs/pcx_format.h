#pragma once

// On-disk layout of PC Paintbrush (PCX) files: a 128-byte little-endian header, scan
// lines stored plane by plane (run-length coded or not), and for 256-colour pictures a
// 768-byte palette at the very end, written after the byte 12.

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "imaging/io/codecs/codec.h"

namespace px {

constexpr int kPCXHeaderSize = 128;
constexpr uint8_t kPCXManufacturer = 10;
constexpr int kPCXPaletteSize = 768;  // 256 entries of red, green, blue
constexpr uint8_t kPCXPaletteMarker = 12;
constexpr uint8_t kPCXRunFlag = 0xC0;  // bytes from 0xC0 up are runs of (byte & 0x3F)
constexpr int kPCXMaxRun = 63;
// Most bytes of plane data one input byte can stand for: a run byte and its value give 63.
constexpr int64_t kPCXMaxExpansion = 32;

struct TPCXHeader {
  uint8_t manufacturer = kPCXManufacturer;
  uint8_t version = 5;
  uint8_t encoding = 1;      // 0 none, 1 run-length
  uint8_t bitsPerPixel = 0;  // per plane
  uint16_t xmin = 0, ymin = 0, xmax = 0, ymax = 0;
  uint16_t hDpi = 0, vDpi = 0;
  std::array<uint8_t, 48> palette{};  // 16 entries of red, green, blue
  uint8_t planes = 0;
  uint16_t bytesPerLine = 0;  // per plane, even when written
  uint16_t paletteInfo = 1;

  // Both are at most 65536; zero or less when the maximum lies below the minimum.
  int Width() const { return int{xmax} - int{xmin} + 1; }
  int Height() const { return int{ymax} - int{ymin} + 1; }
};

inline uint16_t PCXWord(std::span<const uint8_t> b, size_t at) { return uint16_t(b[at] | (b[at + 1] << 8)); }

// Reads the 128 header bytes (fields beyond those above are ignored).
inline TPCXHeader ParsePCXHeader(std::span<const uint8_t, kPCXHeaderSize> b) {
  TPCXHeader h;
  h.manufacturer = b[0];
  h.version = b[1];
  h.encoding = b[2];
  h.bitsPerPixel = b[3];
  h.xmin = PCXWord(b, 4);
  h.ymin = PCXWord(b, 6);
  h.xmax = PCXWord(b, 8);
  h.ymax = PCXWord(b, 10);
  h.hDpi = PCXWord(b, 12);
  h.vDpi = PCXWord(b, 14);
  for (size_t i = 0; i < h.palette.size(); ++i) h.palette[i] = b[16 + i];
  h.planes = b[65];
  h.bytesPerLine = PCXWord(b, 66);
  h.paletteInfo = PCXWord(b, 68);
  return h;
}

// The 128 bytes of a header; reserved and remaining bytes are zero.
inline std::array<uint8_t, kPCXHeaderSize> StorePCXHeader(const TPCXHeader& h) {
  std::array<uint8_t, kPCXHeaderSize> b{};
  auto word = [&b](size_t at, uint16_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
  };
  b[0] = h.manufacturer;
  b[1] = h.version;
  b[2] = h.encoding;
  b[3] = h.bitsPerPixel;
  word(4, h.xmin);
  word(6, h.ymin);
  word(8, h.xmax);
  word(10, h.ymax);
  word(12, h.hDpi);
  word(14, h.vDpi);
  for (size_t i = 0; i < h.palette.size(); ++i) b[16 + i] = h.palette[i];
  b[65] = h.planes;
  word(66, h.bytesPerLine);
  word(68, h.paletteInfo);
  return b;
}

// Why a header cannot start a picture, or an empty string when it can. The version byte
// is not looked at.
inline std::string ValidatePCXHeader(const TPCXHeader& h) {
  if (h.manufacturer != kPCXManufacturer) return "PCX: manufacturer byte is not 10";
  if (h.bitsPerPixel > 8) return "PCX: more than 8 bits per pixel and plane";
  if (h.encoding > 1) return "PCX: unknown encoding";
  if (h.Width() <= 0 || h.Height() <= 0) return "PCX: window maximum lies below its minimum";
  return {};
}

// Reads one PCX picture starting at the stream's position into bitmap and params.
// streamSize is the stream's total size: the data, and the 256-colour palette at their
// end, reach up to it. With preview only params are filled. Bad or short data set the
// progress record's abort flag with the reason; nothing is raised.
void DecodePCXStream(TPxStream& stream, TPxBitmap& bitmap, TIOParamsVals& params, bool preview, TProgressRec& progress,
                     int64_t streamSize);

// Writes bitmap as PCX at the stream's position: 1, 4 or 8 bits by params'
// BitsPerSample and SamplesPerPixel (the latter limited to 3, in params), 24 bits for
// every other combination; run-length coded unless PCX_Compression is
// ioPCX_UNCOMPRESSED. Short writes set the abort flag.
void EncodePCXStream(TPxStream& stream, const TPxBitmap& bitmap, TIOParamsVals& params, TProgressRec& progress);

}  // namespace px
