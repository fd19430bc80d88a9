// TGA reader. Variants: colour-mapped, true-colour and grey pictures, plain or run-length
// coded (a packet may run on into the next row); 8-bit indexes, 15/16-bit colour, 16-bit
// grey with alpha, 24 and 32 bits, and plain 1-bit (px1g) and 4-bit (indexed) rows;
// colour maps of 15, 16, 24 and 32-bit entries; all four origins; the version 2.0
// extension area (author, job name, date, key colour, aspect ratio, gamma).
#include <algorithm>
#include <cstring>
#include <ctime>
#include <vector>

#include "imaging/io/codecs/byte_io.h"
#include "imaging/io/codecs/read_ahead.h"
#include "imaging/io/codecs/tga_format.h"
#include "platform/numeric.h"

namespace px {

namespace {

std::time_t Today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  local.tm_hour = local.tm_min = local.tm_sec = 0;
  local.tm_isdst = -1;
  return std::mktime(&local);
}

int DaysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// A zero-terminated text field of at most size bytes.
std::string FieldText(const uint8_t* bytes, int size) {
  const auto* end = static_cast<const uint8_t*>(std::memchr(bytes, 0, static_cast<size_t>(size)));
  return std::string(reinterpret_cast<const char*>(bytes), end ? static_cast<size_t>(end - bytes) : size);
}

uint16_t Word(const uint8_t* b) { return static_cast<uint16_t>(b[0] | (b[1] << 8)); }

// 15- and 16-bit colours: red in bits 10 to 14, green 5 to 9, blue 0 to 4, each shifted
// up by 3 (0x7C00 is red 248); bit 15 is ignored.
TRGB Color555(uint16_t w) {
  return TRGB{static_cast<uint8_t>((w & 0x1F) << 3), static_cast<uint8_t>(((w >> 5) & 0x1F) << 3),
              static_cast<uint8_t>(((w >> 10) & 0x1F) << 3)};
}

// State of one read.
class TTGAReader {
 public:
  TTGAReader(TPxStream& stream, TPxBitmap& bitmap, TIOParamsVals& params, TProgressRec& progress)
      : fStream(stream), fBitmap(bitmap), fParams(params), fProgress(progress), fIn(stream) {}

  void Read(bool ignoreAlpha, std::unique_ptr<TPxMask>& alphaMask, bool preview);

 private:
  void Fail(const std::string& why) { fProgress.Fail(why); }
  void ReadExtensionArea(int64_t start);
  bool ReadColorMap();
  void DecodeRows(TPxMask* mask);
  // Decodes count pixels of the file's depth (8 bits or more) into colours and, when
  // alpha is not null and the depth carries alpha, alpha values.
  void Expand(const uint8_t* in, int count, TRGB* out, uint8_t* alpha) const;
  // One row of width pixels; false when the data end first (the rest is then black).
  bool DecodeRow(uint8_t* row, uint8_t* alpha);
  void Mirror(uint8_t* row, uint8_t* alpha);

  TPxStream& fStream;
  TPxBitmap& fBitmap;
  TIOParamsVals& fParams;
  TProgressRec& fProgress;
  TByteReader fIn;

  TTGAHeader fHeader;
  int fWidth = 0, fHeight = 0;
  int fBytesPerPixel = 0;   // for depths of 8 bits and more
  bool fGreyAlpha = false;  // 16-bit grey pixels: grey level and alpha bytes
  std::array<TRGB, 256> fPalette{};
  std::array<uint8_t, 256> fPaletteAlpha{};
  bool fPaletteHasAlpha = false;

  std::unique_ptr<TReadAhead> fData;
  std::vector<uint8_t> fRaw;  // undecoded pixels of one row or packet
  // The packet still open at the end of the previous row.
  int fPacketLeft = 0;
  bool fPacketIsRun = false;
  TRGB fRunColor{};
  uint8_t fRunAlpha = 255;
};

void TTGAReader::Read(bool ignoreAlpha, std::unique_ptr<TPxMask>& alphaMask, bool preview) {
  const int64_t start = fStream.Position();

  // The footer of a version 2.0 file, and its extension area.
  fParams.TGA_Author.clear();
  fParams.TGA_ImageName.clear();
  fParams.TGA_Date = Today();
  fParams.TGA_Background = TRGB{};
  fParams.TGA_AspectRatio = 1.0;
  fParams.TGA_Gamma = 2.2;
  ReadExtensionArea(start);

  std::array<uint8_t, kTGAHeaderSize> raw;
  if (!fIn.Seek(start) || !fIn.Read(raw)) return Fail("TGA: file shorter than its header");
  fHeader = ParseTGAHeader(raw);
  fParams.TGA_XPos = fHeader.xOrigin;
  fParams.TGA_YPos = fHeader.yOrigin;
  if (const std::string bad = ValidateTGAHeader(fHeader); !bad.empty()) return Fail(bad);
  fWidth = fHeader.width;
  fHeight = fHeader.height;
  const int depth = fHeader.depth;
  fBytesPerPixel = depth / 8;
  fGreyAlpha = depth == 16 && fHeader.Grey();

  // The image ID. The zero byte that writers put after a text is not part of it.
  std::string id(fHeader.idLength, '\0');
  if (!fIn.Read(id.data(), fHeader.idLength)) return Fail("TGA: file ends in the image ID");
  if (!id.empty() && id.back() == '\0') id.pop_back();
  fParams.TGA_Descriptor = std::move(id);

  // The palette starts as a colour cube: 3 bits of red and green, 2 of blue.
  for (int i = 0; i < 256; ++i)
    fPalette[i] = TRGB{static_cast<uint8_t>(64 * (i & 3) + 60), static_cast<uint8_t>(32 * ((i >> 2) & 7) + 28),
                       static_cast<uint8_t>(32 * (i >> 5) + 28)};
  fPaletteAlpha.fill(255);
  if (fHeader.colorMapType == 1) {
    if (!ReadColorMap()) return Fail("TGA: file ends in the colour map");
    fParams.ColorMap.assign(fPalette.begin(), fPalette.begin() + fHeader.colorMapLength);
    fParams.TGA_GrayLevel = false;
  } else if (depth == 8) {
    for (int i = 0; i < 256; ++i) fPalette[i] = TRGB{uint8_t(i), uint8_t(i), uint8_t(i)};
    fParams.TGA_GrayLevel = true;
  } else if (depth == 1) {
    fPalette[0] = TRGB{0, 0, 0};
    fPalette[1] = TRGB{255, 255, 255};
  }

  fParams.TGA_Compressed = fHeader.RunLength();
  fParams.Width = fParams.OriginalWidth = fWidth;
  fParams.Height = fParams.OriginalHeight = fHeight;
  fParams.SetDpiX(DefaultDpiX());
  fParams.SetDpiY(DefaultDpiY());
  fParams.SetImageCount(1);
  switch (depth) {
    case 1: fParams.BitsPerSample = 1, fParams.SamplesPerPixel = 1; break;
    case 8: fParams.BitsPerSample = 8, fParams.SamplesPerPixel = 1; break;
    case 16:
      if (fGreyAlpha)
        fParams.BitsPerSample = 8, fParams.SamplesPerPixel = 2;
      else
        fParams.BitsPerSample = 5, fParams.SamplesPerPixel = 3;
      break;
    case 24: fParams.BitsPerSample = 8, fParams.SamplesPerPixel = 3; break;
    case 32: fParams.BitsPerSample = 8, fParams.SamplesPerPixel = 4; break;
    default: break;
  }
  if (preview) return;

  // Data that could not fill the picture even fully run-length coded cannot be it.
  const int64_t rowBytes = (int64_t{fWidth} * depth + 7) / 8;
  if (rowBytes * fHeight > fIn.Remaining() * kTGAMaxExpansion + kTGAMaxExpansion)
    return Fail("TGA: header claims " + std::to_string(fWidth) + " x " + std::to_string(fHeight) +
                " pixels but the file holds " + std::to_string(fIn.Remaining()) + " bytes of data");
  if (!fBitmap.Allocate(fWidth, fHeight, depth == 1 ? px1g : px24RGB))
    return Fail("TGA: no storage for " + std::to_string(fWidth) + " x " + std::to_string(fHeight) + " pixels");

  TPxMask* mask = nullptr;
  if (!ignoreAlpha && (depth == 32 || fHeader.colorMapEntrySize == 32 || fGreyAlpha)) {
    if (!alphaMask) alphaMask = std::make_unique<TPxMask>();
    if (!alphaMask->AllocateBits(fWidth, fHeight, 8)) return Fail("TGA: no storage for the alpha mask");
    alphaMask->Fill(255);
    alphaMask->SetFull(false);
    mask = alphaMask.get();
  }

  DecodeRows(mask);

  if (mask) {
    mask->SyncRect();
    if (mask->IsEmpty()) alphaMask.reset();
  }
}

// Reads the footer and, in a version 2.0 file, the extension area. An area that lies
// outside the file is left alone: it does not affect the picture.
void TTGAReader::ReadExtensionArea(int64_t start) {
  TByteReader in(fStream);  // a fault here must not poison the reading of the picture
  const int64_t size = fStream.Size();
  if (size - start < kTGAFooterSize) return;
  std::array<uint8_t, kTGAFooterSize> footer;
  if (!in.Seek(size - kTGAFooterSize) || !in.Read(footer)) return;
  if (FieldText(&footer[8], 18) != kTGASignature) return;
  const uint32_t offset =
      uint32_t(footer[0]) | uint32_t(footer[1]) << 8 | uint32_t(footer[2]) << 16 | uint32_t(footer[3]) << 24;
  if (offset == 0 || start + int64_t{offset} + kTGAExtensionSize > size) return;
  std::array<uint8_t, kTGAExtensionSize> ext;
  if (!in.Seek(start + offset) || !in.Read(ext)) return;

  fParams.TGA_Author = FieldText(&ext[kTGAExtAuthor], kTGAExtTextSize);
  const int month = Word(&ext[kTGAExtMonth]), day = Word(&ext[kTGAExtMonth + 2]), year = Word(&ext[kTGAExtMonth + 4]);
  const int hour = Word(&ext[kTGAExtMonth + 6]), minute = Word(&ext[kTGAExtMonth + 8]);
  const int second = Word(&ext[kTGAExtMonth + 10]);
  if (month != 0 && day != 0 && year != 0 && year < 2500 && month <= 12 && day <= 31 && hour < 24 && minute < 60 &&
      second < 60 && day <= DaysInMonth(year, month)) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    fParams.TGA_Date = std::mktime(&t);
  }
  fParams.TGA_ImageName = FieldText(&ext[kTGAExtJobName], kTGAExtTextSize);
  fParams.TGA_Background = TRGB{ext[kTGAExtKeyColor + 3], ext[kTGAExtKeyColor + 2], ext[kTGAExtKeyColor + 1]};
  const int aspectNum = Word(&ext[kTGAExtAspect]), aspectDen = Word(&ext[kTGAExtAspect + 2]);
  if (aspectNum != 0 && aspectDen != 0) fParams.TGA_AspectRatio = double(aspectNum) / aspectDen;
  const int gammaNum = Word(&ext[kTGAExtGamma]), gammaDen = Word(&ext[kTGAExtGamma + 2]);
  if (gammaNum != 0 && gammaDen != 0) fParams.TGA_Gamma = double(gammaNum) / gammaDen;
}

// Reads the colour map into the palette from its first index on (the header check made
// sure it ends by entry 255 and has a known entry size).
bool TTGAReader::ReadColorMap() {
  const int bits = fHeader.colorMapEntrySize, count = fHeader.colorMapLength, first = fHeader.colorMapFirst;
  if (count == 0) return true;
  const int size = (bits + 7) / 8;
  std::vector<uint8_t> entries(static_cast<size_t>(count) * size);
  if (!fIn.Read(entries)) return false;
  for (int i = 0; i < count; ++i) {
    const uint8_t* e = &entries[static_cast<size_t>(i) * size];
    TRGB& c = fPalette[first + i];
    if (size == 2) {
      c = Color555(Word(e));
    } else {
      c = TRGB{e[0], e[1], e[2]};
      if (size == 4) fPaletteAlpha[first + i] = e[3];
    }
  }
  if (size == 4) fPaletteHasAlpha = true;
  return true;
}

void TTGAReader::Expand(const uint8_t* in, int count, TRGB* out, uint8_t* alpha) const {
  switch (fHeader.depth) {
    case 8:
      for (int i = 0; i < count; ++i) out[i] = fPalette[in[i]];
      if (alpha && fPaletteHasAlpha)
        for (int i = 0; i < count; ++i) alpha[i] = fPaletteAlpha[in[i]];
      break;
    case 16:
      if (fGreyAlpha) {
        for (int i = 0; i < count; ++i) out[i] = TRGB{in[2 * i], in[2 * i], in[2 * i]};
        if (alpha)
          for (int i = 0; i < count; ++i) alpha[i] = in[2 * i + 1];
      } else {
        for (int i = 0; i < count; ++i) out[i] = Color555(Word(in + 2 * i));
      }
      break;
    case 24: std::memcpy(out, in, static_cast<size_t>(count) * 3); break;
    case 32:
      for (int i = 0; i < count; ++i) out[i] = TRGB{in[4 * i], in[4 * i + 1], in[4 * i + 2]};
      if (alpha)
        for (int i = 0; i < count; ++i) alpha[i] = in[4 * i + 3];
      break;
    default: break;
  }
}

bool TTGAReader::DecodeRow(uint8_t* row, uint8_t* alpha) {
  const int depth = fHeader.depth;
  TReadAhead& in = *fData;
  if (depth == 1) {
    const size_t n = (static_cast<size_t>(fWidth) + 7) / 8;
    const size_t got = in.Read(row, n);
    std::memset(row + got, 0, n - got);
    return got == n;
  }
  TRGB* out = reinterpret_cast<TRGB*>(row);
  if (depth == 4) {
    const size_t n = (static_cast<size_t>(fWidth) + 1) / 2;
    const size_t got = in.Read(fRaw.data(), n);
    const int done = static_cast<int>(std::min<size_t>(fWidth, 2 * got));
    for (int x = 0; x < done; ++x) out[x] = fPalette[(fRaw[x >> 1] >> (x & 1 ? 0 : 4)) & 0x0F];
    std::memset(row + 3 * done, 0, 3 * static_cast<size_t>(fWidth - done));
    return got == n;
  }

  const int bpp = fBytesPerPixel;
  int x = 0;
  // 24-bit pixels are stored as the picture keeps them: they go straight into the row.
  uint8_t* const raw = bpp == 3 ? nullptr : fRaw.data();
  if (!fHeader.RunLength()) {
    const size_t got = in.Read(raw ? raw : row, static_cast<size_t>(fWidth) * bpp);
    x = static_cast<int>(got / bpp);
    if (raw) Expand(raw, x, out, alpha);
  } else {
    while (x < fWidth) {
      if (fPacketLeft == 0) {
        uint8_t h;
        if (!in.Byte(h)) break;
        fPacketLeft = (h & 0x7F) + 1;
        fPacketIsRun = h & 0x80;
        if (fPacketIsRun) {
          uint8_t value[4];
          if (in.Read(value, bpp) != static_cast<size_t>(bpp)) {
            fPacketLeft = 0;
            break;
          }
          fRunAlpha = 255;
          Expand(value, 1, &fRunColor, alpha ? &fRunAlpha : nullptr);
        }
      }
      const int k = std::min(fPacketLeft, fWidth - x);
      if (fPacketIsRun) {
        std::fill(out + x, out + x + k, fRunColor);
        if (alpha) std::memset(alpha + x, fRunAlpha, static_cast<size_t>(k));
      } else {
        const int got = static_cast<int>(in.Read(raw ? raw : row + 3 * x, static_cast<size_t>(k) * bpp) / bpp);
        if (raw) Expand(raw, got, out + x, alpha ? alpha + x : nullptr);
        if (got < k) {
          x += got;
          fPacketLeft = 0;
          break;
        }
      }
      x += k;
      fPacketLeft -= k;
    }
  }
  std::memset(row + 3 * static_cast<size_t>(x), 0, 3 * static_cast<size_t>(fWidth - x));
  return x == fWidth;
}

// Reverses the order of a row's pixels (rows stored right to left).
void TTGAReader::Mirror(uint8_t* row, uint8_t* alpha) {
  if (fHeader.depth == 1) {
    std::vector<uint8_t> bits(static_cast<size_t>(fBitmap.RowLen()), 0);
    for (int x = 0; x < fWidth; ++x) {
      const int from = fWidth - 1 - x;
      if (row[from >> 3] & (0x80 >> (from & 7))) bits[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    }
    std::memcpy(row, bits.data(), bits.size());
    return;
  }
  TRGB* pixels = reinterpret_cast<TRGB*>(row);
  std::reverse(pixels, pixels + fWidth);
  if (alpha) std::reverse(alpha, alpha + fWidth);
}

void TTGAReader::DecodeRows(TPxMask* mask) {
  fData = std::make_unique<TReadAhead>(fStream, fStream.Size());
  fRaw.resize(static_cast<size_t>(fWidth) * std::max(fBytesPerPixel, 1));
  std::vector<uint8_t> alphaRow(mask ? static_cast<size_t>(fWidth) : 0);
  uint8_t* alpha = mask ? alphaRow.data() : nullptr;
  const bool topDown = fHeader.descriptor & kTGATopDown;
  const bool mirror = fHeader.descriptor & kTGARightToLeft;
  const TPxRowWriter rows = fBitmap.WriteRows();  // DecodeRow writes every byte of a row

  fProgress.per1 = 100.0 / fHeight;
  fProgress.val = 0;
  int done = 0;
  while (done < fHeight) {
    const int y = topDown ? done : fHeight - 1 - done;
    uint8_t* row = rows.Row(y);
    if (alpha) std::fill(alphaRow.begin(), alphaRow.end(), 255);
    const bool complete = DecodeRow(row, alpha);
    if (mirror) Mirror(row, alpha);
    if (alpha) std::memcpy(mask->Scanline(y), alpha, alphaRow.size());
    ++done;
    ++fProgress.val;
    if (fProgress.fOnProgress) fProgress.Report(static_cast<int>(Trunc(fProgress.val * fProgress.per1)));
    if (!complete) {
      Fail("TGA: data end before row " + std::to_string(done));
      break;
    }
    if (fProgress.Aborted()) break;
  }
  // Rows the data never reached are black (and opaque).
  for (; done < fHeight; ++done)
    std::memset(rows.Row(topDown ? done : fHeight - 1 - done), 0, static_cast<size_t>(fBitmap.RowLen()));
}

}  // namespace

void DecodeTGAStream(TPxStream& stream, TPxBitmap& bitmap, TIOParamsVals& params, bool ignoreAlpha,
                     std::unique_ptr<TPxMask>& alphaMask, bool preview, TProgressRec& progress) {
  TTGAReader reader(stream, bitmap, params, progress);
  reader.Read(ignoreAlpha, alphaMask, preview);
}

}  // namespace px
