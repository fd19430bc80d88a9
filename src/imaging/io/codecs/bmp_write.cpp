// BMP writer: core (OS/2 1.x) or info header (40 or 64 bytes); 1 bit (two-colour
// pictures keep their colours), 4 and 8 bits through the quantizer, uncompressed or
// RLE4/RLE8; 24 bits; 32 bits with the alpha channel or 255 in the fourth byte. The
// headers are completed once the rows are written.
#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "imaging/io/codecs/bmp_format.h"
#include "imaging/io/codecs/byte_io.h"
#include "imaging/io/codecs/one_bit.h"
#include "imaging/io/codecs/working_copy.h"
#include "imaging/quant/quantizer.h"
#include "platform/numeric.h"

namespace px {

namespace {

constexpr size_t kChunkBytes = size_t{1} << 20;  // rows are gathered and written in pieces this large

// Collects rows and writes them in large pieces; sticky on a short write.
class TChunkedOutput {
 public:
  // Reserving the full chunk up front means the buffer never reallocates, because Put never lets
  // it grow past kChunkBytes.
  explicit TChunkedOutput(TByteWriter& out) : fOut(out) { fBuffer.reserve(kChunkBytes); }
  // A piece that would overflow the buffer first flushes what is held, so bytes leave in order. A
  // piece of at least kChunkBytes then goes straight to the writer without being copied. Once the
  // writer has failed, its later writes do nothing.
  void Put(const uint8_t* bytes, size_t count) {
    if (fBuffer.size() + count > kChunkBytes) Flush();
    if (count >= kChunkBytes) {
      fOut.Write(bytes, static_cast<int64_t>(count));
      return;
    }
    fBuffer.insert(fBuffer.end(), bytes, bytes + count);
  }
  void Put(const std::vector<uint8_t>& bytes) { Put(bytes.data(), bytes.size()); }
  // Returns the writer's sticky state, so a failure in any earlier write shows here too. An empty
  // buffer writes nothing.
  bool Flush() {
    fOut.Write(fBuffer.data(), static_cast<int64_t>(fBuffer.size()));
    fBuffer.clear();
    return fOut.Ok();
  }

 private:
  TByteWriter& fOut;
  std::vector<uint8_t> fBuffer;
};

// Converts dots per inch to pixels per metre, clamped to the int32 range: 72 dpi gives 72 / 2.54 *
// 100 = 2834.6, rounded to 2835.
int32_t PelsPerMeter(int dpi) {
  return static_cast<int32_t>(std::clamp<int64_t>(Round(dpi / 2.54 * 100), std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

// The pixels of the k-th literal, written in pieces of at most 255.
void FlushLiteral8(std::span<const uint8_t> idx, size_t from, size_t to, std::vector<uint8_t>& out) {
  // Counts of 1 and 2 cannot use absolute mode, because 0,1 and 0,2 are the end-of-bitmap and
  // delta escapes, so they go out as runs of one pixel. Longer pieces are 0, k, the k indexes, and
  // a zero pad to an even length: three pixels take 0,3,a,b,c,0.
  while (from < to) {
    const size_t k = std::min<size_t>(to - from, 255);
    if (k == 1) {
      out.insert(out.end(), {1, idx[from]});
    } else if (k == 2) {
      out.insert(out.end(), {1, idx[from], 1, idx[from + 1]});
    } else {
      out.insert(out.end(), {0, static_cast<uint8_t>(k)});
      out.insert(out.end(), idx.begin() + static_cast<std::ptrdiff_t>(from),
                 idx.begin() + static_cast<std::ptrdiff_t>(from + k));
      if (k & 1) out.push_back(0);
    }
    from += k;
  }
}

// Same layout as the 8-bit literal, with two pixels a byte, high nibble first. Two pixels fit one
// run code because an RLE4 run alternates its two nibbles. Five pixels give 0,5, three bytes (the
// last low nibble 0) and one pad byte.
void FlushLiteral4(std::span<const uint8_t> idx, size_t from, size_t to, std::vector<uint8_t>& out) {
  while (from < to) {
    const size_t k = std::min<size_t>(to - from, 255);
    if (k == 1) {
      out.insert(out.end(), {1, static_cast<uint8_t>(idx[from] << 4)});
    } else if (k == 2) {
      out.insert(out.end(), {2, static_cast<uint8_t>(idx[from] << 4 | idx[from + 1])});
    } else {
      out.insert(out.end(), {0, static_cast<uint8_t>(k)});
      const size_t bytes = (k + 1) / 2;
      for (size_t i = 0; i < bytes; ++i) {
        const uint8_t hi = idx[from + 2 * i];
        const uint8_t lo = 2 * i + 1 < k ? idx[from + 2 * i + 1] : 0;
        out.push_back(static_cast<uint8_t>(hi << 4 | lo));
      }
      if (bytes & 1) out.push_back(0);
    }
    from += k;
  }
}

template <typename FlushLiteral, typename WriteRun>
void EncodeRLERow(std::span<const uint8_t> idx, std::vector<uint8_t>& out, FlushLiteral flush, WriteRun writeRun) {
  const size_t n = idx.size();
  size_t literal = 0, p = 0;
  while (p < n) {
    // Keeps the pending literal bounded; the flush splits it into pieces of at most 255.
    if (p - literal > 255) {
      flush(idx, literal, p, out);
      literal = p;
    }
    // A pixel unlike its right neighbour, or the last pixel, joins the literal.
    if (p == n - 1 || idx[p] != idx[p + 1]) {
      ++p;
      continue;
    }
    // Flushing an empty literal writes nothing.
    flush(idx, literal, p, out);
    size_t run = 1;
    while (p + run < n && run < 255 && idx[p + run] == idx[p]) ++run;
    writeRun(static_cast<uint8_t>(run), idx[p]);
    literal = p = p + run;
  }
  flush(idx, literal, p, out);
  out.insert(out.end(), {0, 0});
}

// A px8p picture can give its own indexes to a 4-bit file only when none is above 15.
bool IndexesFitNibbles(const TPxBitmap& b) {
  const TPxRowReader rows = b.ReadRows();
  for (int y = 0; y < b.Height(); ++y) {
    const uint8_t* row = rows.Row(y);
    for (int x = 0; x < b.Width(); ++x)
      if (row[x] > 15) return false;
  }
  return true;
}

}  // namespace

void EncodeBMPRLE8Row(std::span<const uint8_t> indexes, std::vector<uint8_t>& out) {
  EncodeRLERow(indexes, out, FlushLiteral8, [&](uint8_t run, uint8_t v) { out.insert(out.end(), {run, v}); });
}

void EncodeBMPRLE4Row(std::span<const uint8_t> indexes, std::vector<uint8_t>& out) {
  // Both nibbles hold the index, so every pixel of the run decodes to it: a run of 4 of index 3 is
  // 4, 0x33.
  EncodeRLERow(indexes, out, FlushLiteral4, [&](uint8_t run, uint8_t v) {
    out.insert(out.end(), {run, static_cast<uint8_t>(v << 4 | v)});
  });
}

void EncodeBMPStream(TPxStream& stream, const TPxBitmap& bitmap, TIOParamsVals& params, bool saveAlpha,
                     TProgressRec& progress) {
  const int w = bitmap.Width(), h = bitmap.Height();
  // An explicit 1 or 4 is kept; otherwise one sample means 8 bits, and colour means 32 with an
  // alpha channel or 24 without.
  const int bits = params.BitsPerSample == 1 || params.BitsPerSample == 4 ? params.BitsPerSample
                   : params.SamplesPerPixel == 1                          ? 8
                   : bitmap.HasAlphaChannel()                             ? 32
                                                                          : 24;
  const bool core = params.BMP_Version == ioBMP_BMOS2V1;
  const int64_t rowLen = BMPRowLength(w, bits);
  // Nothing to store, or more than the format's 16- or 32-bit fields can describe.
  if (bitmap.IsEmpty() || w <= 0 || h <= 0 || (core && (w > 0xFFFF || h > 0xFFFF)) ||
      rowLen * h + 2048 > int64_t{std::numeric_limits<uint32_t>::max()}) {
    // The 2048 bytes of margin cover the headers and a palette of 256 four-byte entries. A refused
    // picture aborts before any byte is written.
    progress.Abort();
    return;
  }
  // Compression applies only to info headers at 4 or 8 bits; in every other case a requested RLE
  // is dropped and rows go out uncompressed.
  const bool rle = !core && params.BMP_Compression == ioBMP_RLE && (bits == 4 || bits == 8);
  const int headerSize = core                                  ? kBMPCoreHeaderSize
                         : params.BMP_Version == ioBMP_BMOS2V2 ? kBMPOS2V2HeaderSize
                                                               : kBMPInfoHeaderSize;
  // 2, 16 or 256 palette entries; 0 for 24 and 32 bits, which carry no palette.
  const int colors = bits <= 8 ? 1 << bits : 0;

  TByteWriter out(stream);
  // Header fields are patched relative to start, so the BMP may begin anywhere in the stream.
  const int64_t start = stream.Position();
  out.U16LE(kBMPSignature);
  out.U32LE(0);  // file size, completed at the end
  // The two reserved 16-bit fields.
  out.U32LE(0);
  out.U32LE(0);  // offset of the rows, completed at the end
  if (core) {
    out.U32LE(kBMPCoreHeaderSize);
    out.U16LE(static_cast<uint16_t>(w));
    out.U16LE(static_cast<uint16_t>(h));
    out.U16LE(1);
    out.U16LE(static_cast<uint16_t>(bits));
  } else {
    // Indexed by the bit depth, which can only be 1, 4, 8, 24 or 32, all within the 33 entries.
    static constexpr uint32_t kImportant[33] = {0, 2, 0, 0, 16, 0, 0, 0,        256, 0, 0, 0, 0, 0, 0, 0, 0,
                                                0, 0, 0, 0, 0,  0, 0, 16777216, 0,   0, 0, 0, 0, 0, 0, 1};
    out.U32LE(static_cast<uint32_t>(headerSize));
    out.U32LE(static_cast<uint32_t>(w));
    out.U32LE(static_cast<uint32_t>(h));
    out.U16LE(1);
    out.U16LE(static_cast<uint16_t>(bits));
    out.U32LE(rle ? (bits == 4 ? biRLE4 : biRLE8) : biRGB);
    out.U32LE(0);  // image size, completed at the end
    out.U32LE(static_cast<uint32_t>(PelsPerMeter(params.DpiX())));
    out.U32LE(static_cast<uint32_t>(PelsPerMeter(params.DpiY())));
    out.U32LE(static_cast<uint32_t>(colors));
    out.U32LE(kImportant[bits]);
    // Zero-fills the rest of a header longer than the info header; for the info header itself the
    // loop does not run.
    for (int i = kBMPInfoHeaderSize; i < headerSize; ++i) out.U8(0);
  }

  // ---- the source pixels and the palette ----
  const TPxBitmap* src = &bitmap;
  std::unique_ptr<TPxBitmap> copy;
  std::unique_ptr<TPxQuantizer> quantizer;
  std::array<int, 256> paletteMap{};
  bool mapPalette = false;
  // c0 and c1 start as black and white, and a px1g picture keeps them. Other pictures go through
  // MakeOneBitIfTwoColors, and whatever c0 and c1 hold afterwards becomes the two-entry palette. A
  // failed conversion leaves src null, which the check below catches.
  if (bits == 1) {
    TRGB c0{0, 0, 0}, c1{255, 255, 255};
    if (bitmap.PixelFormat() != px1g) {
      copy = MakeOneBitIfTwoColors(bitmap, c0, c1);
      src = copy.get();
    }
    params.ColorMap = {c0, c1};
  } else if (bits == 4 || bits == 8) {
    // A px8p picture writes its own indexes at 8 bits, and at 4 bits only when all of them fit a
    // nibble. Everything else is quantized from 24-bit colour.
    const bool ownIndexes = bitmap.PixelFormat() == px8p && (bits == 8 || IndexesFitNibbles(bitmap));
    if (!ownIndexes && bitmap.PixelFormat() != px24RGB) {
      copy = MakeWorkingCopy(bitmap, px24RGB);
      src = copy.get();
      if (!src) {
        progress.Fail("BMP: no storage for a 24-bit copy of the picture");
        return;
      }
    }
    // The palette is sized to 16 or 256 entries before the quantizer gets a span over it to fill.
    params.ColorMap.assign(static_cast<size_t>(colors), TRGB{});
    quantizer = std::make_unique<TPxQuantizer>(*src, std::span<TRGB>(params.ColorMap), colors);
    // Here src is the 24-bit copy, yet rows are read from the original bitmap so that its indexes
    // can go through paletteMap.
    if (bitmap.PixelFormat() == px8p && !ownIndexes) {
      // A palette picture's pixel is its palette entry: each entry is answered once and
      // the pixels map through the table, with the bytes the colour search would give.
      for (int i = 0; i < 256; ++i) paletteMap[i] = quantizer->ColorToIndex(bitmap.Palette(i));
      mapPalette = true;
    }
  } else if (bitmap.PixelFormat() != px24RGB) {
    copy = MakeWorkingCopy(bitmap, px24RGB);
    src = copy.get();
  }
  // Also catches a failed 1-bit or 24-bit conversion, which leaves src null.
  if (!src || src->Width() != w || src->Height() != h) {
    progress.Fail("BMP: no storage for a converted copy of the picture");
    return;
  }
  // Entries are stored blue, green, red, with a zero fourth byte except in core headers, whose
  // entries take three bytes.
  if (bits <= 8) {
    for (const TRGB& c : params.ColorMap) {
      out.U8(c.b), out.U8(c.g), out.U8(c.r);
      if (!core) out.U8(0);
    }
  }

  // ---- rows, bottom row first ----
  const int64_t rowsStart = stream.Position();
  // Without an alpha row, the fourth byte of each 32-bit pixel is 255.
  const TPxBitmap* alpha =
      bits == 32 && saveAlpha && bitmap.HasAlphaChannel() ? bitmap.ExistingAlphaChannel() : nullptr;
  // True only when src is the original px8p picture, that is, when its own indexes are written.
  const bool ownIndexes = src->PixelFormat() == px8p;
  // Zeroed once; each depth overwrites only the pixel bytes, so the padding past them stays zero
  // in every row.
  std::vector<uint8_t> row(static_cast<size_t>(rowLen), 0);
  std::vector<uint8_t> indexes(bits == 4 || bits == 8 ? static_cast<size_t>(w) : 0);
  std::vector<uint8_t> coded;
  TChunkedOutput chunks(out);
  // With h = 200 each row adds 0.5 percent, so progress is reported every second row, only when
  // the whole percent changes.
  const double per1 = 100.0 / h;
  int lastPercent = -1;
  const TPxRowReader rows = (mapPalette ? &bitmap : src)->ReadRows();
  for (int k = 0; k < h && out.Ok(); ++k) {
    const int percent = static_cast<int>(Trunc(k * per1));
    if (percent != lastPercent) {
      lastPercent = percent;
      progress.Report(percent);
    }
    if (progress.Aborted()) break;
    // Rows go out bottom first, as the positive height in the header implies.
    const uint8_t* s = rows.Row(h - 1 - k);
    switch (bits) {
      case 1: {
        const size_t bytes = static_cast<size_t>((w + 7) / 8);
        std::memcpy(row.data(), s, bytes);
        // With w = 10, 0xFF00 >> 2 is 0x3FC0, whose low byte 0xC0 keeps the two valid bits.
        if (w % 8) row[bytes - 1] &= static_cast<uint8_t>(0xFF00 >> (w % 8));  // no stray bits past the width
        break;
      }
      case 4:
      case 8:
        for (int x = 0; x < w; ++x) {
          const int index = ownIndexes   ? s[x]
                            : mapPalette ? paletteMap[s[x]]
                                         : quantizer->ColorToIndex(TRGB{s[3 * x], s[3 * x + 1], s[3 * x + 2]});
          // Clamped so that any index the table or the quantizer returns stays within the palette.
          indexes[x] = static_cast<uint8_t>(std::clamp(index, 0, colors - 1));
        }
        // Coded rows vary in length and bypass the fixed-length row buffer, hence the continue.
        if (rle) {
          coded.clear();
          if (bits == 8)
            EncodeBMPRLE8Row(indexes, coded);
          else
            EncodeBMPRLE4Row(indexes, coded);
          chunks.Put(coded);
          continue;
        }
        if (bits == 8) {
          std::memcpy(row.data(), indexes.data(), indexes.size());
        } else {
          // Cleared each row because the pixels are ORed in: even x into the high nibble, odd x
          // into the low one.
          std::fill(row.begin(), row.end(), 0);
          for (int x = 0; x < w; ++x) row[x >> 1] |= static_cast<uint8_t>((x & 1) ? indexes[x] : indexes[x] << 4);
        }
        break;
      case 24: std::memcpy(row.data(), s, static_cast<size_t>(3 * w)); break;
      case 32: {
        // The alpha row is taken at the same bottom-up position as the colour row.
        const uint8_t* a = alpha ? alpha->ReadRows().Row(h - 1 - k) : nullptr;
        for (int x = 0; x < w; ++x) {
          row[4 * x] = s[3 * x];
          row[4 * x + 1] = s[3 * x + 1];
          row[4 * x + 2] = s[3 * x + 2];
          row[4 * x + 3] = a ? a[x] : 255;
        }
        break;
      }
      default: break;
    }
    chunks.Put(row.data(), row.size());
  }
  // The end-of-bitmap code, written only after every row was written.
  if (rle && out.Ok() && !progress.Aborted()) chunks.Put(std::vector<uint8_t>{0, 1});
  // Flushed before the end position is read, so that position counts every byte.
  chunks.Flush();
  if (!out.Ok()) progress.Abort();
  // A failed or aborted write returns with the size and offset fields still zero.
  if (progress.Aborted()) return;

  // ---- complete the headers ----
  const int64_t end = stream.Position();
  // The file size sits at offset 2, just after the signature.
  stream.SetPosition(start + 2);
  out.U32LE(static_cast<uint32_t>(end - start));
  // The offset of the rows sits at 10, after the size and the four reserved bytes.
  stream.SetPosition(start + 10);
  out.U32LE(static_cast<uint32_t>(rowsStart - start));
  if (!core) {
    // The image size sits 20 bytes into the info header, after its size, width, height, planes,
    // bit count and compression (4+4+4+2+2+4). Core headers have no such field.
    stream.SetPosition(start + kBMPFileHeaderSize + 20);
    out.U32LE(static_cast<uint32_t>(end - rowsStart));
  }
  // Leaves the stream just after the BMP.
  stream.SetPosition(end);
  if (!out.Ok()) progress.Abort();
}

}  // namespace px
