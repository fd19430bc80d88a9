// PCX writer: 1 bit (a two-colour picture keeps its colours in the header palette), 4 bits
// (16 quantized colours in the header), 8 bits (256 quantized colours after the rows) and
// 24 bits (3 planes of 8 bits); run-length coded or plain.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "imaging/io/codecs/byte_io.h"
#include "imaging/io/codecs/one_bit.h"
#include "imaging/io/codecs/pcx_format.h"
#include "imaging/io/codecs/working_copy.h"
#include "imaging/quant/quantizer.h"
#include "platform/numeric.h"

namespace px {

namespace {

// Run-length codes n bytes into out (room for 2 n + 1 bytes) and returns the coded
// length. An odd n gets one extra 0, so that the coded line covers the even
// bytes-per-line the header states.
size_t EncodePCXLine(const uint8_t* in, int n, uint8_t* out) {
  size_t o = 0;
  for (int i = 0; i < n;) {
    const uint8_t v = in[i];
    if (i + 1 < n && in[i + 1] == v) {
      int run = 2;
      while (run < kPCXMaxRun && i + run < n && in[i + run] == v) ++run;
      out[o++] = static_cast<uint8_t>(kPCXRunFlag | run);
      out[o++] = v;
      i += run;
      continue;
    }
    // A single byte: itself, or from 0xC0 up a run of one. The byte overwrites the run
    // byte when it needs none, which spares a branch that random data would mispredict.
    const bool needsRun = v >= kPCXRunFlag;
    out[o] = kPCXRunFlag | 1;
    out[o + needsRun] = v;
    o += 1 + needsRun;
    ++i;
  }
  if (n & 1) out[o++] = 0;
  return o;
}

void StoreRGB(uint8_t* at, TRGB c) {
  at[0] = c.r;
  at[1] = c.g;
  at[2] = c.b;
}

}  // namespace

void EncodePCXStream(TPxStream& stream, const TPxBitmap& bitmap, TIOParamsVals& params, TProgressRec& progress) {
  const int width = bitmap.Width(), height = bitmap.Height();
  if (params.SamplesPerPixel > 3) params.SamplesPerPixel = 3;
  // The header states the size in 16 bits.
  if (width <= 0 || height <= 0 || width > 65536 || height > 65536) return progress.Abort();

  // Depths without a layout in this format are written at 24 bits, which keeps every
  // colour (a header without rows would read as a broken picture).
  int depth = params.BitsPerSample == 1 ? 1 : params.BitsPerSample * params.SamplesPerPixel;
  if (depth != 4 && depth != 8) depth = depth == 1 ? 1 : 24;

  // The picture the rows come from: px1g for 1 bit, px24RGB otherwise.
  const TPxBitmap* source = &bitmap;
  std::unique_ptr<TPxBitmap> owned;
  TRGB color0{0, 0, 0}, color1{255, 255, 255};
  const TPxPixelFormat sourceFormat = depth == 1 ? px1g : px24RGB;
  if (bitmap.PixelFormat() != sourceFormat) {
    owned = depth == 1 ? MakeOneBitIfTwoColors(bitmap, color0, color1) : MakeWorkingCopy(bitmap, sourceFormat);
    if (!owned || owned->IsEmpty()) return progress.Abort();
    source = owned.get();
  }

  // Bytes of one plane line before padding to an even count. The bytes-per-line field
  // has 16 bits: lines of 8-bit pixels hold at most 65534 of them.
  const int lineBytes = depth == 1 ? (width + 7) / 8 : depth == 4 ? (width + 1) / 2 : width;
  const int bytesPerLine = lineBytes + (lineBytes & 1);
  if (bytesPerLine > 65535) return progress.Abort();

  TPCXHeader header;
  header.version = static_cast<uint8_t>(params.PCX_Version);
  header.encoding = params.PCX_Compression == ioPCX_UNCOMPRESSED ? 0 : 1;
  header.bitsPerPixel = depth == 4 ? 4 : depth == 1 ? 1 : 8;
  header.planes = depth == 24 ? 3 : 1;
  header.xmax = static_cast<uint16_t>(width - 1);
  header.ymax = static_cast<uint16_t>(height - 1);
  header.hDpi = static_cast<uint16_t>(params.DpiX());
  header.vDpi = static_cast<uint16_t>(params.DpiY());
  header.bytesPerLine = static_cast<uint16_t>(bytesPerLine);
  header.paletteInfo = depth == 24 ? 0 : 1;
  std::array<TRGB, 256> palette{};
  std::unique_ptr<TPxQuantizer> quantizer;
  if (depth == 1) {
    palette[0] = color0, palette[1] = color1;
  } else if (depth == 4 || depth == 8) {
    quantizer = std::make_unique<TPxQuantizer>(*source, palette, 1 << depth);
  }
  if (depth <= 4)
    for (int i = 0; i < 16; ++i) StoreRGB(&header.palette[3 * i], palette[i]);

  TByteWriter out(stream);
  const auto headerBytes = StorePCXHeader(header);
  out.Write(headerBytes);

  const bool rle = header.encoding == 1;
  const int bpl = header.bytesPerLine;
  std::vector<uint8_t> line(static_cast<size_t>(bpl) * 3);  // one line, or three planes
  // A row's coded lines, written with one call.
  std::vector<uint8_t> coded(3 * (2 * static_cast<size_t>(bpl) + 2));
  size_t codedLen = 0;
  auto writeLine = [&](const uint8_t* bytes) {
    if (rle) {
      codedLen += EncodePCXLine(bytes, lineBytes, coded.data() + codedLen);
    } else {
      std::memcpy(coded.data() + codedLen, bytes, static_cast<size_t>(bpl));
      codedLen += static_cast<size_t>(bpl);
    }
  };

  const TPxRowReader rows = source->ReadRows();
  progress.per1 = 100.0 / height;
  for (int y = 0; y < height && out.Ok(); ++y) {
    if (progress.fOnProgress) progress.Report(static_cast<int>(Trunc(y * progress.per1)));
    if (progress.Aborted()) break;
    const uint8_t* row = rows.Row(y);
    codedLen = 0;
    const TRGB* pixels = reinterpret_cast<const TRGB*>(row);
    std::fill(line.begin(), line.end(), 0);  // the pad byte of odd lines is 0
    switch (depth) {
      case 1:
        std::memcpy(line.data(), row, static_cast<size_t>(lineBytes));
        if (width & 7) line[lineBytes - 1] &= static_cast<uint8_t>(0xFF00 >> (width & 7));
        writeLine(line.data());
        break;
      case 4:
        for (int x = 0; x < width; ++x)
          line[x >> 1] |= static_cast<uint8_t>((quantizer->ColorToIndex(pixels[x]) & 0x0F) << (x & 1 ? 0 : 4));
        writeLine(line.data());
        break;
      case 8:
        for (int x = 0; x < width; ++x) line[x] = static_cast<uint8_t>(quantizer->ColorToIndex(pixels[x]));
        writeLine(line.data());
        break;
      default: {
        uint8_t *r = line.data(), *g = r + bpl, *b = g + bpl;
        for (int x = 0; x < width; ++x) r[x] = pixels[x].r, g[x] = pixels[x].g, b[x] = pixels[x].b;
        writeLine(r), writeLine(g), writeLine(b);
        break;
      }
    }
    out.Write(coded.data(), static_cast<int64_t>(codedLen));
  }
  if (depth == 8 && out.Ok() && !progress.Aborted()) {
    std::array<uint8_t, kPCXPaletteSize> entries;
    for (int i = 0; i < 256; ++i) StoreRGB(&entries[3 * i], palette[i]);
    out.U8(kPCXPaletteMarker);
    out.Write(entries);
  }
  if (!out.Ok()) progress.Abort();
}

}  // namespace px
