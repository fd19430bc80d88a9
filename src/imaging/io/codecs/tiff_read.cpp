// The TIFF reader's pixel half: from a page's tags to the picture. Strips and tiles are
// decoded into a band of full-width sample rows (one row at a time for chunky strips, a
// strip or tile row otherwise), which is then converted to the picture's format.
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/buffer/colorspace.h"
#include "imaging/io/codecs/bit_order.h"
#include "imaging/io/codecs/ccitt.h"
#include "imaging/io/codecs/jpeg.h"
#include "imaging/io/codecs/orientation.h"
#include "imaging/io/codecs/packbits.h"
#include "imaging/io/codecs/tiff.h"
#include "imaging/io/codecs/tiff_dir.h"
#include "imaging/io/codecs/tiff_format.h"
#include "imaging/io/stream_window.h"
#include "platform/numeric.h"

namespace px {

namespace {

constexpr int kMaxSamples = 32;
constexpr int kMaxFaxWidth = 1 << 17;

uint8_t Clamp8(double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

// Everything the decoding needs to know of a page, derived once from its tags.
struct TLayout {
  int width = 0, height = 0;
  int spp = 1, bits = 8;
  int photometric = 2;
  int compression = 1;
  int fillOrder = 1;
  int predictor = 1;
  bool planar = false;
  bool bigEndian = false;
  TTIFFModel model = tmRGB;
  int colorSamples = 3;  // samples that make the colour
  int alphaIndex = -1;   // the sample that becomes the alpha mask
  int hs = 1, vs = 1;    // YCbCr subsampling of chunky uncompressed-model data
  bool tiled = false;
  int64_t segW = 0, segH = 0;
  int64_t across = 1, down = 1;
  std::vector<int64_t> offsets, counts;
  bool decodedRGB = false;  // JPEG segments come out as 8-bit RGB (or grey)

  int Planes() const { return planar ? spp : 1; }
  // Chunky strips are converted a row (or a row of sampling units) at a time; tiles and
  // planes a strip or tile row at a time, never more rows than the page has.
  bool RowAtATime() const { return !tiled && !planar; }
  int BandRows() const { return RowAtATime() ? vs : static_cast<int>(std::min<int64_t>(segH, height)); }
  int SegmentSamples() const { return planar ? 1 : spp; }
  // Bytes of one stored row of a segment (a row of sampling units for subsampled YCbCr).
  int64_t StoredRowBytes() const {
    if (hs > 1 || vs > 1) return (segW + hs - 1) / hs * (hs * vs + 2);
    return (segW * SegmentSamples() * bits + 7) / 8;
  }
  int64_t StoredRows() const { return (segH + vs - 1) / vs; }
};

// Produces the stored rows of one strip or tile, one call per row. A row the data does
// not fill is completed with zeros and reported as false.
class TSegmentRows {
 public:
  virtual ~TSegmentRows() = default;
  virtual bool Next(uint8_t* row) = 0;
};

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

// Deflate (8 and 32946): the segment's zlib stream inflated a row at a time, so a strip
// that claims a huge size costs no buffer of that size.
class TDeflateRows : public TSegmentRows {
 public:
  TDeflateRows(std::vector<uint8_t> data, int64_t rowBytes) : fData(std::move(data)), fRowBytes(rowBytes) {
    fOk = inflateInit(&fZ) == Z_OK;
    fZ.next_in = fData.data();
  }
  ~TDeflateRows() override {
    if (fOk) inflateEnd(&fZ);
  }
  bool Next(uint8_t* row) override {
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
  std::vector<uint8_t> fData;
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
  TJPEGRows(std::vector<uint8_t> data, const std::vector<uint8_t>& tables, const TLayout& layout,
            TIOParamsVals& params, int64_t rowBytes)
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
    const TRGB* src = reinterpret_cast<const TRGB*>(fPicture.Scanline(fRow++));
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

// Undoes horizontal differencing on one stored row of 8- or 16-bit samples.
void UndoPredictor(uint8_t* row, int64_t pixels, int samples, int bits) {
  if (bits == 8) {
    // A running sum per sample keeps each step off the store before it.
    for (int s = 0; s < samples; ++s) {
      uint8_t sum = row[s];
      for (int64_t i = s + samples; i < pixels * samples; i += samples) row[i] = sum = static_cast<uint8_t>(sum + row[i]);
    }
  } else if (bits == 16) {
    uint16_t* r = reinterpret_cast<uint16_t*>(row);
    for (int64_t i = samples; i < pixels * samples; ++i) r[i] = static_cast<uint16_t>(r[i] + r[i - samples]);
  }
}

// The page decoder.
class TTIFFPixelReader {
 public:
  TTIFFPixelReader(TPxStream& stream, TTIFFPage& page, TIOParamsVals& params, TProgressRec& progress,
                   TPxBitmap& bitmap, std::unique_ptr<TPxMask>& alpha, bool ignoreAlpha)
      : fStream(stream), fPage(page), fParams(params), fProgress(progress), fBitmap(bitmap), fAlpha(alpha),
        fIgnoreAlpha(ignoreAlpha), fBase(stream.Position()), fFileSize(stream.Size() - stream.Position()) {}

  bool Run();
  // Keeps the reason (the first one given wins) and returns false.
  bool Fail(const std::string& why) {
    fProgress.Fail("TIFF: " + why);
    return false;
  }
  std::string SegmentName(size_t index) const {
    return (fL.tiled ? "tile " : "strip ") + std::to_string(index);
  }

 private:
  bool Plan();
  bool EnoughData() const;
  // The parameters' LZW decoder, else the process default (either may be empty).
  const TTIFFLZWDecompFunc& LZWDecoder() const {
    return fParams.TIFF_LZWDecompFunc ? fParams.TIFF_LZWDecompFunc : DefaultTIFFLZWDecompFunc();
  }
  bool Allocate();
  bool DecodeOldJPEG();
  bool DecodeBands();
  std::unique_ptr<TSegmentRows> OpenSegment(size_t index, int64_t rowBytes, int64_t width);
  void Unpack(const uint8_t* stored, int64_t x0, int64_t pixels, int bandRow, int plane);
  void UnpackSubsampled(const uint8_t* stored, int64_t x0, int64_t pixels, int bandRow0);
  void EmitRow(int y, const uint8_t* band);
  void ReportRow();

  TPxStream& fStream;
  TTIFFPage& fPage;
  TIOParamsVals& fParams;
  TProgressRec& fProgress;
  TPxBitmap& fBitmap;
  std::unique_ptr<TPxMask>& fAlpha;
  bool fIgnoreAlpha;
  int64_t fBase, fFileSize;
  TLayout fL;
  std::vector<TRGB> fColorMap;
  // The band: bandRows full-width rows of samples, one byte per sample up to 8 bits, two
  // above; bilevel pages keep their packed bits.
  std::vector<uint8_t> fBand;
  std::vector<uint8_t> fCMYKRow;  // one row of CMYK bytes on its way to colour
  int64_t fBandRowBytes = 0;
  int fBytesPerSample = 1;
  int fRowsDone = 0;
  int fLastPercent = -1;
};

bool TTIFFPixelReader::Plan() {
  TTIFFPage& p = fPage;
  TLayout& l = fL;
  l.width = p.Width, l.height = p.Height;
  l.spp = std::max(p.SamplesPerPixel, 1);
  l.bits = p.BitsPerSample.empty() ? 1 : p.BitsPerSample[0];
  l.photometric = p.Photometric;
  l.compression = p.Compression;
  l.fillOrder = p.FillOrder == kTIFFFillLSB2MSB ? kTIFFFillLSB2MSB : kTIFFFillMSB2LSB;
  l.predictor = p.Predictor;
  l.planar = p.PlanarConfig == kTIFFPlanarSeparate && l.spp > 1;
  l.bigEndian = p.BigEndian;
  if (l.width <= 0 || l.height <= 0) return Fail("the page has no pixels");
  // No colour model here uses more than a few samples; thousands would only cost time.
  if (l.spp > kMaxSamples) return Fail(std::to_string(l.spp) + " samples per pixel are too many");
  if (l.bits < 1 || (l.bits > 16 && l.bits != 24 && l.bits != 32))
    return Fail(std::to_string(l.bits) + " bits per sample are not supported");
  if (const TTIFFEntry* e = FindTIFFEntry(p.Entries, tagSampleFormat)) {
    fStream.SetPosition(fBase);
    TTIFFFile file(fStream);
    const std::vector<int64_t> format = file.Ints(*e, 1);
    // Floating-point samples have no picture format here.
    if (!format.empty() && format[0] == 3) return Fail("floating-point samples are not supported");
  }

  switch (l.photometric) {
    case tpWhiteIsZero:
    case tpBlackIsZero: l.model = l.bits == 1 && l.spp == 1 ? tmBilevel : tmGrey, l.colorSamples = 1; break;
    case tpPalette: l.model = tmPalette, l.colorSamples = 1; break;
    case tpSeparated: l.model = tmCMYK, l.colorSamples = std::min(l.spp, 4); break;
    case tpYCbCr: l.model = tmYCbCr, l.colorSamples = 3; break;
    case tpCIELab: l.model = tmLab, l.colorSamples = 3; break;
    default: l.model = l.spp == 1 ? tmGrey : tmRGB, l.colorSamples = l.spp == 1 ? 1 : 3; break;
  }
  if (l.bits == 1 && l.spp == 1 && l.model != tmPalette) l.model = tmBilevel;
  if (l.model == tmPalette) {
    fColorMap = TIFFColorMap(p);
    if (fColorMap.empty() || l.bits > 8) return Fail("the palette page has no usable colour map");
  }
  if (l.model == tmCMYK && l.spp < 4) return Fail("CMYK needs 4 samples per pixel");
  if ((l.model == tmRGB || l.model == tmLab || l.model == tmYCbCr) && l.spp < 3)
    return Fail("colour needs 3 samples per pixel");
  if ((l.model == tmLab || l.model == tmYCbCr) && l.bits != 8) return Fail("CIELab and YCbCr need 8 bits per sample");

  if (l.compression == tcJPEG) {
    // libjpeg hands back colour already converted: RGB (or grey) rows of 8 bits.
    if (l.bits != 8 || l.planar) return Fail("JPEG pages must be 8-bit and interleaved");
    l.decodedRGB = true;
  } else if (l.model == tmYCbCr) {
    l.hs = std::clamp(p.YCbCrSubsampling[0], 1, 4);
    l.vs = std::clamp(p.YCbCrSubsampling[1], 1, 4);
    if (l.hs == 3 || l.vs == 3 || l.vs > l.hs) return Fail("YCbCr subsampling is not supported");
    if (l.planar && (l.hs > 1 || l.vs > 1)) return Fail("planar subsampled YCbCr is not supported");
    if (l.spp != 3 && (l.hs > 1 || l.vs > 1)) return Fail("subsampled YCbCr needs 3 samples per pixel");
  }

  // The alpha conditions of the reader.
  const std::vector<int>& extra = p.ExtraSamples;
  const bool wantAlpha = (l.spp == 4 && !extra.empty() && extra[0] == kTIFFExtraUnassociatedAlpha) || (l.spp >= 4 && !extra.empty()) ||
                         (l.spp == 2 && l.bits == 8) || (l.spp >= 2 && !extra.empty() && extra[0] == kTIFFExtraAssociatedAlpha) ||
                         (l.spp == 4 && l.photometric == tpRGB);
  if (!fIgnoreAlpha && wantAlpha && !l.decodedRGB && l.model != tmBilevel) {
    l.alphaIndex = extra.empty() ? l.spp - 1 : std::max(l.spp - static_cast<int>(extra.size()), 0);
    if (l.alphaIndex < l.colorSamples) l.alphaIndex = l.spp > l.colorSamples ? l.colorSamples : -1;
  }

  // Strips or tiles.
  l.tiled = p.TileWidth > 0 || p.TileLength > 0;
  if (l.tiled) {
    l.segW = p.TileWidth > 0 ? p.TileWidth : l.width;
    l.segH = p.TileLength > 0 ? p.TileLength : l.height;
    l.offsets = !p.TileOffsets.empty() ? p.TileOffsets : p.StripOffsets;
    l.counts = !p.TileOffsets.empty() ? p.TileByteCounts : p.StripByteCounts;
    if (l.segW > 65536 || l.segH > 65536) return Fail("tiles larger than 65536 pixels are refused");
  } else {
    l.segW = l.width;
    l.segH = p.RowsPerStrip > 0 ? std::min<int64_t>(p.RowsPerStrip, l.height) : l.height;
    l.offsets = p.StripOffsets;
    l.counts = p.StripByteCounts;
  }
  if (l.offsets.empty()) return Fail("the page has no strip or tile offsets");
  if (fParams.TIFF_GetTile != -1) {
    // One tile alone, at the tile's size (which the directory made the page's size).
    if (!l.tiled) return Fail("a tile was asked of a page in strips");
    const size_t perPlane = l.offsets.size() / static_cast<size_t>(l.Planes());
    const size_t tile = static_cast<size_t>(fParams.TIFF_GetTile);
    if (fParams.TIFF_GetTile < 0 || tile >= perPlane)
      return Fail("tile " + std::to_string(fParams.TIFF_GetTile) + " does not exist");
    std::vector<int64_t> offsets, counts;
    for (size_t plane = 0; plane < static_cast<size_t>(l.Planes()); ++plane) {
      const size_t i = plane * perPlane + tile;
      offsets.push_back(l.offsets[i]);
      counts.push_back(i < l.counts.size() ? l.counts[i] : 0);
    }
    l.offsets = std::move(offsets), l.counts = std::move(counts);
  }
  if (l.vs > 1 && l.segH % l.vs != 0 && l.segH != l.height)
    return Fail("strip height does not fit the YCbCr subsampling");
  l.across = (l.width + l.segW - 1) / l.segW;
  l.down = (l.height + l.segH - 1) / l.segH;
  fBytesPerSample = l.bits > 8 ? 2 : 1;
  // A band (a strip or tile row of every plane) must stay of a sane size.
  const std::optional<size_t> bandBytes = CheckedMul(CheckedMul(CheckedMul(l.BandRows(), l.width), l.spp), fBytesPerSample);
  const std::optional<size_t> segmentRow = CheckedMul(CheckedMul(l.segW, l.spp), 4);
  if (!segmentRow || *segmentRow > (size_t{1} << 31) || !bandBytes || *bandBytes > (size_t{1} << 30))
    return Fail("strips or tiles are too large");
  if (!EnoughData())
    return Fail("header claims " + std::to_string(l.width) + " x " + std::to_string(l.height) +
                " pixels, more than the data can hold");
  return true;
}

// Whether the strips or tiles can fill a large picture: each compression has a ratio
// no real file passes, so a few bytes claiming millions of pixels are refused before
// anything is allocated.
bool TTIFFPixelReader::EnoughData() const {
  const TLayout& l = fL;
  const int64_t pixels = int64_t{l.width} * l.height;
  if (pixels <= (int64_t{1} << 20)) return true;
  int64_t available = 0;
  for (size_t i = 0; i < l.offsets.size(); ++i) {
    const int64_t offset = l.offsets[i];
    if (offset <= 0 || offset >= fFileSize) continue;
    const int64_t count = i < l.counts.size() && l.counts[i] > 0 ? l.counts[i] : fFileSize - offset;
    // Saturates: strips may overlap, and a long list of them must not overflow the sum.
    available = std::min(available + std::min(count, fFileSize - offset), int64_t{1} << 62);
  }
  // Sizes come from the file's header: multiplied with overflow checks, and a product
  // that does not fit is more than any data can fill.
  const std::optional<size_t> bits = CheckedMul(CheckedMul(pixels, l.spp), l.bits);
  if (!bits) return false;
  const size_t bytes = *bits / 8;
  auto covers = [&](int64_t ratio) {
    const std::optional<size_t> most = CheckedMul(available, ratio);
    return !most || *most >= bytes;
  };
  switch (l.compression) {
    case tcCCITTRLE:
    case tcCCITTT4:
    case tcCCITTT6:
      // At best a bit a row whatever the width, so the width is bounded too: no fax or
      // scan is a hundred thousand pixels wide.
      return available >= (int64_t{l.height} + 7) / 8 && l.width <= kMaxFaxWidth;  // bits >= rows
    case tcNone: return covers(16);  // a truncated file still loads
    case tcPackBits: return covers(64);
    default: return covers(4096);
  }
}

bool TTIFFPixelReader::Allocate() {
  const TLayout& l = fL;
  TPxPixelFormat format = px24RGB;
  if (l.model == tmBilevel) {
    format = px1g;
  } else if (fParams.IsNativePixelFormat) {
    if (l.model == tmPalette && l.bits == 8) format = px8p;
    else if (l.model == tmGrey && l.bits == 8) format = px8g;
    else if (l.model == tmGrey && l.bits == 16 && !l.decodedRGB) format = px16g;
    else if (l.model == tmCMYK && !l.decodedRGB && ((l.bits == 8 && l.spp > 3) || (l.bits == 16 && l.spp == 4)))
      format = pxCMYK;
    else if (l.model == tmRGB && l.bits == 16 && l.spp == 3) format = px48RGB;
  }
  if (!fBitmap.Allocate(l.width, l.height, format)) return Fail("cannot allocate the picture");
  fBitmap.Fill(0);
  if (format == px8p) {
    fBitmap.SetPaletteUsed(static_cast<int>(std::min<size_t>(fColorMap.size(), 256)));
    for (size_t i = 0; i < fColorMap.size() && i < 256; ++i) fBitmap.SetPalette(static_cast<int>(i), fColorMap[i]);
  }
  if (l.alphaIndex >= 0) {
    if (!fAlpha) fAlpha = std::make_unique<TPxMask>();
    if (!fAlpha->AllocateBits(l.width, l.height, 8)) return Fail("cannot allocate the alpha channel");
    fAlpha->Fill(255);
  }
  return true;
}

std::unique_ptr<TSegmentRows> TTIFFPixelReader::OpenSegment(size_t index, int64_t rowBytes, int64_t width) {
  const TLayout& l = fL;
  if (index >= l.offsets.size()) return nullptr;
  const int64_t offset = l.offsets[index];
  if (offset <= 0 || offset >= fFileSize) return nullptr;
  int64_t count = index < l.counts.size() ? l.counts[index] : 0;
  // A missing or zero byte count reads to the end of the file.
  if (count <= 0 || count > fFileSize - offset) count = fFileSize - offset;
  const bool reverse = l.fillOrder == kTIFFFillLSB2MSB;
  if (l.compression == tcNone || l.compression == 0)
    return std::make_unique<TRawRows>(fStream, fBase + offset, count, rowBytes, reverse && l.bits <= 8);

  std::vector<uint8_t> data(static_cast<size_t>(count));
  fStream.SetPosition(fBase + offset);
  if (fStream.Read(data.data(), count) != count) return nullptr;
  switch (l.compression) {
    case tcCCITTRLE:
    case tcCCITTT4:
    case tcCCITTT6: {
      if (l.model != tmBilevel) return nullptr;
      const TCCITTScheme scheme = l.compression == tcCCITTRLE ? ccittModifiedHuffman : l.compression == tcCCITTT4 ? ccittT4 : ccittT6;
      return std::make_unique<TCCITTRows>(std::move(data), static_cast<int>(width), scheme, fPage.T4Options,
                                          reverse);
    }
    case tcLZW:
      if (!LZWDecoder()) return nullptr;
      return std::make_unique<TLZWRows>(std::move(data), rowBytes, LZWDecoder(), l.fillOrder);
    case tcAdobeDeflate:
    case tcDeflate: return std::make_unique<TDeflateRows>(std::move(data), rowBytes);
    case tcPackBits: return std::make_unique<TPackBitsRows>(std::move(data), rowBytes, reverse);
    case tcJPEG: return std::make_unique<TJPEGRows>(std::move(data), fPage.JPEGTables, l, fParams, rowBytes);
    default: return nullptr;
  }
}

// Stored samples of one segment row (pixels wide, starting at column x0) into the band.
void TTIFFPixelReader::Unpack(const uint8_t* stored, int64_t x0, int64_t pixels, int bandRow, int plane) {
  const TLayout& l = fL;
  uint8_t* band = fBand.data() + bandRow * fBandRowBytes;
  if (l.model == tmBilevel) {
    // Tiles of bilevel pages start on whole bytes (tile widths are multiples of 16).
    if (x0 % 8 == 0) std::memcpy(band + x0 / 8, stored, static_cast<size_t>((pixels + 7) / 8));
    return;
  }
  const int n = l.decodedRGB ? (l.spp == 1 ? 1 : 3) : l.SegmentSamples();
  const int stride = l.decodedRGB ? n : l.spp;
  const int first = l.planar ? plane : 0;
  const int64_t count = pixels * n;
  if (fBytesPerSample == 1) {
    uint8_t* out = band + x0 * stride + first;
    if (l.bits == 8) {
      if (n == stride) {
        std::memcpy(out, stored, static_cast<size_t>(count));
      } else {
        for (int64_t i = 0; i < pixels; ++i) out[i * stride] = stored[i];
      }
      return;
    }
    // 1 to 7 bits, most significant first.
    const int mask = (1 << l.bits) - 1;
    int64_t bit = 0;
    for (int64_t i = 0; i < count; ++i, bit += l.bits) {
      const int64_t byte = bit >> 3;
      const int v = ((stored[byte] << 8 | (l.bits + (bit & 7) > 8 ? stored[byte + 1] : 0)) >> (16 - l.bits - (bit & 7))) & mask;
      out[(i / n) * stride + i % n] = static_cast<uint8_t>(v);
    }
  } else if (l.bits == 16) {
    uint16_t* out = reinterpret_cast<uint16_t*>(band) + x0 * stride + first;
    const uint16_t* in = reinterpret_cast<const uint16_t*>(stored);
    for (int64_t i = 0; i < count; ++i) out[(i / n) * stride + i % n] = in[i];
  } else {
    // Other depths above 8 bits keep their top 16 bits, left-aligned: 24 and 32 bits in
    // the file's byte order, 9 to 15 bits as a bit stream, most significant first.
    uint16_t* out = reinterpret_cast<uint16_t*>(band) + x0 * stride + first;
    const int bytes = l.bits / 8;
    int64_t bit = 0;
    for (int64_t i = 0; i < count; ++i, bit += l.bits) {
      uint32_t v = 0;
      if (l.bits == 24 || l.bits == 32) {
        const uint8_t* p = stored + i * bytes;
        for (int k = 0; k < bytes; ++k) v = v << 8 | p[l.bigEndian ? k : bytes - 1 - k];
        v >>= l.bits - 16;
      } else {
        const int64_t byte = bit >> 3;
        const uint32_t window = uint32_t{stored[byte]} << 16 | uint32_t{stored[byte + 1]} << 8 | stored[byte + 2];
        v = (window >> (24 - l.bits - (bit & 7)) & ((1u << l.bits) - 1)) << (16 - l.bits);
      }
      out[(i / n) * stride + i % n] = static_cast<uint16_t>(v);
    }
  }
}

// One stored row of YCbCr sampling units (hs x vs luma samples, then Cb and Cr) into vs
// band rows of Y, Cb, Cr samples.
void TTIFFPixelReader::UnpackSubsampled(const uint8_t* stored, int64_t x0, int64_t pixels, int bandRow0) {
  const TLayout& l = fL;
  const int64_t units = (pixels + l.hs - 1) / l.hs;
  const int unitBytes = l.hs * l.vs + 2;
  for (int64_t u = 0; u < units; ++u) {
    const uint8_t* unit = stored + u * unitBytes;
    const uint8_t cb = unit[l.hs * l.vs], cr = unit[l.hs * l.vs + 1];
    for (int j = 0; j < l.vs; ++j) {
      if (bandRow0 + j >= static_cast<int>(fBand.size() / fBandRowBytes)) break;
      uint8_t* band = fBand.data() + (bandRow0 + j) * fBandRowBytes;
      for (int i = 0; i < l.hs; ++i) {
        const int64_t x = u * l.hs + i;
        if (x >= pixels) break;
        uint8_t* px = band + (x0 + x) * 3;
        px[0] = unit[j * l.hs + i], px[1] = cb, px[2] = cr;
      }
    }
  }
}

// One band row of samples into picture row y (and the alpha mask).
void TTIFFPixelReader::EmitRow(int y, const uint8_t* band) {
  const TLayout& l = fL;
  const int w = l.width;
  uint8_t* out = fBitmap.Scanline(y);
  const TPxPixelFormat format = fBitmap.PixelFormat();
  if (format == px1g) {
    const size_t bytes = static_cast<size_t>(fBitmap.RowLen());
    const size_t n = std::min<size_t>(bytes, static_cast<size_t>((w + 7) / 8));
    for (size_t i = 0; i < n; ++i) out[i] = l.photometric == tpWhiteIsZero ? static_cast<uint8_t>(~band[i]) : band[i];
    if (w % 8) out[n - 1] &= static_cast<uint8_t>(0xFF << (8 - w % 8));
    return;
  }
  const int stride = l.decodedRGB ? (l.spp == 1 ? 1 : 3) : l.spp;
  const bool wide = fBytesPerSample == 2;
  const uint16_t* band16 = reinterpret_cast<const uint16_t*>(band);
  const int maxValue = l.bits < 16 ? (1 << l.bits) - 1 : 65535;
  // A sample scaled to 8 bits: 16-bit samples by their high byte, fewer than 8 bits stretched.
  auto s8 = [&](int64_t i) -> uint8_t {
    if (wide) return static_cast<uint8_t>(band16[i] >> 8);
    if (l.bits == 8 || l.decodedRGB) return band[i];
    return static_cast<uint8_t>((band[i] * 255 + maxValue / 2) / maxValue);
  };
  auto raw = [&](int64_t i) -> int { return wide ? band16[i] : band[i]; };
  const TTIFFModel model = l.decodedRGB ? (l.spp == 1 ? tmGrey : tmRGB) : l.model;
  if (format == px8p) {
    for (int x = 0; x < w; ++x) out[x] = static_cast<uint8_t>(raw(int64_t{x} * stride));
  } else if (format == px8g) {
    for (int x = 0; x < w; ++x) {
      const uint8_t v = s8(int64_t{x} * stride);
      out[x] = l.photometric == tpWhiteIsZero ? static_cast<uint8_t>(255 - v) : v;
    }
  } else if (format == px16g) {
    uint16_t* o = reinterpret_cast<uint16_t*>(out);
    for (int x = 0; x < w; ++x) {
      const uint16_t v = band16[int64_t{x} * stride];
      o[x] = l.photometric == tpWhiteIsZero ? static_cast<uint16_t>(65535 - v) : v;
    }
  } else if (format == px48RGB) {
    uint16_t* o = reinterpret_cast<uint16_t*>(out);
    for (int x = 0; x < w; ++x) {
      const uint16_t* s = band16 + int64_t{x} * stride;
      o[3 * x] = s[0], o[3 * x + 1] = s[1], o[3 * x + 2] = s[2];
    }
  } else if (format == pxCMYK) {
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 4; ++c) out[4 * x + c] = static_cast<uint8_t>(255 - s8(int64_t{x} * stride + c));
  } else {
    TRGB* o = reinterpret_cast<TRGB*>(out);
    switch (model) {
      case tmGrey:
        for (int x = 0; x < w; ++x) {
          const uint8_t v = s8(int64_t{x} * stride);
          const uint8_t g = l.photometric == tpWhiteIsZero && !l.decodedRGB ? static_cast<uint8_t>(255 - v) : v;
          o[x] = TRGB{g, g, g};
        }
        break;
      case tmPalette:
        for (int x = 0; x < w; ++x) {
          const size_t i = static_cast<size_t>(raw(int64_t{x} * stride));
          o[x] = i < fColorMap.size() ? fColorMap[i] : TRGB{0, 0, 0};
        }
        break;
      case tmRGB:
        if (!wide && (l.bits == 8 || l.decodedRGB)) {
          for (int x = 0; x < w; ++x) {
            const uint8_t* s = band + int64_t{x} * stride;
            o[x] = TRGB{s[2], s[1], s[0]};
          }
        } else {
          for (int x = 0; x < w; ++x) {
            const int64_t i = int64_t{x} * stride;
            o[x] = TRGB{s8(i + 2), s8(i + 1), s8(i)};
          }
        }
        break;
      case tmCMYK: {
        // The file's inks turned to stored CMYK bytes (255 = no ink), then one row.
        fCMYKRow.resize(static_cast<size_t>(w) * 4);
        for (int x = 0; x < w; ++x) {
          const int64_t i = int64_t{x} * stride;
          for (int c = 0; c < 4; ++c) fCMYKRow[4 * static_cast<size_t>(x) + c] = static_cast<uint8_t>(255 - s8(i + c));
        }
        CMYKRowToRGB(fCMYKRow.data(), o, w);
        break;
      }
      case tmLab:
        for (int x = 0; x < w; ++x) {
          const uint8_t* s = band + int64_t{x} * stride;
          // Stored L runs 0..255 for 0..100; the colour formulas take 2.5 L.
          const TCIELab lab{static_cast<uint8_t>(s[0] * 250 / 255), static_cast<int8_t>(s[1]),
                            static_cast<int8_t>(s[2])};
          o[x] = LabToRGB(lab);
        }
        break;
      case tmYCbCr:
        for (int x = 0; x < w; ++x) {
          const uint8_t* s = band + int64_t{x} * stride;
          const double yy = s[0], cb = s[1] - 128.0, cr = s[2] - 128.0;
          o[x] = TRGB{Clamp8(yy + 1.772 * cb), Clamp8(yy - 0.344136 * cb - 0.714136 * cr), Clamp8(yy + 1.402 * cr)};
        }
        break;
      case tmBilevel: break;
    }
  }
  if (l.alphaIndex >= 0 && fAlpha) {
    uint8_t* a = fAlpha->Scanline(y);
    for (int x = 0; x < w; ++x) a[x] = s8(int64_t{x} * stride + l.alphaIndex);
  }
}

void TTIFFPixelReader::ReportRow() {
  ++fRowsDone;
  const int percent = static_cast<int>(int64_t{fRowsDone} * 100 / fL.height);
  if (percent != fLastPercent) {
    fLastPercent = percent;
    fProgress.Report(percent);
  }
}

// Decodes every strip or tile: segments of one band (a strip row or tile row, with every
// plane) are decoded into the band, then the band's rows go to the picture. Chunky
// strips go a row at a time, so a page stored as one strip needs no band of its size.
bool TTIFFPixelReader::DecodeBands() {
  const TLayout& l = fL;
  const bool rowAtATime = l.RowAtATime();
  const int bandRows = l.BandRows();
  if (l.model == tmBilevel) {
    fBandRowBytes = (int64_t{l.width} + 7) / 8;
  } else {
    const int stride = l.decodedRGB ? (l.spp == 1 ? 1 : 3) : l.spp;
    fBandRowBytes = int64_t{l.width} * stride * fBytesPerSample;
  }
  fBand.assign(static_cast<size_t>(fBandRowBytes * bandRows), 0);
  const int64_t rowBytes = l.decodedRGB ? l.segW * (l.spp == 1 ? 1 : 3) : l.StoredRowBytes();
  std::vector<uint8_t> stored(static_cast<size_t>(rowBytes) + 8);
  const int64_t storedRows = l.decodedRGB ? l.segH : l.StoredRows();
  const int64_t perPlane = l.across * l.down;
  const bool predict = l.predictor == kTIFFPredictorHorizontal && (l.compression == tcLZW || l.compression == tcAdobeDeflate || l.compression == tcDeflate);
  const int rowSamples = l.SegmentSamples();
  // Chunky strips of whole bytes per sample are stored exactly as band rows.
  const bool direct = rowAtATime && l.hs == 1 && l.vs == 1 &&
                      (l.bits == 8 || l.bits == 16 || l.model == tmBilevel || l.decodedRGB);
  bool ok = true;
  std::string why;  // the first bad segment, said when the page ends

  for (int64_t band = 0; band < l.down && ok; ++band) {
    const int64_t y0 = band * l.segH;
    const int rowsHere = static_cast<int>(std::min<int64_t>(l.segH, l.height - y0));
    if (!rowAtATime) std::fill(fBand.begin(), fBand.end(), uint8_t{0});
    for (int plane = 0; plane < l.Planes() && ok; ++plane) {
      for (int64_t col = 0; col < l.across && ok; ++col) {
        const int64_t x0 = col * l.segW;
        const int64_t pixels = std::min<int64_t>(l.segW, l.width - x0);
        const size_t index = static_cast<size_t>(plane * perPlane + band * l.across + col);
        std::unique_ptr<TSegmentRows> rows = OpenSegment(index, rowBytes, l.segW);
        if (!rows) {
          const bool inside = index < l.offsets.size() && l.offsets[index] > 0 && l.offsets[index] < fFileSize;
          ok = false;
          why = SegmentName(index) + (inside ? " cannot be decoded" : " lies outside the file");
          break;
        }
        for (int64_t r = 0; r < storedRows; ++r) {
          const int imageRow = static_cast<int>(r * l.vs);
          if (imageRow >= rowsHere) break;
          if (!rows->Next(stored.data())) {
            if (ok) why = "data of " + SegmentName(index) + " end early or are damaged";
            ok = false;
          }
          if (!l.decodedRGB && l.bits == 16 && l.bigEndian)
            for (int64_t i = 0; i + 1 < rowBytes; i += 2) std::swap(stored[i], stored[i + 1]);
          if (predict && !l.decodedRGB) UndoPredictor(stored.data(), l.segW, rowSamples, l.bits);
          const int bandRow = rowAtATime ? 0 : imageRow;
          if (direct) {
            // The stored row is already a band row.
            EmitRow(static_cast<int>(y0) + imageRow, stored.data());
            ReportRow();
          } else {
            if (l.hs > 1 || l.vs > 1) {
              UnpackSubsampled(stored.data(), x0, pixels, bandRow);
            } else {
              Unpack(stored.data(), x0, pixels, bandRow, plane);
            }
            if (rowAtATime) {
              for (int j = 0; j < l.vs && imageRow + j < rowsHere; ++j) {
                EmitRow(static_cast<int>(y0) + imageRow + j, fBand.data() + j * fBandRowBytes);
                ReportRow();
              }
            }
          }
          // A bad row ends the page after this segment; the segment's later rows still
          // come (a fax decoder picks up again at the next line).
          if (fProgress.Aborted()) break;
        }
      }
    }
    if (!rowAtATime) {
      for (int j = 0; j < rowsHere; ++j) {
        EmitRow(static_cast<int>(y0) + j, fBand.data() + j * fBandRowBytes);
        ReportRow();
      }
    }
    if (fProgress.Aborted()) ok = false;
  }
  if (!ok && !why.empty())
    return Fail(why + ", " + std::to_string(fRowsDone) + " of " + std::to_string(l.height) + " rows read");
  return ok;
}

bool TTIFFPixelReader::DecodeOldJPEG() {
  const int64_t offset = fPage.JPEGInterchangeFormat;
  if (offset <= 0 || offset >= fFileSize) return Fail("the old-style JPEG data lie outside the file");
  TPxStreamWindow window(fStream, fBase + offset, fFileSize - offset);
  TJPEGDecodeOptions options;
  options.ReadICC = false;
  options.ParseMetadata = false;
  TIOParamsVals scratch;
  bool aborting = false;
  TProgressRec progress = fProgress;
  progress.Aborting = &aborting;
  TPxBitmap picture;
  DecodeJPEGStream(window, picture, scratch, progress, options);
  if (aborting || picture.IsEmpty()) return Fail("the old-style JPEG data cannot be decoded");
  picture.SwitchTo(fBitmap);
  return true;
}

bool TTIFFPixelReader::Run() {
  const bool oldJPEG = fPage.Compression == tcOldJPEG ||
                       (fPage.HasJPEGInterchangeFormat && fPage.Compression != tcLZW && fPage.JPEGProc < 2);
  if (fPage.Width <= 0 || fPage.Height <= 0) return Fail("the page has no pixels");
  if (oldJPEG) return DecodeOldJPEG();
  if (fPage.Compression == tcLZW && !LZWDecoder()) return Fail("no LZW decoder is installed");
  if (!Plan()) return false;
  if (!Allocate()) return false;
  return DecodeBands();
}

}  // namespace

void DecodeTIFFStream(TPxBitmap& Bitmap, TPxStream& Stream, int& PageCountFound, TIOParamsVals& Params,
                      TProgressRec& Progress, std::unique_ptr<TPxMask>& AlphaMask, bool IgnoreAlpha,
                      bool ParamsOnly) {
  TTIFFPage page;
  PageCountFound = 0;
  const int64_t base = Stream.Position();
  if (!ReadTIFFDirectory(Stream, Params, Progress, PageCountFound, &page)) return;
  if (ParamsOnly) return;
  Stream.SetPosition(base);
  TTIFFPixelReader reader(Stream, page, Params, Progress, Bitmap, AlphaMask, IgnoreAlpha);
  const bool ok = reader.Run();
  if (!ok) {
    Progress.Fail("TIFF: the page cannot be read");  // only when no step said why
    return;
  }
  if (Params.TIFF_EnableAdjustOrientation && Params.TIFF_Orientation() != 1) {
    if (AlphaMask) {
      AlphaMask->CopyToAlphaChannel(Bitmap);
      AlphaMask.reset();
    }
    if (ApplyOrientation(Bitmap, Params.TIFF_Orientation())) Params.SetTIFF_Orientation(1);
  }
}

}  // namespace px
