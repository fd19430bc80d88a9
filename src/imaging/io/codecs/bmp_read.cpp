// BMP reader: core and info headers (12, 16 to 64, 108, 124 bytes), bottom-up and
// top-down rows, 1/4/8/16/24/32 bits, RLE8 and RLE4 with delta and literal escapes,
// 16- and 32-bit bit fields, alpha in the fourth byte of 32-bit pixels, palette pictures
// kept as px8p on request.
#include <algorithm>
#include <cstring>
#include <limits>

#include "imaging/io/codecs/bmp_format.h"
#include "imaging/io/codecs/byte_io.h"
#include "platform/numeric.h"

namespace px {

namespace {

// A picture up to this many pixels is allocated whatever the data; a larger one only
// when the data could plausibly fill it, so a few bytes cannot cost a huge picture.
constexpr int64_t kFreePixels = int64_t{1} << 20;
// Raw rows may be cut short, but a large picture must hold at least 1/16 of its rows.
constexpr int64_t kRawShortfall = 16;
// RLE runs give at most 255 pixels per 2 bytes, an end of line skips the rest of a row:
// a large RLE picture must hold a byte per 1024 pixels.
constexpr int64_t kRLEPixelsPerByte = 1024;

constexpr uint32_t kDefaultRed16 = 0x7C00, kDefaultGreen16 = 0x03E0, kDefaultBlue16 = 0x001F;
constexpr uint32_t kDefaultRed32 = 0x00FF0000, kDefaultGreen32 = 0x0000FF00, kDefaultBlue32 = 0x000000FF;

// Reads what the stream still holds (at most count bytes) and zeroes the rest.
int64_t ReadSome(TPxStream& stream, uint8_t* buffer, int64_t count) {
  const int64_t got = std::clamp<int64_t>(stream.Read(buffer, count), 0, count);
  if (got < count) std::memset(buffer + got, 0, static_cast<size_t>(count - got));
  return got;
}

void PutRGB(uint8_t* row, int x, TRGB c) {
  row[3 * x] = c.b;
  row[3 * x + 1] = c.g;
  row[3 * x + 2] = c.r;
}

int DpiFromPelsPerMeter(int32_t ppm) {
  const int64_t dpi = Round(ppm / 100.0 * 2.54);
  return dpi == 0 ? 0 : static_cast<int>(dpi);
}

// The state of one read.
struct TBMPReader {
  TBMPReader(TPxStream& stream, TPxBitmap& bitmap, TIOParamsVals& params, TProgressRec& progress)
      : Stream(stream), Bitmap(bitmap), Rows(bitmap.UpdateRows()), Params(params), Progress(progress) {}

  TPxStream& Stream;
  TPxBitmap& Bitmap;
  TPxRowWriter Rows;  // the picture's rows, allocated or not yet
  TIOParamsVals& Params;
  TProgressRec& Progress;

  TBMPHeader Header;
  int Width = 0, Height = 0;
  bool TopDown = false;
  bool Native = false;  // palette pictures stay px8p
  TBMPChannel Red, Green, Blue;
  bool DefaultMasks32 = true;
  uint8_t BlackIndex = 0;  // what px8p pixels the file never reaches get
  int LastPercent = -1;
  double Per1 = 0;

  bool Fail(const std::string& why) {
    Progress.Fail(why);
    return false;
  }

  // Reports the percentage for the rows done when it changed; false when aborted.
  bool Step(int rowsDone) {
    const int percent = static_cast<int>(Trunc(rowsDone * Per1));
    if (percent != LastPercent) {
      LastPercent = percent;
      Progress.Report(percent);
    }
    return !Progress.Aborted();
  }

  int PictureRow(int storedRow) const { return TopDown ? storedRow : Height - 1 - storedRow; }

  TRGB MapColor(unsigned index) const { return index < Params.ColorMap.size() ? Params.ColorMap[index] : TRGB{}; }

  void FillRowBlack(uint8_t* row) {
    const TPxPixelFormat f = Bitmap.PixelFormat();
    std::memset(row, f == px8p ? BlackIndex : 0, static_cast<size_t>(Bitmap.RowLen()));
  }

  // Makes the pixels from x on black (x is a multiple of 8 for px1g).
  void BlackenFrom(uint8_t* row, int x) {
    switch (Bitmap.PixelFormat()) {
      case px1g: std::memset(row + x / 8, 0, static_cast<size_t>(Bitmap.RowLen() - x / 8)); break;
      case px8p: std::memset(row + x, BlackIndex, static_cast<size_t>(Width - x)); break;
      default: std::memset(row + 3 * x, 0, static_cast<size_t>(3 * (Width - x))); break;
    }
  }

  void FillRowsBlack(int fromStoredRow) {
    for (int k = fromStoredRow; k < Height; ++k) FillRowBlack(Rows.Row(PictureRow(k)));
  }

  void SetUpPalette(int paletteUsed) {
    const auto& map = Params.ColorMap;
    for (size_t i = 0; i < map.size() && i < 256; ++i) Bitmap.SetPalette(static_cast<int>(i), map[i]);
    Bitmap.SetPaletteUsed(paletteUsed);
    // The first entry past the file's map is black and used by no pixel the file
    // states; with a full map, the first black entry.
    BlackIndex = 0;
    for (int i = static_cast<int>(std::min<size_t>(map.size(), 256)); i < 256 + 256; ++i) {
      if (Bitmap.Palette(i % 256) == TRGB{}) {
        BlackIndex = static_cast<uint8_t>(i % 256);
        break;
      }
    }
  }

  void DecodeRaw(std::unique_ptr<TPxMask>& alphaMask, bool ignoreAlpha);
  void DecodeRLE(int64_t dataSize);
};

void TBMPReader::DecodeRaw(std::unique_ptr<TPxMask>& alphaMask, bool ignoreAlpha) {
  const int bits = Header.BitCount;
  const int64_t rowLen = BMPRowLength(Width, bits);
  // 1-bit, 24-bit and native 8-bit rows are stored as the picture keeps them.
  const bool copyRows = bits == 1 || bits == 24 || (bits == 8 && Native);
  const bool direct = copyRows && Bitmap.RowLen() >= rowLen;
  std::vector<uint8_t> scratch(direct ? 0 : static_cast<size_t>(rowLen));
  const bool invert = bits == 1 && Params.ColorMap.size() == 2 && Params.ColorMap[0] == TRGB{255, 255, 255} &&
                      Params.ColorMap[1] == TRGB{};

  TPxMask* mask = nullptr;
  bool anyAlpha = false;
  if (bits == 32 && DefaultMasks32 && !ignoreAlpha) {
    if (!alphaMask) alphaMask = std::make_unique<TPxMask>();
    if (alphaMask->AllocateBits(Width, Height, 8)) {
      alphaMask->Fill(255);
      mask = alphaMask.get();
    } else {
      alphaMask.reset();
    }
  }

  int k = 0;
  for (; k < Height; ++k) {
    if (!Step(k)) break;
    const int y = PictureRow(k);
    uint8_t* dst = Rows.Row(y);
    uint8_t* src = direct ? dst : scratch.data();
    const int64_t got = ReadSome(Stream, src, rowLen);
    if (got == 0) break;  // the data ended: the rows not reached stay black
    // Pixels wholly present in a row cut short; the rest of the row is black.
    const int covered = static_cast<int>(std::min<int64_t>(Width, got * 8 / bits));
    if (copyRows && !direct) std::memcpy(dst, src, static_cast<size_t>(std::min<int64_t>(rowLen, Bitmap.RowLen())));
    switch (bits) {
      case 1:
        if (invert)
          for (int64_t i = 0; i < got && i < Bitmap.RowLen(); ++i) dst[i] = static_cast<uint8_t>(~dst[i]);
        break;
      case 4:
        for (int x = 0; x < covered; ++x) {
          const unsigned index = (x & 1) ? src[x >> 1] & 0x0F : src[x >> 1] >> 4;
          if (Native)
            dst[x] = static_cast<uint8_t>(index);
          else
            PutRGB(dst, x, MapColor(index));
        }
        break;
      case 8:
        if (!Native)
          for (int x = 0; x < covered; ++x) PutRGB(dst, x, MapColor(src[x]));
        break;
      case 16:
        for (int x = 0; x < covered; ++x) {
          const uint32_t p = src[2 * x] | uint32_t{src[2 * x + 1]} << 8;
          PutRGB(dst, x, TRGB{Blue.Extract(p), Green.Extract(p), Red.Extract(p)});
        }
        break;
      case 32:
        for (int x = 0; x < covered; ++x) {
          const uint8_t* q = src + 4 * x;
          if (DefaultMasks32) {
            PutRGB(dst, x, TRGB{q[0], q[1], q[2]});
          } else {
            const uint32_t p = q[0] | uint32_t{q[1]} << 8 | uint32_t{q[2]} << 16 | uint32_t{q[3]} << 24;
            PutRGB(dst, x, TRGB{Blue.Extract(p), Green.Extract(p), Red.Extract(p)});
          }
        }
        if (mask) {
          for (int x = 0; x < covered; ++x) {
            const uint8_t a = src[4 * x + 3];
            anyAlpha = anyAlpha || a != 0;
            mask->SetPixel(x, y, a);
          }
        }
        break;
      default: break;
    }
    if (covered < Width) BlackenFrom(dst, covered);
  }
  FillRowsBlack(k);
  // All zero or all 255: the fourth byte carries no transparency.
  if (mask && (!anyAlpha || mask->Full())) alphaMask.reset();
}

void TBMPReader::DecodeRLE(int64_t dataSize) {
  const bool rle4 = Header.Compression == biRLE4;
  std::vector<uint8_t> data(static_cast<size_t>(dataSize));
  data.resize(static_cast<size_t>(ReadSome(Stream, data.data(), dataSize)));
  const size_t n = data.size();

  FillRowsBlack(0);  // pixels the codes never reach stay black
  int k = 0;         // stored row
  int x = 0;
  uint8_t* row = Rows.Row(PictureRow(0));
  // Pixels past the width (encoders that code the row padding) are dropped; the position
  // keeps counting so a later delta or end of line behaves as the encoder meant.
  auto put = [&](unsigned index) {
    if (x < Width) {
      if (Native)
        row[x] = static_cast<uint8_t>(index);
      else
        PutRGB(row, x, MapColor(index));
    }
    if (x < std::numeric_limits<int>::max()) ++x;
  };
  auto nextRows = [&](int rows) {
    k += rows;
    if (k >= Height) return false;
    row = Rows.Row(PictureRow(k));
    return true;
  };

  size_t pos = 0;
  while (pos + 1 < n) {
    const unsigned count = data[pos], value = data[pos + 1];
    pos += 2;
    if (count > 0) {
      for (unsigned i = 0; i < count; ++i) put(rle4 ? ((i & 1) ? value & 0x0F : value >> 4) : value);
      continue;
    }
    if (value == 0) {  // end of line
      x = 0;
      if (!nextRows(1)) break;
      if (!Step(k)) break;
    } else if (value == 1) {  // end of picture
      break;
    } else if (value == 2) {  // delta
      if (pos + 1 >= n) break;
      x = static_cast<int>(std::min<int64_t>(int64_t{x} + data[pos], std::numeric_limits<int>::max()));
      const int dy = data[pos + 1];
      pos += 2;
      if (dy > 0 && !nextRows(dy)) break;
    } else {  // literal run of value pixels, padded to an even byte count
      const size_t bytes = rle4 ? (value + 1) / 2 : value;
      const size_t avail = std::min(bytes, n - pos);
      for (unsigned i = 0; i < value; ++i) {
        const size_t byte = rle4 ? i / 2 : i;
        if (byte >= avail) break;
        put(rle4 ? ((i & 1) ? data[pos + byte] & 0x0F : data[pos + byte] >> 4) : data[pos + byte]);
      }
      pos += bytes + (bytes & 1);
    }
  }
}

}  // namespace

TBMPChannel::TBMPChannel(uint32_t mask) : Mask(mask) {
  if (mask == 0) return;
  Shift = __builtin_ctz(mask);
  for (uint32_t m = mask >> Shift; m & 1; m >>= 1) ++Length;
}

TBMPHeader ParseBMPHeader(std::span<const uint8_t> bytes) {
  uint8_t b[kBMPOS2V2HeaderSize] = {};
  std::memcpy(b, bytes.data(), std::min(bytes.size(), sizeof b));
  auto u16 = [&](int at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); };
  auto u32 = [&](int at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
  };
  TBMPHeader h;
  h.Size = u32(0);
  if (h.IsCore()) {
    h.Width = u16(4);
    h.Height = u16(6);
    h.Planes = u16(8);
    h.BitCount = u16(10);
    return h;
  }
  h.Width = static_cast<int32_t>(u32(4));
  h.Height = static_cast<int32_t>(u32(8));
  h.Planes = u16(12);
  h.BitCount = u16(14);
  h.Compression = u32(16);
  h.SizeImage = u32(20);
  h.XPelsPerMeter = static_cast<int32_t>(u32(24));
  h.YPelsPerMeter = static_cast<int32_t>(u32(28));
  h.ClrUsed = u32(32);
  h.ClrImportant = u32(36);
  // The Windows headers of 52 bytes and more hold the masks at 40; the 64-byte OS/2
  // header has other fields there.
  h.HasMasks = h.Size >= kBMPMaskedHeaderSize && h.Size != kBMPOS2V2HeaderSize;
  if (h.HasMasks) {
    h.RedMask = u32(40);
    h.GreenMask = u32(44);
    h.BlueMask = u32(48);
  }
  return h;
}

std::string ValidateBMPHeader(const TBMPHeader& h) {
  if (!h.IsCore() && h.Size < 16) return "BMP: header size " + std::to_string(h.Size);
  if (h.Width <= 0 || h.Height == 0 || h.Height == std::numeric_limits<int32_t>::min())
    return "BMP: picture size " + std::to_string(h.Width) + " x " + std::to_string(h.Height);
  const uint32_t c = h.IsCore() ? biRGB : h.Compression;
  bool allowed = false;
  switch (h.BitCount) {
    case 1:
    case 24: allowed = c == biRGB; break;
    case 4: allowed = c == biRGB || c == biRLE4; break;
    case 8: allowed = c == biRGB || c == biRLE8; break;
    case 16:
    case 32: allowed = c == biRGB || c == biBitFields; break;
    default: break;
  }
  if (!allowed) return "BMP: " + std::to_string(h.BitCount) + " bits with compression " + std::to_string(c);
  if (BMPRowLength(h.Width, h.BitCount) > std::numeric_limits<int32_t>::max())
    return "BMP: rows of " + std::to_string(h.Width) + " pixels";
  return "";
}

void DecodeBMPStream(TPxStream& stream, TPxBitmap& bitmap, int64_t blockSize, bool ignoreAlpha,
                     std::unique_ptr<TPxMask>& alphaMask, bool noFileHeader, bool preview, TProgressRec& progress,
                     TIOParamsVals& params) {
  TBMPReader r(stream, bitmap, params, progress);
  TByteReader in(stream);
  const int64_t start = stream.Position();

  // ---- parse ----
  uint16_t type = kBMPSignature;
  uint32_t offBits = 0;
  uint32_t fileSize = static_cast<uint32_t>(std::min<int64_t>(stream.Size(), std::numeric_limits<uint32_t>::max()));
  if (!params.IsResource && !noFileHeader) {
    type = in.U16LE();
    fileSize = in.U32LE();
    in.Skip(4);
    offBits = in.U32LE();
  }
  if (fileSize != 0 && blockSize < 1) blockSize = fileSize;
  if (!in.Ok() || type != kBMPSignature) {
    r.Fail("BMP: no \"BM\" signature");
    return;
  }

  const int64_t headerStart = stream.Position();
  const uint32_t headerSize = in.U32LE();
  stream.SetPosition(headerStart);
  params.FreeColorMap();
  uint8_t headerBytes[kBMPOS2V2HeaderSize] = {};
  const int64_t headerRead =
      headerSize == kBMPCoreHeaderSize ? kBMPCoreHeaderSize : std::min<int64_t>(headerSize, kBMPOS2V2HeaderSize);
  in.Read(headerBytes, headerRead);
  if (headerSize > kBMPOS2V2HeaderSize) in.Skip(int64_t{headerSize} - kBMPOS2V2HeaderSize);
  if (!in.Ok()) {
    r.Fail("BMP: header cut short");
    return;
  }
  TBMPHeader& h = r.Header;
  h = ParseBMPHeader({headerBytes, static_cast<size_t>(headerRead)});

  r.TopDown = h.Height < 0;
  r.Width = h.Width;
  r.Height = h.Height == std::numeric_limits<int32_t>::min() ? 0 : std::abs(h.Height);
  int colors = 0;
  int entrySize = 4;
  if (h.IsCore()) {
    params.BMP_Version = ioBMP_BMOS2V1;
    params.SetDpiX(DefaultDpiX());
    params.SetDpiY(DefaultDpiY());
    if (h.BitCount <= 8) colors = 1 << h.BitCount;
    entrySize = 3;
  } else {
    params.BMP_Version = h.Size == kBMPOS2V2HeaderSize  ? ioBMP_BMOS2V2
                         : h.Size == kBMPInfoHeaderSize ? ioBMP_BM3
                                                        : ioBMP_BM;
    const int dpiX = DpiFromPelsPerMeter(h.XPelsPerMeter), dpiY = DpiFromPelsPerMeter(h.YPelsPerMeter);
    params.SetDpiX(dpiX != 0 ? dpiX : DefaultDpiX());
    params.SetDpiY(dpiY != 0 ? dpiY : DefaultDpiY());
    colors = h.ClrUsed > 256 ? 0 : static_cast<int>(h.ClrUsed);
    if (colors == 0 && h.BitCount <= 8) colors = 1 << h.BitCount;
  }
  params.Width = params.OriginalWidth = r.Width;
  params.Height = params.OriginalHeight = r.Height;

  // Masks follow a header too short to hold them, before the palette.
  if (!h.IsCore() && h.Compression == biBitFields && !h.HasMasks) {
    h.RedMask = in.U32LE();
    h.GreenMask = in.U32LE();
    h.BlueMask = in.U32LE();
  }
  if (!in.Ok() && !preview) {
    r.Fail("BMP: bit-field masks cut short");
    return;
  }
  if (colors > 0) {
    // A palette cut short keeps what is there; the missing entries are black.
    std::vector<uint8_t> entries(static_cast<size_t>(colors) * entrySize);
    const int64_t avail = std::min<int64_t>(static_cast<int64_t>(entries.size()), in.Remaining());
    in.Read(entries.data(), avail);
    params.ColorMap.resize(static_cast<size_t>(colors));
    for (int i = 0; i < colors; ++i) {
      const uint8_t* e = entries.data() + static_cast<size_t>(i) * entrySize;
      params.ColorMap[i] = TRGB{e[0], e[1], e[2]};
    }
  }

  params.SetImageCount(1);
  if (h.Compression == biRGB || h.Compression == biBitFields) params.BMP_Compression = ioBMP_UNCOMPRESSED;
  if (h.Compression == biRLE8 || h.Compression == biRLE4) params.BMP_Compression = ioBMP_RLE;
  switch (h.BitCount) {
    case 1: params.BitsPerSample = 1, params.SamplesPerPixel = 1; break;
    case 4: params.BitsPerSample = 4, params.SamplesPerPixel = 1; break;
    case 8: params.BitsPerSample = 8, params.SamplesPerPixel = 1; break;
    case 16: params.BitsPerSample = 5, params.SamplesPerPixel = 3; break;
    case 24: params.BitsPerSample = 8, params.SamplesPerPixel = 3; break;
    case 32: params.BitsPerSample = 8, params.SamplesPerPixel = 4; break;
    default: break;
  }
  if (preview) return;

  // ---- validate ----
  if (const std::string why = ValidateBMPHeader(h); !why.empty()) {
    r.Fail(why);
    return;
  }
  if (offBits != 0 && !in.Seek(start + offBits)) {
    r.Fail("BMP: pixel data offset " + std::to_string(offBits) + " outside the file");
    return;
  }
  int64_t dataSize = h.IsCore() ? 0 : h.SizeImage;
  if (blockSize >= 1) dataSize = blockSize - (stream.Position() - start);
  const int64_t remaining = stream.Remaining();
  dataSize = std::clamp<int64_t>(dataSize, 0, remaining);
  const bool rle = !h.IsCore() && (h.Compression == biRLE8 || h.Compression == biRLE4);
  if ((rle ? dataSize : remaining) == 0) {
    r.Fail("BMP: no pixel data");
    return;
  }

  // ---- size check ----
  const int64_t pixels = int64_t{r.Width} * r.Height;
  const bool plausible =
      pixels <= kFreePixels || (rle ? pixels / kRLEPixelsPerByte <= dataSize
                                    : BMPRowLength(r.Width, h.BitCount) * r.Height / kRawShortfall <= remaining);
  if (!plausible) {
    r.Fail("BMP: header claims " + std::to_string(r.Width) + " x " + std::to_string(r.Height) + " pixels but holds " +
           std::to_string(rle ? dataSize : remaining) + " bytes");
    return;
  }

  // ---- allocate ----
  r.Native = params.IsNativePixelFormat && (h.BitCount == 4 || h.BitCount == 8);
  const TPxPixelFormat format = h.BitCount == 1 ? px1g : r.Native ? px8p : px24RGB;
  if (!bitmap.Allocate(r.Width, r.Height, format)) {
    r.Fail("BMP: no storage for " + std::to_string(r.Width) + " x " + std::to_string(r.Height) + " pixels");
    return;
  }
  if (r.Native) r.SetUpPalette(h.BitCount == 4 ? 16 : 256);
  r.Per1 = 100.0 / r.Height;
  const bool fields = h.Compression == biBitFields;
  if (h.BitCount == 16) {
    r.Red = TBMPChannel(fields ? h.RedMask : kDefaultRed16);
    r.Green = TBMPChannel(fields ? h.GreenMask : kDefaultGreen16);
    r.Blue = TBMPChannel(fields ? h.BlueMask : kDefaultBlue16);
  } else if (h.BitCount == 32 && fields) {
    r.DefaultMasks32 = h.RedMask == kDefaultRed32 && h.GreenMask == kDefaultGreen32 && h.BlueMask == kDefaultBlue32;
    r.Red = TBMPChannel(h.RedMask);
    r.Green = TBMPChannel(h.GreenMask);
    r.Blue = TBMPChannel(h.BlueMask);
  }

  // ---- decode ----
  if (rle)
    r.DecodeRLE(dataSize);
  else
    r.DecodeRaw(alphaMask, ignoreAlpha);
}

}  // namespace px
