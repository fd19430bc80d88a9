#pragma once

// The TIFF reader's inner parts, shared by its three files:
//   tiff_read.cpp             the page: its layout from the tags, the size checks, the
//                             picture's allocation and the loop over strips and tiles;
//   tiff_read_segments.cpp    the strip and tile decoders (uncompressed, PackBits, LZW,
//                             Deflate, CCITT, JPEG) and the horizontal predictor;
//   tiff_read_photometric.cpp stored samples into the band, and band rows into picture
//                             rows by colour model (grey, palette, RGB, CMYK, Lab, YCbCr).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/buffer/pxbitmap.h"
#include "imaging/buffer/pxmask.h"
#include "imaging/io/codecs/tiff_dir.h"
#include "imaging/io/codecs/tiff_format.h"
#include "imaging/io/params.h"
#include "imaging/io/progress.h"
#include "platform/stream.h"

namespace px::tiff_reader {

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

// Uncompressed rows straight from the stream, count bytes from start (no copy of a whole
// strip in memory); reverse flips the bit order of every byte.
std::unique_ptr<TSegmentRows> OpenRawRows(TPxStream& stream, int64_t start, int64_t count, int64_t rowBytes,
                                          bool reverse);

// The rows of one compressed segment whose bytes are data, or null when the page's
// compression has no decoder here (or CCITT coding of a page that is not bilevel).
std::unique_ptr<TSegmentRows> OpenCodedRows(std::vector<uint8_t> data, const TLayout& layout, const TTIFFPage& page,
                                            const TTIFFLZWDecompFunc& lzw, TIOParamsVals& params, int64_t rowBytes,
                                            int64_t width);

// Undoes horizontal differencing on one stored row of 8- or 16-bit samples.
void UndoPredictor(uint8_t* row, int64_t pixels, int samples, int bits);

// The page decoder.
class TTIFFPixelReader {
 public:
  TTIFFPixelReader(TPxStream& stream, TTIFFPage& page, TIOParamsVals& params, TProgressRec& progress, TPxBitmap& bitmap,
                   std::unique_ptr<TPxMask>& alpha, bool ignoreAlpha)
      : fStream(stream),
        fPage(page),
        fParams(params),
        fProgress(progress),
        fBitmap(bitmap),
        fAlpha(alpha),
        fIgnoreAlpha(ignoreAlpha),
        fBase(stream.Position()),
        fFileSize(stream.Size() - stream.Position()),
        fRows(bitmap.UpdateRows()) {}

  bool Run();
  // Keeps the reason (the first one given wins) and returns false.
  bool Fail(const std::string& why) {
    fProgress.Fail("TIFF: " + why);
    return false;
  }
  std::string SegmentName(size_t index) const { return (fL.tiled ? "tile " : "strip ") + std::to_string(index); }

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
  // In tiff_read_photometric.cpp.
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
  TPxRowWriter fRows;  // the picture's rows
};

}  // namespace px::tiff_reader
