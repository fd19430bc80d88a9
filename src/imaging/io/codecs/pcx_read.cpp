// PCX reader. Variants: 1 bit in 1 plane (px1g, bit 1 white), 4 bits in 1 plane (header
// palette), 8 bits in 1 plane (the 256-colour palette at the end of the file), 3 planes
// of 8 bits (red, green, blue), 3 or 4 planes of 1 bit (bit k of a palette index in plane
// k, header palette); run-length coded or plain. Other combinations give a black picture
// of the stated size.
#include <algorithm>
#include <cstring>
#include <vector>

#include "imaging/io/codecs/byte_io.h"
#include "imaging/io/codecs/pcx_format.h"
#include "imaging/io/codecs/read_ahead.h"
#include "platform/numeric.h"

namespace px {

namespace {

TRGB RGBEntry(const uint8_t* rgb) { return TRGB{rgb[2], rgb[1], rgb[0]}; }

// Plane lines out of the data. A run may reach past the end of a line: the rest of its
// count goes on at the start of the next plane line, of the same row or the next.
class TPCXLineDecoder {
 public:
  TPCXLineDecoder(TReadAhead& in, bool rle) : fIn(in), fRLE(rle) {}

  // Fills n bytes; false when the data end first (the rest of the line is then zero).
  bool Decode(uint8_t* line, int n) {
    if (!fRLE) {
      const size_t got = fIn.Read(line, static_cast<size_t>(n));
      std::memset(line + got, 0, static_cast<size_t>(n) - got);
      return got == static_cast<size_t>(n);
    }
    int i = 0;
    while (i < n) {
      if (fRunLeft > 0) {
        const int k = std::min(fRunLeft, n - i);
        std::memset(line + i, fRunValue, static_cast<size_t>(k));
        i += k;
        fRunLeft -= k;
        continue;
      }
      // The codes that lie wholly in the read-ahead block, while the line has room.
      const std::span<const uint8_t> block = fIn.Peek();
      if (block.empty()) break;
      const uint8_t* p = block.data();
      const uint8_t* const end = p + block.size();
      // While a run cannot reach the end of the line nor a code the end of the block, a
      // code is decoded without branching on its kind: most codes of a photograph's lines
      // are single bytes, in no order a branch could predict.
      while (p + 1 < end && i + kPCXMaxRun + 8 <= n) {
        const uint8_t b = p[0];
        const bool run = b >= kPCXRunFlag;
        const int count = run ? b & 0x3F : 1;
        const uint8_t value = run ? p[1] : b;
        p += 1 + run;
        if (count <= 8) {
          const uint64_t eight = value * 0x0101010101010101ull;
          std::memcpy(line + i, &eight, 8);
        } else {
          std::memset(line + i, value, static_cast<size_t>(count));
        }
        i += count;
      }
      while (i < n && p < end) {
        const uint8_t b = *p;
        if (b < kPCXRunFlag) {
          line[i++] = b;
          ++p;
          continue;
        }
        if (p + 1 == end) break;  // its value starts the next block
        const int count = b & 0x3F, k = std::min(count, n - i);
        const uint8_t value = p[1];
        p += 2;
        if (k <= 8) {
          for (int j = 0; j < k; ++j) line[i + j] = value;
        } else {
          std::memset(line + i, value, static_cast<size_t>(k));
        }
        i += k;
        if (count > k) fRunLeft = count - k, fRunValue = value;
      }
      fIn.Advance(static_cast<size_t>(p - block.data()));
      if (i < n && p + 1 == end) {  // a run byte split from its value
        uint8_t b = 0;
        fIn.Byte(b);
        if (!fIn.Byte(fRunValue)) break;
        fRunLeft = b & 0x3F;
      }
    }
    std::memset(line + i, 0, static_cast<size_t>(n - i));
    return i == n;
  }

 private:
  TReadAhead& fIn;
  bool fRLE;
  int fRunLeft = 0;
  uint8_t fRunValue = 0;
};

// State of one read.
struct TPCXReader {
  TPCXReader(TPxStream& s, TPxBitmap& b, TIOParamsVals& p, TProgressRec& pr)
      : stream(s), bitmap(b), params(p), progress(pr) {}

  TPxStream& stream;
  TPxBitmap& bitmap;
  TIOParamsVals& params;
  TProgressRec& progress;

  TPCXHeader header;
  int width = 0, height = 0;
  std::array<TRGB, 16> headerPalette{};
  std::array<TRGB, 256> palette256{};
  bool has256 = false;

  void Fail(const std::string& why) { progress.Fail(why); }

  void Read(bool preview, int64_t streamSize);
  void DecodeRows(int64_t dataEnd);
  void FillRow(uint8_t* dst, const uint8_t* lines) const;
};

void TPCXReader::Read(bool preview, int64_t streamSize) {
  const int64_t start = stream.Position();
  TByteReader in(stream);
  std::array<uint8_t, kPCXHeaderSize> raw;
  if (!in.Read(raw)) return Fail("PCX: file shorter than its header");
  header = ParsePCXHeader(raw);
  if (const std::string bad = ValidatePCXHeader(header); !bad.empty()) return Fail(bad);
  width = header.Width();
  height = header.Height();
  const int bits = header.bitsPerPixel, planes = header.planes;

  params.SetImageCount(1);
  if (header.hDpi == 0 || header.vDpi == 0) {
    params.SetDpiX(DefaultDpiX());
    params.SetDpiY(DefaultDpiY());
  } else {
    params.SetDpiX(header.hDpi);
    params.SetDpiY(header.vDpi);
  }

  for (int i = 0; i < 16; ++i) headerPalette[i] = RGBEntry(&header.palette[3 * i]);
  // The data and the final palette end at the end of the stream, also when the picture
  // does not start at its beginning.
  const int64_t dataStart = start + kPCXHeaderSize;
  if (planes == 1 && bits > 4) {
    const int64_t at = streamSize - kPCXPaletteSize;
    if (at < start) return Fail("PCX: file too short for its 256-colour palette");
    std::array<uint8_t, kPCXPaletteSize> entries;
    if (!in.Seek(at) || !in.Read(entries)) return Fail("PCX: file too short for its 256-colour palette");
    for (int i = 0; i < 256; ++i) palette256[i] = RGBEntry(&entries[3 * i]);
    has256 = true;
    in.Seek(dataStart);
  }

  params.BitsPerSample = bits;
  params.SamplesPerPixel = planes;
  params.Width = params.OriginalWidth = width;
  params.Height = params.OriginalHeight = height;
  params.PCX_Version = header.version;

  params.FreeColorMap();
  if (bits == 8 && has256) {
    params.ColorMap.assign(palette256.begin(), palette256.end());
  } else if (bits == 1 && planes == 4) {
    params.ColorMap.assign(headerPalette.begin(), headerPalette.end());
    params.BitsPerSample = 4;
    params.SamplesPerPixel = 1;
  } else if (bits < 8) {
    // The header holds 16 entries; deeper pictures get no more than those.
    const int count = std::min(1 << bits, 16);
    params.ColorMap.assign(headerPalette.begin(), headerPalette.begin() + count);
  }
  if (preview) return;

  // A picture needs at least one bit per pixel, or its stated lines if longer; data that
  // could not hold that even fully run-length coded cannot be this picture.
  const int64_t available = std::max<int64_t>(0, streamSize - dataStart);
  const int64_t lineBytes = std::max<int64_t>(int64_t{header.bytesPerLine} * planes, (int64_t{width} + 7) / 8);
  if (lineBytes * height > available * kPCXMaxExpansion + kPCXMaxRun)
    return Fail("PCX: header claims " + std::to_string(width) + " x " + std::to_string(height) +
                " pixels but the file holds " + std::to_string(available) + " bytes of data");

  if (!bitmap.Allocate(width, height, bits == 1 && planes == 1 ? px1g : px24RGB))
    return Fail("PCX: no storage for " + std::to_string(width) + " x " + std::to_string(height) + " pixels");
  progress.per1 = 100.0 / height;
  DecodeRows(streamSize);
}

void TPCXReader::DecodeRows(int64_t dataEnd) {
  const int bpl = header.bytesPerLine, planes = header.planes;
  TReadAhead data(stream, dataEnd);
  TPCXLineDecoder decoder(data, header.encoding == 1);
  // At least one byte, so that a picture without plane data still has a buffer to point at.
  std::vector<uint8_t> lines(std::max<size_t>(1, static_cast<size_t>(bpl) * planes));
  const TPxRowWriter rows = bitmap.WriteRows();  // FillRow writes every byte of a row

  int row = 0;
  int reported = -1;
  bool complete = true;
  for (; row < height; ++row) {
    if (progress.fOnProgress) {
      const int per = static_cast<int>(Trunc(row * progress.per1));
      if (per != reported) progress.Report(reported = per);
    }
    if (progress.Aborted()) break;
    for (int p = 0; p < planes && complete; ++p) complete = decoder.Decode(lines.data() + p * bpl, bpl);
    if (!complete) std::fill(lines.begin(), lines.end(), 0);  // keep no half-decoded planes
    FillRow(rows.Row(row), lines.data());
    if (!complete) {
      ++row;
      Fail("PCX: data end before row " + std::to_string(row));
      break;
    }
  }
  // Rows the data never reached are black.
  for (; row < height; ++row) std::memset(rows.Row(row), 0, static_cast<size_t>(bitmap.RowLen()));
}

// Builds one picture row from the row's plane lines. Pixels beyond what the lines hold
// are black.
void TPCXReader::FillRow(uint8_t* dst, const uint8_t* lines) const {
  const int bits = header.bitsPerPixel, planes = header.planes, bpl = header.bytesPerLine;
  if (bits == 1 && planes == 1) {
    const int bytes = std::min((width + 7) / 8, bpl);
    std::memcpy(dst, lines, static_cast<size_t>(bytes));
    std::memset(dst + bytes, 0, static_cast<size_t>(bitmap.RowLen() - bytes));
    return;
  }
  TRGB* out = reinterpret_cast<TRGB*>(dst);
  int done = 0;  // pixels filled from the lines
  if (planes == 1 && bits == 8) {
    done = std::min(width, bpl);
    for (int x = 0; x < done; ++x) out[x] = palette256[lines[x]];
  } else if (planes == 1 && bits == 4) {
    done = static_cast<int>(std::min<int64_t>(width, int64_t{bpl} * 2));
    for (int x = 0; x < done; ++x) out[x] = headerPalette[(lines[x >> 1] >> (x & 1 ? 0 : 4)) & 0x0F];
  } else if (planes == 3 && bits == 8) {
    done = std::min(width, bpl);
    const uint8_t *r = lines, *g = lines + bpl, *b = lines + 2 * bpl;
    for (int x = 0; x < done; ++x) out[x] = TRGB{b[x], g[x], r[x]};
  } else if ((planes == 3 || planes == 4) && bits == 1) {
    done = static_cast<int>(std::min<int64_t>(width, int64_t{bpl} * 8));
    for (int x = 0; x < done; ++x) {
      const int byte = x >> 3, shift = 7 - (x & 7);
      int index = 0;
      for (int p = 0; p < planes; ++p) index |= ((lines[p * bpl + byte] >> shift) & 1) << p;
      out[x] = headerPalette[index];
    }
  }
  std::memset(dst + 3 * done, 0, static_cast<size_t>(bitmap.RowLen() - 3 * done));
}

}  // namespace

void DecodePCXStream(TPxStream& stream, TPxBitmap& bitmap, TIOParamsVals& params, bool preview, TProgressRec& progress,
                     int64_t streamSize) {
  TPCXReader reader(stream, bitmap, params, progress);
  reader.Read(preview, streamSize);
}

}  // namespace px
