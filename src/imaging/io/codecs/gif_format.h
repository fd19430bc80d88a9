#pragma once

// GIF on-disk layout (GIF87a and GIF89a): block bytes, the logical screen descriptor, the
// image descriptor and the interlaced row order that the LZW coders and the reader share.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "imaging/buffer/pxbitmap.h"
#include "imaging/buffer/pxmask.h"
#include "imaging/io/codecs/codec.h"
#include "imaging/io/params.h"
#include "imaging/io/progress.h"
#include "platform/stream.h"

namespace px {

constexpr uint8_t kGIFExtension = 0x21;
constexpr uint8_t kGIFImageSeparator = 0x2C;
constexpr uint8_t kGIFTrailer = 0x3B;
constexpr uint8_t kGIFGraphicControlLabel = 0xF9;
constexpr uint8_t kGIFCommentLabel = 0xFE;

constexpr int kGIFScreenSize = 13;     // "GIFnnx" and the logical screen descriptor
constexpr int kGIFDescriptorSize = 9;  // the image descriptor after its separator byte
constexpr int kGIFMaxCodeBits = 12;
constexpr int kGIFTableSize = 1 << kGIFMaxCodeBits;

// Upper bound of pixels per byte of LZW data. Between two clear codes the n-th code
// stands for at most n + 1 pixels, and the widths are the least the table allows; a run of
// one colour at minimum code size 2 reaches that bound at about 1500 pixels per byte, so a
// frame larger than its data times this cannot be filled and is refused before allocating.
constexpr int64_t kGIFMaxLZWExpansion = 2048;

// A colour table of 2^(code + 1) entries.
constexpr int GIFTableEntries(int sizeCode) { return 2 << (sizeCode & 7); }

// The header and logical screen descriptor.
struct TGIFScreen {
  std::array<char, 6> Version{};  // "GIF87a" or "GIF89a"
  int Width = 0, Height = 0;
  uint8_t Flags = 0;  // bit 7 global table, bits 4-6 colour resolution - 1, bits 0-2 table size code
  uint8_t BackgroundIndex = 0;
  uint8_t AspectByte = 0;

  bool HasGlobalTable() const { return (Flags & 0x80) != 0; }
  int GlobalTableCode() const { return Flags & 7; }
};

// The image descriptor that follows the separator byte.
struct TGIFImageDescriptor {
  int Left = 0, Top = 0, Width = 0, Height = 0;
  uint8_t Flags = 0;  // bit 7 local table, bit 6 interlaced, bits 0-2 table size code

  bool HasLocalTable() const { return (Flags & 0x80) != 0; }
  bool Interlaced() const { return (Flags & 0x40) != 0; }
  int LocalTableCode() const { return Flags & 7; }
};

inline TGIFScreen ParseGIFScreen(std::span<const uint8_t, kGIFScreenSize> b) {
  TGIFScreen s;
  for (int i = 0; i < 6; ++i) s.Version[i] = static_cast<char>(b[i]);
  s.Width = b[6] | (b[7] << 8);
  s.Height = b[8] | (b[9] << 8);
  s.Flags = b[10];
  s.BackgroundIndex = b[11];
  s.AspectByte = b[12];
  return s;
}

// Empty when the bytes start a GIF stream, else the reason they do not.
inline std::string ValidateGIFScreen(std::span<const uint8_t, kGIFScreenSize> b) {
  if (b[0] != 'G' || b[1] != 'I' || b[2] != 'F') return "GIF: no GIF signature";
  return {};
}

inline TGIFImageDescriptor ParseGIFImageDescriptor(std::span<const uint8_t, kGIFDescriptorSize> b) {
  TGIFImageDescriptor d;
  d.Left = b[0] | (b[1] << 8);
  d.Top = b[2] | (b[3] << 8);
  d.Width = b[4] | (b[5] << 8);
  d.Height = b[6] | (b[7] << 8);
  d.Flags = b[8];
  return d;
}

// The graphic control extension's four data bytes (after its label and the block size
// byte 4, before the zero terminator).
constexpr int kGIFGraphicControlSize = 4;

struct TGIFGraphicControl {
  uint8_t Flags = 0;  // bits 2-4 disposal method, bit 1 user input, bit 0 transparent colour given
  int DelayTime = 0;  // hundredths of a second
  uint8_t TransparentIndex = 0;

  bool HasTransparentColor() const { return (Flags & 1) != 0; }
  int DisposalMethod() const { return (Flags >> 2) & 7; }
};

inline TGIFGraphicControl ParseGIFGraphicControl(std::span<const uint8_t, kGIFGraphicControlSize> b) {
  TGIFGraphicControl c;
  c.Flags = b[0];
  c.DelayTime = b[1] | (b[2] << 8);
  c.TransparentIndex = b[3];
  return c;
}

// The data bytes of a control block with that disposal method, delay and transparency.
inline std::array<uint8_t, kGIFGraphicControlSize> GIFGraphicControlBytes(bool transparent, int disposal, int delayTime,
                                                                          uint8_t index) {
  return {static_cast<uint8_t>((transparent ? 1 : 0) | ((disposal & 7) << 2)), static_cast<uint8_t>(delayTime),
          static_cast<uint8_t>(delayTime >> 8), index};
}

// The order in which GIF image data visits the rows: top to bottom, or the four
// interlace passes (every 8th row from 0, every 8th from 4, every 4th from 2, every 2nd
// from 1). Passes that start below the last row are skipped.
class TGIFRowOrder {
 public:
  TGIFRowOrder(int height, bool interlaced) : fHeight(height), fInterlaced(interlaced) {
    if (fHeight <= 0) fRow = -1;
  }

  // The current row, or -1 after the last.
  int Row() const { return fRow; }
  bool Done() const { return fRow < 0; }

  void Next() {
    if (fRow < 0) return;
    if (!fInterlaced) {
      if (++fRow >= fHeight) fRow = -1;
      return;
    }
    static constexpr int kStart[4] = {0, 4, 2, 1};
    static constexpr int kStep[4] = {8, 8, 4, 2};
    fRow += kStep[fPass];
    while (fRow >= fHeight) {
      if (++fPass == 4) {
        fRow = -1;
        return;
      }
      fRow = kStart[fPass];
    }
  }

 private:
  int fHeight;
  bool fInterlaced;
  int fRow = 0;
  int fPass = 0;
};

// The GIF codec: one frame read into a picture, a picture written as a one-frame file,
// and the load that composes a frame of an animation on its logical screen.

// Decodes frame Params.GIF_ImageIndex into Bitmap (px1g for a black-and-white table, px8p
// with IsNativePixelFormat, else px24RGB) and fills the GIF fields of Params; counts the
// image descriptors of the whole file into ImageCountFound. With Preview only Params are
// filled. Unless IgnoreAlpha, a frame with transparent pixels hands back an 8-bit
// AlphaMask (created when null; reset when the transparent index never occurs). Bad data
// sets the abort flag with the reason. Pixels the data never
// reaches are black.
void DecodeGIFStream(TPxStream& Stream, TPxBitmap& Bitmap, int& ImageCountFound, TIOParamsVals& Params,
                     TProgressRec& Progress, bool Preview, std::unique_ptr<TPxMask>& AlphaMask, bool IgnoreAlpha);

// Writes Bitmap as a one-frame GIF of Params.BitsPerSample bits (1 to 8) with a global
// colour table from the quantizer; an alpha channel becomes the last table index.
// Failures set the abort flag with the reason.
void EncodeGIFStream(TPxStream& Stream, const TPxBitmap& Bitmap, TIOParamsVals& Params, TProgressRec& Progress);

// The load of the input/output object: frame Params.GIF_ImageIndex into Bitmap. A file of
// one frame gives the frame at its own size; a file of several gives the frame composed
// (with the earlier ones) on a canvas of the logical-screen size, transparent where no
// frame covers it. Transparency comes back in AlphaMask. Returns the number of frames.
int LoadGIFStream(TPxStream& Stream, TPxBitmap& Bitmap, TIOParamsVals& Params, TProgressRec& Progress,
                  std::unique_ptr<TPxMask>& AlphaMask);

}  // namespace px
