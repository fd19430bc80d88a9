// The TIFF writer's rows and strip coders: rows of the working picture in the file's
// layout, then coded strip by strip (uncompressed, LZW, PackBits, Deflate, CCITT), or the
// whole page as one JPEG strip.
#include <libdeflate.h>

#include <algorithm>
#include <cstring>

#include "imaging/buffer/colorspace.h"
#include "imaging/io/codecs/jpeg_lib.h"
#include "imaging/io/codecs/packbits.h"
#include "imaging/io/codecs/tiff_write_page.h"
#include "platform/byte_order.h"
#include "platform/numeric.h"

namespace px::tiff_writer {

namespace {

// Frees a libdeflate compressor.
struct TFreeCompressor {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

class TBuiltInStripCoder final : public TStripCoder {
 public:
  TBuiltInStripCoder(TPageOutput& out, const TPagePlan& plan, TIOParamsVals& params, int width)
      : fOut(out), fPlan(plan), fParams(params), fWidth(width) {}

  bool Begin() override {
    switch (fPlan.Code) {
      case tcCCITTRLE:
      case tcCCITTT4:
      case tcCCITTT6:
        fCCITT = std::make_unique<TCCITTEncoder>(fWidth, fPlan.Scheme, fPlan.TwoDimensional, fPlan.ReverseBits);
        break;
      case tcDeflate:
        // A strip is gathered whole and compressed in one call: libdeflate works on whole
        // buffers, faster than a zlib stream, and writes a standard zlib stream.
        if (!fCompressor) fCompressor.reset(libdeflate_alloc_compressor(DeflateLevel(fParams.TIFF_ZIPCompression)));
        if (!fCompressor) return false;
        fStrip.clear();
        break;
      default: break;
    }
    fLZW.reset();
    return true;
  }

  bool Row(std::span<const uint8_t> row) override {
    switch (fPlan.Code) {
      case tcLZW:
        if (!fParams.TIFF_LZWCompFunc(row, fOut.Stream(), fLZW)) return false;
        return fOut.Ok();
      case tcPackBits:
        fBytes.clear();
        PackBitsEncodeRow(row, fBytes);
        return fOut.Write(fBytes.data(), static_cast<int64_t>(fBytes.size()));
      case tcCCITTRLE:
      case tcCCITTT4:
      case tcCCITTT6:
        fBytes.clear();
        fCCITT->EncodeRow(row, fBytes);
        return fOut.Write(fBytes.data(), static_cast<int64_t>(fBytes.size()));
      case tcDeflate: fStrip.insert(fStrip.end(), row.begin(), row.end()); return true;
      default: return fOut.Write(row.data(), static_cast<int64_t>(row.size()));
    }
  }

  bool End() override {
    switch (fPlan.Code) {
      case tcLZW:
        if (!fParams.TIFF_LZWCompFunc({}, fOut.Stream(), fLZW)) return false;
        fLZW.reset();
        return fOut.Ok();
      case tcCCITTRLE:
      case tcCCITTT4:
      case tcCCITTT6:
        fBytes.clear();
        fCCITT->Finish(fBytes);
        fCCITT.reset();
        return fOut.Write(fBytes.data(), static_cast<int64_t>(fBytes.size()));
      case tcDeflate: {
        // Room for half the rows first (pictures rarely do worse), the worst case if not.
        size_t size = 0;
        for (const size_t room :
             {fStrip.size() / 2 + 65536, libdeflate_zlib_compress_bound(fCompressor.get(), fStrip.size())}) {
          fBytes.resize(room);
          size =
              libdeflate_zlib_compress(fCompressor.get(), fStrip.data(), fStrip.size(), fBytes.data(), fBytes.size());
          if (size != 0) break;
        }
        fStrip = {};
        if (size == 0) return false;
        const bool written = fOut.Write(fBytes.data(), static_cast<int64_t>(size));
        fBytes = {};
        return written;
      }
      default: return fOut.Ok();
    }
  }

  // The compression level for the parameter, on zlib's scale: 0 fast (1), 1 zlib's
  // default (6), 2 best (9); values below the scale count as fast, values above it as best.
  static int DeflateLevel(int setting) {
    if (setting <= 0) return 1;
    if (setting == 1) return 6;
    return 9;
  }

 private:
  TPageOutput& fOut;
  const TPagePlan& fPlan;
  TIOParamsVals& fParams;
  int fWidth;
  std::vector<uint8_t> fBytes;
  std::unique_ptr<TTIFFLZWContext> fLZW;
  std::unique_ptr<TCCITTEncoder> fCCITT;
  std::unique_ptr<libdeflate_compressor, TFreeCompressor> fCompressor;
  std::vector<uint8_t> fStrip;  // the Deflate strip's rows so far
};

// ---- rows in the file's layout, before compression ----

// Packs one value per pixel at bits each (1 to 8), most significant first; 16 bits go
// as little-endian words.
void PackValues(const std::vector<uint16_t>& values, int bits, std::vector<uint8_t>& row) {
  std::fill(row.begin(), row.end(), 0);
  if (bits == 16) {
    for (size_t x = 0; x < values.size(); ++x) StoreLE16(&row[2 * x], values[x]);
    return;
  }
  if (bits == 8) {
    for (size_t x = 0; x < values.size(); ++x) row[x] = static_cast<uint8_t>(values[x]);
    return;
  }
  const unsigned mask = (1u << bits) - 1;
  size_t bit = 0;
  for (uint16_t v : values) {
    // A value may straddle two bytes at 3, 5, 6 and 7 bits.
    const unsigned shifted = (v & mask) << (16 - bits - (bit & 7));
    row[bit >> 3] |= static_cast<uint8_t>(shifted >> 8);
    if (((bit & 7) + bits) > 8) row[(bit >> 3) + 1] |= static_cast<uint8_t>(shifted);
    bit += static_cast<size_t>(bits);
  }
}

// ---- JPEG: the whole page as one strip holding a complete JPEG stream ----

struct TJpegStripState {
  jpeg_compress_struct Cinfo{};
  TJpegErrorMgr Err;
  TJpegDestMgr Dest;
  bool Created = false;
  ~TJpegStripState() {
    if (Created) jpeg_destroy_compress(&Cinfo);
  }
};

}  // namespace

std::unique_ptr<TStripCoder> MakeStripCoder(TPageOutput& out, const TPagePlan& plan, TIOParamsVals& params, int width) {
  return std::make_unique<TBuiltInStripCoder>(out, plan, params, width);
}

TRowMaker::TRowMaker(TPagePlan& plan, const TPxBitmap& source, int64_t rowBytes)
    : fPlan(plan), fWidth(plan.Work->Width()), fRow(static_cast<size_t>(rowBytes)), fWorkRows(plan.Work->ReadRows()) {
  if (plan.Alpha) fAlpha = source.ExistingAlphaChannel();
  fValues.resize(static_cast<size_t>(fWidth));
}

std::span<const uint8_t> TRowMaker::Make(int y) {
  const TPxBitmap& work = *fPlan.Work;
  const uint8_t* src = fWorkRows.Row(y);
  const int w = fWidth;
  uint8_t* out = fRow.data();
  switch (work.PixelFormat()) {
    case px1g:
      std::memcpy(out, src, fRow.size());
      if (fPlan.CCITTInvert)
        for (uint8_t& b : fRow) b = static_cast<uint8_t>(~b);
      break;
    case px16g: {
      const auto* words = reinterpret_cast<const uint16_t*>(src);
      for (int x = 0; x < w; ++x) StoreLE16(out + 2 * x, words[x]);
      break;
    }
    case px48RGB: {
      const auto* px = reinterpret_cast<const TRGB48*>(src);
      for (int x = 0; x < w; ++x) {
        StoreLE16(out + 6 * x, px[x].r);
        StoreLE16(out + 6 * x + 2, px[x].g);
        StoreLE16(out + 6 * x + 4, px[x].b);
      }
      break;
    }
    case pxCMYK:
      // Stored inverted (255 = no ink); the file holds ink amounts.
      for (size_t i = 0; i < static_cast<size_t>(w) * 4; ++i) out[i] = static_cast<uint8_t>(255 - src[i]);
      break;
    default: MakeFromRGB(reinterpret_cast<const TRGB*>(src), y); break;
  }
  if (fPlan.Predictor) Difference();
  return fRow;
}

void TRowMaker::MakeFromRGB(const TRGB* px, int y) {
  const int w = fWidth;
  uint8_t* out = fRow.data();
  switch (fPlan.Model) {
    case tmGrey:
    case tmPalette: {
      // A grey page stores the ramp's index; at 16 bits the index spreads over the range.
      const int scale = fPlan.Bits == 16 ? 257 : 1;
      for (int x = 0; x < w; ++x)
        fValues[x] = static_cast<uint16_t>(std::max(0, fPlan.Quantizer->ColorToIndex(px[x])) * scale);
      PackValues(fValues, fPlan.Bits, fRow);
      break;
    }
    case tmCMYK:
      // The whole row at once (one colour transform call), then the stored inverted inks
      // turned to ink amounts.
      RGBRowToCMYK(px, out, w);
      for (size_t i = 0; i < static_cast<size_t>(w) * 4; ++i) out[i] = static_cast<uint8_t>(255 - out[i]);
      break;
    case tmLab:
      for (int x = 0; x < w; ++x) {
        const TCIELab lab = RGBToLab(px[x]);
        // The buffer keeps 2.5 L; the file's 8-bit L* spans 0 to 255 for 0 to 100.
        out[3 * x] = static_cast<uint8_t>(std::min<int64_t>(255, Round(lab.l * 1.02)));
        out[3 * x + 1] = static_cast<uint8_t>(lab.a);
        out[3 * x + 2] = static_cast<uint8_t>(lab.b);
      }
      break;
    default:
      if (fAlpha) {
        const uint8_t* a = fAlpha->ReadRows().Row(y);
        for (int x = 0; x < w; ++x) {
          out[4 * x] = px[x].r, out[4 * x + 1] = px[x].g, out[4 * x + 2] = px[x].b;
          out[4 * x + 3] = a[x];
        }
      } else {
        for (int x = 0; x < w; ++x) out[3 * x] = px[x].r, out[3 * x + 1] = px[x].g, out[3 * x + 2] = px[x].b;
      }
      break;
  }
}

// Horizontal differencing of 8-bit samples, from the right end so that every sample
// still sees its left neighbour's original value.
void TRowMaker::Difference() {
  const size_t s = static_cast<size_t>(fPlan.Samples);
  for (size_t i = static_cast<size_t>(fWidth) * s; i-- > s;) fRow[i] = static_cast<uint8_t>(fRow[i] - fRow[i - s]);
}

// Codes the picture as the model says: RGB and CMYK samples go in unconverted (a reader
// takes them as they are), grey and YCbCr through the library's conversion, YCbCr with
// chroma halved both ways as the default YCbCrSubsampling of 2, 2 states.
bool WriteJpegStrip(TPxStream& stream, const TPxBitmap& work, const TPagePlan& plan, const TIOParamsVals& params,
                    TProgressRec& progress) {
  const int w = work.Width(), h = work.Height();
  TJpegCompressSetup setup;
  setup.Width = w;
  setup.Height = h;
  const bool cmyk = plan.Model == tmCMYK;
  setup.InSpace = cmyk ? JCS_CMYK : JCS_EXT_BGR;
  setup.InComponents = cmyk ? 4 : 3;
  setup.OutSpace = cmyk ? JCS_CMYK : plan.Model == tmGrey ? JCS_GRAYSCALE : plan.Model == tmYCbCr ? JCS_YCbCr : JCS_RGB;
  setup.XDensity = static_cast<UINT16>(std::clamp(params.DpiX(), 1, 65535));
  setup.YDensity = static_cast<UINT16>(std::clamp(params.DpiY(), 1, 65535));
  setup.Quality = params.TIFF_JPEGQuality;
  if (setup.OutSpace == JCS_YCbCr) setup.LumaH = 2, setup.LumaV = 2;

  auto state = std::make_unique<TJpegStripState>();
  j_compress_ptr cinfo = &state->Cinfo;
  cinfo->err = InitJpegErrorMgr(state->Err, progress);
  if (!JpegCreateCompress(cinfo)) return false;
  state->Created = true;
  SetJpegDest(cinfo, state->Dest, stream, progress);
  if (!JpegSetupCompress(cinfo, setup) || !JpegStartCompress(cinfo)) return false;

  std::vector<uint8_t> row(static_cast<size_t>(w) * 4);
  int lastReported = -1;
  const TPxRowReader rows = work.ReadRows();
  for (int y = 0; y < h && !progress.Aborted(); ++y) {
    const uint8_t* src = rows.Row(y);
    const uint8_t* in = src;
    if (cmyk) {
      uint8_t* inks = row.data();
      if (work.PixelFormat() == pxCMYK) {
        for (size_t i = 0; i < static_cast<size_t>(w) * 4; ++i) inks[i] = static_cast<uint8_t>(255 - src[i]);
      } else {
        RGBRowToCMYK(reinterpret_cast<const TRGB*>(src), inks, w);
        for (size_t i = 0; i < static_cast<size_t>(w) * 4; ++i) inks[i] = static_cast<uint8_t>(255 - inks[i]);
      }
      in = inks;
    }
    if (!JpegWriteScanline(cinfo, in)) return false;
    const int per = static_cast<int>(int64_t{y + 1} * 100 / h);
    if (per != lastReported) progress.Report(lastReported = per);
  }
  if (progress.Aborted()) return false;
  return JpegFinishCompress(cinfo);
}

}  // namespace px::tiff_writer
