#pragma once

// On-disk layout of Truevision TGA files (version 2.0): an 18-byte little-endian header,
// the image ID, an optional colour map, the pixel rows (plain or run-length packets),
// and in version 2.0 files an extension area and a 26-byte footer at the very end.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "imaging/io/codecs/codec.h"

namespace px {

constexpr int kTGAHeaderSize = 18;
constexpr int kTGAFooterSize = 26;
constexpr int kTGAExtensionSize = 495;
constexpr char kTGASignature[] = "TRUEVISION-XFILE.";  // footer bytes 8 to 25, with its zero byte
constexpr int kTGAMaxPacket = 128;                     // pixels of one run-length packet
// Most pixel bytes one input byte can stand for: a run header and one 32-bit pixel give
// 128 pixels of 4 bytes from 5 bytes.
constexpr int64_t kTGAMaxExpansion = 128;

// Header bits of the image descriptor.
constexpr uint8_t kTGARightToLeft = 0x10;
constexpr uint8_t kTGATopDown = 0x20;

// Byte offsets of the extension area fields this codec reads and writes.
enum : int {
  kTGAExtAuthor = 2,      // 41 bytes, zero-terminated
  kTGAExtMonth = 367,     // then day, year, hour, minute, second: 16 bits each
  kTGAExtJobName = 379,   // 41 bytes, zero-terminated
  kTGAExtKeyColor = 470,  // 0, red, green, blue
  kTGAExtAspect = 474,    // numerator, denominator
  kTGAExtGamma = 478,     // numerator, denominator
  kTGAExtTextSize = 41,
};

struct TTGAHeader {
  uint8_t idLength = 0;
  uint8_t colorMapType = 0;  // 1: a colour map follows the ID
  uint8_t imageType = 0;     // 1 mapped, 2 true colour, 3 grey; 9, 10, 11 the same run-length coded
  uint16_t colorMapFirst = 0;
  uint16_t colorMapLength = 0;
  uint8_t colorMapEntrySize = 0;  // bits: 15, 16, 24 or 32
  uint16_t xOrigin = 0, yOrigin = 0;
  uint16_t width = 0, height = 0;
  uint8_t depth = 0;       // bits per pixel
  uint8_t descriptor = 0;  // bits 0-3 alpha bits, kTGARightToLeft, kTGATopDown

  bool RunLength() const { return imageType >= 9; }
  bool Grey() const { return imageType == 3 || imageType == 11; }
};

inline uint16_t TGAWord(std::span<const uint8_t> b, size_t at) { return uint16_t(b[at] | (b[at + 1] << 8)); }

inline TTGAHeader ParseTGAHeader(std::span<const uint8_t, kTGAHeaderSize> b) {
  TTGAHeader h;
  h.idLength = b[0];
  h.colorMapType = b[1];
  h.imageType = b[2];
  h.colorMapFirst = TGAWord(b, 3);
  h.colorMapLength = TGAWord(b, 5);
  h.colorMapEntrySize = b[7];
  h.xOrigin = TGAWord(b, 8);
  h.yOrigin = TGAWord(b, 10);
  h.width = TGAWord(b, 12);
  h.height = TGAWord(b, 14);
  h.depth = b[16];
  h.descriptor = b[17];
  return h;
}

inline std::array<uint8_t, kTGAHeaderSize> StoreTGAHeader(const TTGAHeader& h) {
  std::array<uint8_t, kTGAHeaderSize> b{};
  auto word = [&b](size_t at, uint16_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
  };
  b[0] = h.idLength;
  b[1] = h.colorMapType;
  b[2] = h.imageType;
  word(3, h.colorMapFirst);
  word(5, h.colorMapLength);
  b[7] = h.colorMapEntrySize;
  word(8, h.xOrigin);
  word(10, h.yOrigin);
  word(12, h.width);
  word(14, h.height);
  b[16] = h.depth;
  b[17] = h.descriptor;
  return b;
}

inline bool TGAKnownEntrySize(int bits) { return bits == 15 || bits == 16 || bits == 24 || bits == 32; }

// Why a header cannot start a picture this reader decodes, or an empty string.
inline std::string ValidateTGAHeader(const TTGAHeader& h) {
  switch (h.imageType) {
    case 1:
    case 2:
    case 3:
    case 9:
    case 10:
    case 11: break;
    default: return "TGA: unknown image type " + std::to_string(h.imageType);
  }
  switch (h.depth) {
    case 1:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32: break;
    default: return "TGA: unknown pixel depth " + std::to_string(h.depth);
  }
  if (h.width == 0 || h.height == 0) return "TGA: picture of zero width or height";
  // Packets count pixels, which do not fit rows stored as bit-packed bytes.
  if (h.RunLength() && h.depth < 8) return "TGA: run-length coded " + std::to_string(h.depth) + "-bit pixels";
  if (h.colorMapType == 1) {
    if (h.colorMapFirst + h.colorMapLength > 256) return "TGA: colour map reaches past entry 255";
    if (h.colorMapLength > 0 && !TGAKnownEntrySize(h.colorMapEntrySize))
      return "TGA: colour map entries of " + std::to_string(h.colorMapEntrySize) + " bits";
  }
  return {};
}

// Reads one TGA picture whose data start at the stream's position; the version 2.0
// footer is looked for at the end of the stream. When the file carries alpha and
// ignoreAlpha is false, alphaMask (created when empty) receives it; a mask whose values
// are all 0 is dropped. With preview only params are filled. Bad or short data set the
// progress record's abort flag with the reason; nothing is raised.
void DecodeTGAStream(TPxStream& stream, TPxBitmap& bitmap, TIOParamsVals& params, bool ignoreAlpha,
                     std::unique_ptr<TPxMask>& alphaMask, bool preview, TProgressRec& progress);

// Writes bitmap as a version 2.0 TGA at the stream's position: 1, 4 or 8 bits (grey or
// colour-mapped) with SamplesPerPixel 1, otherwise 24 bits, or 32 when alphaMask (a copy
// of the alpha channel) is given. Short writes set the abort flag.
void EncodeTGAStream(TPxStream& stream, const TPxBitmap& bitmap, TIOParamsVals& params, const TPxMask* alphaMask,
                     TProgressRec& progress);

}  // namespace px
