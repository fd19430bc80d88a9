#pragma once

// The TIFF writer's inner parts, shared by its three files:
//   tiff_write.cpp         the page: the tags, the strips in order, the directory;
//   tiff_write_plan.cpp    the page plan: the working picture and the stored model,
//                          bits, samples and compression the parameters come to;
//   tiff_write_strips.cpp  rows in the file's layout and the strip coders
//                          (uncompressed, LZW, PackBits, Deflate, CCITT, JPEG).

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "imaging/buffer/pxbitmap.h"
#include "imaging/io/codecs/ccitt.h"
#include "imaging/io/codecs/exif_tags.h"
#include "imaging/io/codecs/tiff_dir.h"
#include "imaging/io/codecs/tiff_format.h"
#include "imaging/io/params.h"
#include "imaging/io/progress.h"
#include "imaging/quant/quantizer.h"
#include "platform/byte_order.h"
#include "platform/stream.h"

namespace px::tiff_writer {

// Everything the page's layout depends on, fixed before a byte is written.
struct TPagePlan {
  const TPxBitmap* Work = nullptr;  // the rows written come from here
  std::unique_ptr<TPxBitmap> Owned;
  TTIFFModel Model = tmRGB;
  int Bits = 8;     // per sample, as stored
  int Samples = 3;  // per pixel, as stored, alpha included
  bool Alpha = false;
  bool Predictor = false;
  uint16_t Code = tcNone;
  bool CCITTInvert = false;
  TCCITTScheme Scheme = ccittModifiedHuffman;
  bool TwoDimensional = false;
  bool ReverseBits = false;
  std::array<TRGB, 256> Palette{};
  std::unique_ptr<TPxQuantizer> Quantizer;
};

// The working picture, the quantizer and the normalised parameters; false when no
// working picture can be made.
bool PlanPage(const TPxBitmap& bitmap, TIOParamsVals& params, TPagePlan& plan);

// A 32-bit value as its 4 little-endian bytes.
inline std::string U32Bytes(uint32_t v) {
  uint8_t b[4];
  StoreLE32(b, v);
  return std::string(reinterpret_cast<const char*>(b), 4);
}

// ---- the output: header, values, strips and directory, all offsets from the base ----

class TPageOutput {
 public:
  explicit TPageOutput(TPxStream& stream) : fStream(stream), fBase(stream.Position()) {}

  bool Ok() const { return fOk; }
  TPxStream& Stream() { return fStream; }

  bool Write(const void* data, int64_t count) {
    if (count <= 0 || !fOk) return fOk;
    if (fStream.Write(data, count) != count) fOk = false;
    return fOk;
  }
  bool Write(const std::string& s) { return Write(s.data(), static_cast<int64_t>(s.size())); }

  // The position as a file offset; a file past 4 GB cannot be addressed and fails.
  uint32_t Offset() {
    const int64_t at = fStream.Position() - fBase;
    if (at < 0 || at > std::numeric_limits<uint32_t>::max()) {
      fOk = false;
      return 0;
    }
    return static_cast<uint32_t>(at);
  }

  void PadToEven() {
    if (Offset() & 1) Write("\0", 1);
  }

  // Records an entry; a value longer than the entry's 4-byte field is written now, at an
  // even offset, and the field names that offset.
  void Add(TTIFFTagEntry e) {
    if (e.Data.size() > 4) {
      PadToEven();
      const uint32_t at = Offset();
      Write(e.Data);
      e.Data = U32Bytes(at);
    }
    fEntries.push_back(std::move(e));
  }

  // A sub-directory (EXIF, GPS, interoperability) with its values, at an even offset.
  uint32_t AddDirectory(const std::vector<TTIFFTagEntry>& entries) {
    PadToEven();
    const uint32_t at = Offset();
    Write(SerializeTIFFDirectory(entries, at, 0));
    return at;
  }

  // The header's placeholder; Finish fills it in.
  void Start() { Write(std::string(8, '\0')); }

  // The directory at the next even offset, then the header pointing at it: a file cut
  // short never has a header that points at a partial directory.
  void Finish() {
    PadToEven();
    const uint32_t ifdAt = Offset();
    if (!fOk) return;
    // Every long value is written already, so each entry's data fits its field.
    Write(SerializeTIFFDirectory(fEntries, ifdAt, 0));
    if (!fOk) return;
    const int64_t end = fStream.Position();
    fStream.SetPosition(fBase);
    Write(std::string("II\x2A\0", 4) + U32Bytes(ifdAt));
    fStream.SetPosition(end);
  }

 private:
  TPxStream& fStream;
  int64_t fBase;
  bool fOk = true;
  std::vector<TTIFFTagEntry> fEntries;
};

// Codes the rows of the strips: each strip is coded on its own and ends its code stream.
class TStripCoder {
 public:
  virtual ~TStripCoder() = default;
  virtual bool Begin() = 0;
  virtual bool Row(std::span<const uint8_t> row) = 0;
  virtual bool End() = 0;
};

// The coder for the plan's compression (every one but JPEG), writing to out.
std::unique_ptr<TStripCoder> MakeStripCoder(TPageOutput& out, const TPagePlan& plan, TIOParamsVals& params, int width);

// Rows of the working picture in the file's layout (bits, samples, alpha, predictor),
// before compression; the span is valid until the next call.
class TRowMaker {
 public:
  TRowMaker(TPagePlan& plan, const TPxBitmap& source, int64_t rowBytes);
  std::span<const uint8_t> Make(int y);

 private:
  void MakeFromRGB(const TRGB* px, int y);
  void Difference();

  TPagePlan& fPlan;
  int fWidth;
  std::vector<uint8_t> fRow;
  std::vector<uint16_t> fValues;
  const TPxBitmap* fAlpha = nullptr;
  TPxRowReader fWorkRows;
};

// The whole page as one strip holding a complete JPEG stream.
bool WriteJpegStrip(TPxStream& stream, const TPxBitmap& work, const TPagePlan& plan, const TIOParamsVals& params,
                    TProgressRec& progress);

}  // namespace px::tiff_writer
