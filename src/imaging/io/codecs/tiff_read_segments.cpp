// The TIFF reader's strip and tile decoders: each turns one segment's bytes into stored
// rows, a row per call, so no segment needs a buffer of its decoded size. Also the
// horizontal predictor that LZW and Deflate pages may apply to those rows.
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/io/codecs/bit_order.h"
#include "imaging/io/codecs/ccitt.h"
#include "imaging/io/codecs/jpeg_format.h"
#include "imaging/io/codecs/packbits.h"
#include "imaging/io/codecs/tiff_read_page.h"
#include "platform/numeric.h"

namespace px::tiff_reader {

namespace {

// Uncompressed rows straight from the stream (no copy of a whole strip in memory).
class TRawRows : public TSegmentRows {
 public:
  TRawRows(TPxStream& stream, int64_t start, int64_t count, int64_t rowBytes, bool reverse)
      : fStream(stream), fPos(start), fLeft(count), fRowBytes(rowBytes), fReverse(reverse) {}
  bool Next(uint8_t* row) override {
    const int64_t want = std::min(fRowBytes, fLeft);
    int64_t got = 0;
    if (want > 0) {
      fStream.SetPosition(fPos);
      got = std::max<int64_t>(fStream.Read(row, want), 0);
    }
    fPos += got, fLeft -= got;
    std::memset(row + got, 0, static_cast<size_t>(fRowBytes - got));
    if (fReverse)
      for (int64_t i = 0; i < got; ++i) row[i] = ReverseBits(row[i]);
    return got == fRowBytes;
  }

 private:
  TPxStream& fStream;
  int64_t fPos, fLeft, fRowBytes;
  bool fReverse;
};

class TPackBitsRows : public TSegmentRows {
 public:
  TPackBitsRows(std::vector<uint8_t> data, int64_t rowBytes, bool reverse)
      : fData(std::move(data)), fRowBytes(rowBytes), fReverse(reverse) {}
  bool Next(uint8_t* row) override {
    std::memset(row, 0, static_cast<size_t>(fRowBytes));
    return PackBitsDecodeRow(fData, fPos, {row, static_cast<size_t>(fRowBytes)}, fReverse);
  }

 private:
  std::vector<uint8_t> fData;
  size_t fPos = 0;
  int64_t fRowBytes;
  bool fReverse;
};

class TLZWRows : public TSegmentRows {
 public:
  TLZWRows(std::vector<uint8_t> data, int64_t rowBytes, const TTIFFLZWDecompFunc& decoder, int fillOrder)
      : fData(std::move(data)), fRowBytes(rowBytes), fDecoder(decoder), fFillOrder(fillOrder) {}
  ~TLZWRows() override {
    if (fId) fDecoder({}, 0, fId, fFillOrder);
  }
  bool Next(uint8_t* row) override {
    const uint8_t* got =
        fFailed || fData.empty() ? nullptr : fDecoder(fData, static_cast<int>(fRowBytes), fId, fFillOrder);
    if (!got) {
      fFailed = true;
      std::memset(row, 0, static_cast<size_t>(fRowBytes));
      return false;
    }
    std::memcpy(row, got, static_cast<size_t>(fRowBytes));
    return true;
  }

 private:
  std::vector<uint8_t> fData;
  int64_t fRowBytes;
  const TTIFFLZWDecompFunc& fDecoder;
  int fFillOrder;
  std::unique_ptr<TTIFFLZWContext> fId;
  bool fFailed = false;
};

// Deflate (8 and 32946). A well-formed segment of up to 16 MiB of rows is inflated whole
// by libdeflate, into a buffer no larger than the rows the segment holds and the most its
// bytes can inflate to. Any other (damaged, longer than its rows, or larger) is inflated
// a row at a time with zlib, which keeps every row the data reach.
class TDeflateRows : public TSegmentRows {
 public:
  TDeflateRows(std::vector<uint8_t> data, int64_t rowBytes, int64_t rows)
      : fData(std::move(data)), fRowBytes(rowBytes) {
    InflateWhole(rows);
    if (fWhole.empty()) {
      fOk = inflateInit(&fZ) == Z_OK;
      fZ.next_in = fData.data();
    }
  }
  ~TDeflateRows() override {
    if (fOk) inflateEnd(&fZ);
  }
  bool Next(uint8_t* row) override {
    if (!fWhole.empty()) {
      const size_t want = static_cast<size_t>(fRowBytes);
      const size_t take = std::min(want, fWhole.size() - fWholeAt);
      std::memcpy(row, fWhole.data() + fWholeAt, take);
      std::memset(row + take, 0, want - take);
      fWholeAt += take;
      return take == want;
    }
    size_t done = 0;
    const size_t want = static_cast<size_t>(fRowBytes);
    while (fOk && !fEnded && done < want) {
      const size_t inLeft = fData.size() - static_cast<size_t>(fZ.next_in - fData.data());
      fZ.avail_in = static_cast<uInt>(std::min<size_t>(inLeft, 1u << 30));
      fZ.next_out = row + done;
      fZ.avail_out = static_cast<uInt>(std::min<size_t>(want - done, 1u << 30));
      const uInt before = fZ.avail_out;
      const int rc = inflate(&fZ, Z_NO_FLUSH);
      done += before - fZ.avail_out;
      // The stream's end, bad data, or no progress with the input used up end the rows.
      if (rc != Z_OK || (before == fZ.avail_out && fZ.avail_in == 0)) fEnded = true;
    }
    std::memset(row + done, 0, want - done);
    return done == want;
  }

 private:
  struct TFreeDecompressor {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
  };

  void InflateWhole(int64_t rows) {
    // Deflate inflates at most 1032 bytes per byte (258-byte matches of 2 bits).
    const auto bound = CheckedMul(static_cast<int64_t>(fData.size()), 1032);
    const auto wanted = CheckedMul(std::max<int64_t>(rows, 0), fRowBytes);
    // A page stored as one huge strip stays with the row-at-a-time path: no second
    // picture-sized buffer.
    constexpr size_t kMostWhole = size_t{16} << 20;
    if (!bound || !wanted || *wanted == 0 || *wanted > *bound || *wanted > kMostWhole) return;
    std::unique_ptr<libdeflate_decompressor, TFreeDecompressor> d(libdeflate_alloc_decompressor());
    if (!d) return;
    std::vector<uint8_t> out(static_cast<size_t>(*wanted));
    size_t size = 0;
    // A complete stream shorter than the rows (the last strip) gives the rows it holds,
    // as inflating it a row at a time would.
    if (libdeflate_zlib_decompress(d.get(), fData.data(), fData.size(), out.data(), out.size(), &size) ==
            LIBDEFLATE_SUCCESS &&
        size > 0) {
      out.resize(size);
      fWhole = std::move(out);
    }
  }

  std::vector<uint8_t> fData;
  std::vector<uint8_t> fWhole;  // the segment's rows inflated at once, when that worked
  size_t fWholeAt = 0;
  z_stream fZ{};
  int64_t fRowBytes;
  bool fOk = false;
  bool fEnded = false;
};

class TCCITTRows : public TSegmentRows {
 public:
  TCCITTRows(std::vector<uint8_t> data, int width, TCCITTScheme scheme, uint32_t options, bool reverse)
      : fData(std::move(data)), fDecoder(fData, width, scheme, options, reverse), fRowBytes((width + 7) / 8) {}
  bool Next(uint8_t* row) override {
    std::memset(row, 0, static_cast<size_t>(fRowBytes));
    return fDecoder.DecodeRow({row, static_cast<size_t>(fRowBytes)});
  }

 private:
  std::vector<uint8_t> fData;
  TCCITTDecoder fDecoder;
  int fRowBytes;
};

// JPEG (7): the segment is a JPEG stream (with the page's tables in front of it),
// decoded to 8-bit RGB or grey rows.
class TJPEGRows : public TSegmentRows {
 public:
  TJPEGRows(std::vector<uint8_t> data, const std::vector<uint8_t>& tables, const TLayout& layout, TIOParamsVals& params,
            int64_t rowBytes)
      : fRowBytes(rowBytes), fGrey(layout.spp == 1) {
    TPxMemoryStream in{std::span<const uint8_t>(data)};
    TPxMemoryStream tableStream{std::span<const uint8_t>(tables)};
    TJPEGDecodeOptions options;
    options.TablesStream = tables.empty() ? nullptr : &tableStream;
    options.ReadICC = false;
    options.ParseMetadata = false;
    options.InvertCMYK = layout.photometric == tpSeparated;
    options.StoredRGB = layout.photometric == tpRGB;
    // The page's parameters stay as the directory gave them.
    TIOParamsVals scratch;
    scratch.JPEG_DCTMethod = params.JPEG_DCTMethod;
    bool aborting = false;
    TProgressRec progress;
    progress.Aborting = &aborting;
    const int rows = DecodeJPEGStream(in, fPicture, scratch, progress, options);
    fRows = aborting || fPicture.PixelFormat() != px24RGB ? 0 : rows;
  }
  bool Next(uint8_t* row) override {
    std::memset(row, 0, static_cast<size_t>(fRowBytes));
    if (fRow >= fRows) return false;
    const TRGB* src = fPicture.ReadRows().RowAs<TRGB>(fRow++);
    const int64_t n = std::min<int64_t>(fPicture.Width(), fRowBytes / (fGrey ? 1 : 3));
    for (int64_t x = 0; x < n; ++x) {
      if (fGrey) {
        row[x] = src[x].g;
      } else {
        row[3 * x] = src[x].r, row[3 * x + 1] = src[x].g, row[3 * x + 2] = src[x].b;
      }
    }
    return true;
  }

 private:
  TPxBitmap fPicture;
  int64_t fRowBytes;
  bool fGrey;
  int fRows = 0;
  int fRow = 0;
};

}  // namespace

std::unique_ptr<TSegmentRows> OpenRawRows(TPxStream& stream, int64_t start, int64_t count, int64_t rowBytes,
                                          bool reverse) {
  return std::make_unique<TRawRows>(stream, start, count, rowBytes, reverse);
}

std::unique_ptr<TSegmentRows> OpenCodedRows(std::vector<uint8_t> data, const TLayout& layout, const TTIFFPage& page,
                                            const TTIFFLZWDecompFunc& lzw, TIOParamsVals& params, int64_t rowBytes,
                                            int64_t width) {
  const TLayout& l = layout;
  const bool reverse = l.fillOrder == kTIFFFillLSB2MSB;
  switch (l.compression) {
    case tcCCITTRLE:
    case tcCCITTT4:
    case tcCCITTT6: {
      if (l.model != tmBilevel) return nullptr;
      const TCCITTScheme scheme = l.compression == tcCCITTRLE  ? ccittModifiedHuffman
                                  : l.compression == tcCCITTT4 ? ccittT4
                                                               : ccittT6;
      return std::make_unique<TCCITTRows>(std::move(data), static_cast<int>(width), scheme, page.T4Options, reverse);
    }
    case tcLZW:
      if (!lzw) return nullptr;
      return std::make_unique<TLZWRows>(std::move(data), rowBytes, lzw, l.fillOrder);
    case tcAdobeDeflate:
    case tcDeflate: return std::make_unique<TDeflateRows>(std::move(data), rowBytes, layout.StoredRows());
    case tcPackBits: return std::make_unique<TPackBitsRows>(std::move(data), rowBytes, reverse);
    case tcJPEG: return std::make_unique<TJPEGRows>(std::move(data), page.JPEGTables, l, params, rowBytes);
    default: return nullptr;
  }
}

// Undoes horizontal differencing on one stored row of 8- or 16-bit samples.
void UndoPredictor(uint8_t* row, int64_t pixels, int samples, int bits) {
  if (bits == 8) {
    // A running sum per sample keeps each step off the store before it.
    for (int s = 0; s < samples; ++s) {
      uint8_t sum = row[s];
      for (int64_t i = s + samples; i < pixels * samples; i += samples)
        row[i] = sum = static_cast<uint8_t>(sum + row[i]);
    }
  } else if (bits == 16) {
    uint16_t* r = reinterpret_cast<uint16_t*>(row);
    for (int64_t i = samples; i < pixels * samples; ++i) r[i] = static_cast<uint16_t>(r[i] + r[i - samples]);
  }
}

}  // namespace px::tiff_reader
