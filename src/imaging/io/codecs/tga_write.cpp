// TGA writer: 1 bit (grey), 4 and 8 bits (colour-mapped with 24-bit entries, or 8-bit
// grey), 24 bits and 32 bits with the alpha mask; 8 and 24 bits run-length coded on
// request. Every file ends with the version 2.0 extension area and footer.
#include <algorithm>
#include <cstring>
#include <ctime>
#include <vector>

#include "imaging/buffer/colorspace.h"
#include "imaging/io/codecs/byte_io.h"
#include "imaging/io/codecs/one_bit.h"
#include "imaging/io/codecs/tga_format.h"
#include "imaging/io/codecs/working_copy.h"
#include "imaging/quant/quantizer.h"
#include "platform/byte_order.h"
#include "platform/numeric.h"

namespace px {

namespace {

// A ratio as a 16-bit numerator over 10000, or over a smaller denominator when the value
// is 6.5536 or more and would not fit. Values of 0 and below are stored as 0 (unset).
void PutRatio(uint8_t* at, double value) {
  int numerator = 0, denominator = 10000;
  if (value > 0) {
    if (value * denominator >= 65536) denominator = static_cast<int>(std::max<int64_t>(1, Trunc(65535 / value)));
    numerator = static_cast<int>(std::min<int64_t>(65535, Trunc(value * denominator)));
  }
  StoreLE16(at, static_cast<uint16_t>(numerator));
  StoreLE16(at + 2, static_cast<uint16_t>(denominator));
}

// A text field of 41 bytes: at most 40 characters and the zero byte.
void PutText(uint8_t* at, const std::string& text) {
  std::memcpy(at, text.data(), std::min<size_t>(text.size(), kTGAExtTextSize - 1));
}

std::array<uint8_t, kTGAExtensionSize> BuildExtensionArea(const TIOParamsVals& params) {
  std::array<uint8_t, kTGAExtensionSize> ext{};
  StoreLE16(&ext[0], static_cast<uint16_t>(kTGAExtensionSize));
  PutText(&ext[kTGAExtAuthor], params.TGA_Author);
  std::tm t{};
  const std::time_t date = params.TGA_Date;
  if (localtime_r(&date, &t)) {
    StoreLE16(&ext[kTGAExtMonth], static_cast<uint16_t>(t.tm_mon + 1));
    StoreLE16(&ext[kTGAExtMonth + 2], static_cast<uint16_t>(t.tm_mday));
    StoreLE16(&ext[kTGAExtMonth + 4], static_cast<uint16_t>(t.tm_year + 1900));
    StoreLE16(&ext[kTGAExtMonth + 6], static_cast<uint16_t>(t.tm_hour));
    StoreLE16(&ext[kTGAExtMonth + 8], static_cast<uint16_t>(t.tm_min));
    StoreLE16(&ext[kTGAExtMonth + 10], static_cast<uint16_t>(t.tm_sec));
  }
  PutText(&ext[kTGAExtJobName], params.TGA_ImageName);
  ext[kTGAExtKeyColor + 1] = params.TGA_Background.r;
  ext[kTGAExtKeyColor + 2] = params.TGA_Background.g;
  ext[kTGAExtKeyColor + 3] = params.TGA_Background.b;
  PutRatio(&ext[kTGAExtAspect], params.TGA_AspectRatio);
  PutRatio(&ext[kTGAExtGamma], params.TGA_Gamma);
  return ext;
}

// Run-length codes n pixels of Size bytes each into out (room for n * (Size + 1) bytes)
// and returns the coded length. Runs of 2 to 128 equal pixels become run packets; other
// pixels go into raw packets of up to 127, or 128 when the packet ends the row.
template <int Size>
size_t EncodeTGARow(const uint8_t* in, int n, uint8_t* out) {
  auto same = [in](int a, int b) { return std::memcmp(in + a * Size, in + b * Size, Size) == 0; };
  size_t o = 0;
  for (int p = 0; p < n;) {
    int run = 1;
    while (run < kTGAMaxPacket && p + run < n && same(p, p + run)) ++run;
    if (run >= 2) {
      out[o++] = static_cast<uint8_t>(0x80 | (run - 1));
      std::memcpy(out + o, in + p * Size, Size);
      o += Size;
      p += run;
      continue;
    }
    int count = 0, q = p;
    while (q < n - 1 && count < kTGAMaxPacket - 1 && !same(q, q + 1)) ++q, ++count;
    if (q == n - 1) ++count;  // the row's last pixel joins the packet
    out[o++] = static_cast<uint8_t>(count - 1);
    std::memcpy(out + o, in + p * Size, static_cast<size_t>(count) * Size);
    o += static_cast<size_t>(count) * Size;
    p += count;
  }
  return o;
}

}  // namespace

void EncodeTGAStream(TPxStream& stream, const TPxBitmap& bitmap, TIOParamsVals& params, const TPxMask* alphaMask,
                     TProgressRec& progress) {
  const int width = bitmap.Width(), height = bitmap.Height();
  // The header states the size in 16 bits.
  if (width <= 0 || height <= 0 || width > 65535 || height > 65535) return progress.Abort();
  const int64_t start = stream.Position();

  // Pictures other than px24RGB and px1g are written from a px24RGB copy.
  const TPxBitmap* source = &bitmap;
  std::unique_ptr<TPxBitmap> owned;
  if (bitmap.PixelFormat() != px24RGB && bitmap.PixelFormat() != px1g) {
    owned = MakeWorkingCopy(bitmap, px24RGB);
    if (!owned) return progress.Abort();
    source = owned.get();
  }

  // Output depth. A single sample of another size is stored at 24 bits, which keeps
  // every colour.
  int depth = 24;
  if (params.SamplesPerPixel == 1 &&
      (params.BitsPerSample == 1 || params.BitsPerSample == 4 || params.BitsPerSample == 8))
    depth = params.BitsPerSample;
  else if (params.SamplesPerPixel != 1 && alphaMask)
    depth = 32;
  if (depth == 1 || depth == 4 || depth == 32) params.TGA_Compressed = false;
  if (depth == 1 && source->PixelFormat() == px24RGB) {
    TRGB color0, color1;  // not stored: grey files have no colour map
    std::unique_ptr<TPxBitmap> bits = MakeOneBitIfTwoColors(*source, color0, color1);
    if (!bits || bits->IsEmpty()) return progress.Abort();
    owned = std::move(bits);
    source = owned.get();
  }
  const bool oneBitSource = source->PixelFormat() == px1g;

  std::array<TRGB, 256> palette{};
  std::unique_ptr<TPxQuantizer> quantizer;
  if (oneBitSource) {
    palette[1] = TRGB{255, 255, 255};
  } else if (depth == 4 || depth == 8) {
    std::array<TRGB, 256> colors{};
    quantizer = std::make_unique<TPxQuantizer>(*source, colors, 1 << depth);
    params.ColorMap.assign(colors.begin(), colors.begin() + (1 << depth));
    std::copy(colors.begin(), colors.begin() + (1 << depth), palette.begin());
  }
  const bool grey = depth == 8 && params.TGA_GrayLevel;
  const bool rle = params.TGA_Compressed;  // only 8 and 24 bits can still have it

  TTGAHeader header;
  const std::string id = params.TGA_Descriptor.substr(0, 254);  // the ID length is one byte
  header.idLength = static_cast<uint8_t>(id.size() + 1);
  if (depth == 1 || grey) {
    header.imageType = rle ? 11 : 3;
  } else if (depth == 4 || depth == 8) {
    header.colorMapType = 1;
    header.imageType = rle ? 9 : 1;
  } else {
    header.imageType = rle ? 10 : 2;
  }
  if (depth == 4 || depth == 8) {
    header.colorMapLength = static_cast<uint16_t>(1 << depth);
    header.colorMapEntrySize = 24;
  }
  header.xOrigin = static_cast<uint16_t>(params.TGA_XPos);
  header.yOrigin = static_cast<uint16_t>(params.TGA_YPos);
  header.width = static_cast<uint16_t>(width);
  header.height = static_cast<uint16_t>(height);
  header.depth = static_cast<uint8_t>(depth);
  header.descriptor = kTGATopDown | (depth == 32 ? 8 : 0);

  TByteWriter out(stream);
  out.Write(StoreTGAHeader(header));
  out.Write(id.data(), static_cast<int64_t>(id.size()));
  out.U8(0);
  if (header.colorMapType == 1) out.Write(palette.data(), 3 * int64_t{header.colorMapLength});

  // One converted row, and its packets.
  const int unit = depth == 32 ? 4 : depth == 24 ? 3 : 1;  // bytes per pixel where whole
  const size_t rowBytes = depth == 1   ? (static_cast<size_t>(width) + 7) / 8
                          : depth == 4 ? (static_cast<size_t>(width) + 1) / 2
                                       : static_cast<size_t>(width) * unit;
  std::vector<uint8_t> line(rowBytes);
  std::vector<uint8_t> coded(rle ? static_cast<size_t>(width) * (unit + 1) : 0);

  const TPxRowReader rows = source->ReadRows();
  progress.per1 = 100.0 / height;
  progress.val = 0;
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = rows.Row(y);
    const TRGB* pixels = reinterpret_cast<const TRGB*>(row);
    auto bit = [row](int x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; };
    auto pixel = [&](int x) { return oneBitSource ? palette[bit(x)] : pixels[x]; };
    switch (depth) {
      case 1:
        std::memcpy(line.data(), row, rowBytes);
        if (width & 7) line[rowBytes - 1] &= static_cast<uint8_t>(0xFF00 >> (width & 7));
        break;
      case 4:
        std::fill(line.begin(), line.end(), 0);
        for (int x = 0; x < width; ++x) {
          const int index = oneBitSource ? bit(x) : quantizer->ColorToIndex(pixels[x]) & 0x0F;
          line[x >> 1] |= static_cast<uint8_t>(index << (x & 1 ? 0 : 4));
        }
        break;
      case 8:
        for (int x = 0; x < width; ++x) {
          const int index = oneBitSource ? bit(x) : quantizer->ColorToIndex(pixels[x]) & 0xFF;
          const TRGB c = palette[index];
          line[x] = grey ? GrayLevel(c.r, c.g, c.b) : static_cast<uint8_t>(index);
        }
        break;
      case 24:
        if (oneBitSource) {
          for (int x = 0; x < width; ++x) std::memcpy(&line[3 * x], &palette[bit(x)], 3);
        } else {
          std::memcpy(line.data(), row, rowBytes);
        }
        break;
      default: {  // 32: the mask's value goes with each pixel; outside the mask, opaque
        const bool inMask = alphaMask && y < alphaMask->Height();
        for (int x = 0; x < width; ++x) {
          const TRGB c = pixel(x);
          uint8_t* p = &line[4 * x];
          p[0] = c.b, p[1] = c.g, p[2] = c.r;
          int a = 255;
          if (inMask && x < alphaMask->Width())
            a = alphaMask->BitsPerPixel() == 1 ? alphaMask->Pixel(x, y) * 255 : alphaMask->Pixel(x, y);
          p[3] = static_cast<uint8_t>(a);
        }
        break;
      }
    }
    if (rle)
      out.Write(coded.data(), static_cast<int64_t>(unit == 3 ? EncodeTGARow<3>(line.data(), width, coded.data())
                                                             : EncodeTGARow<1>(line.data(), width, coded.data())));
    else
      out.Write(line.data(), static_cast<int64_t>(rowBytes));
    ++progress.val;
    if (progress.fOnProgress) progress.Report(static_cast<int>(Trunc(progress.val * progress.per1)));
  }

  const uint32_t extOffset = static_cast<uint32_t>(stream.Position() - start);
  out.Write(BuildExtensionArea(params));
  out.U32LE(extOffset);
  out.U32LE(0);
  out.Write(kTGASignature, sizeof kTGASignature);
  if (!out.Ok()) progress.Abort();
}

}  // namespace px
