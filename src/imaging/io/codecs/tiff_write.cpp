// TIFF writer: one picture as a one-page little-endian file, in strips of about 512 KB.
// Stored models: bilevel (uncompressed, LZW, PackBits, Deflate, or CCITT modified
// Huffman, T.4 one- and two-dimensional, T.6), grey at 2 to 8 and 16 bits, palette at 2
// to 8 bits from the quantizer, RGB at 8 bits (with alpha) and 16 bits, CMYK, CIE L*a*b*,
// and JPEG strips in RGB, grey, YCbCr or CMYK. Metadata: resolution, the page's strings
// and position, page number, EXIF and GPS directories, IPTC, XMP, annotations, ICC.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "imaging/io/codecs/ccitt.h"
#include "imaging/io/codecs/exif_tags.h"
#include "imaging/io/codecs/iptc.h"
#include "imaging/io/codecs/jpeg_lib.h"
#include "imaging/io/codecs/one_bit.h"
#include "imaging/io/codecs/packbits.h"
#include "imaging/io/codecs/row_io.h"
#include "imaging/io/codecs/tiff.h"
#include "imaging/io/codecs/tiff_dir.h"
#include "imaging/io/codecs/tiff_format.h"
#include "imaging/io/codecs/tiff_lzw.h"
#include "imaging/io/codecs/working_copy.h"
#include "imaging/quant/quantizer.h"
#include "platform/byte_order.h"
#include "platform/numeric.h"

namespace px {

namespace {

// The built-in encoder is the process default from start-up, so new parameters copy it.
const bool kEncoderInstalled = [] {
  DefaultTIFFLZWCompFunc() = StandardTIFFLZWEncoder;
  return true;
}();

constexpr int64_t kStripTarget = 524288;  // bytes of the picture in memory per strip
constexpr size_t kDeflateBuffer = 65536;

// Everything the page's layout depends on, fixed before a byte is written.
struct TPagePlan {
  TPxBitmap* Work = nullptr;  // the rows written come from here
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

std::string U32Bytes(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

TTIFFTagEntry MakeShortsEntry(uint16_t tag, const std::vector<uint16_t>& values) {
  TTIFFTagEntry e{tag, ttSHORT, static_cast<uint32_t>(values.size()), std::string(values.size() * 2, '\0')};
  for (size_t i = 0; i < values.size(); ++i) StoreLE16(reinterpret_cast<uint8_t*>(e.Data.data()) + 2 * i, values[i]);
  return e;
}

TTIFFTagEntry MakeLongsEntry(uint16_t tag, const std::vector<uint32_t>& values) {
  TTIFFTagEntry e{tag, ttLONG, static_cast<uint32_t>(values.size()), {}};
  for (uint32_t v : values) e.Data += U32Bytes(v);
  return e;
}

// ASCII with its terminating zero, counted with it (TIFF 6.0 requires the zero; a
// string without one makes readers warn and guess).
TTIFFTagEntry MakeTextEntry(uint16_t tag, const std::string& text) {
  std::string data = text.substr(0, text.find('\0'));
  data += '\0';
  return TTIFFTagEntry{tag, ttASCII, static_cast<uint32_t>(data.size()), std::move(data)};
}

TTIFFTagEntry MakeBytesEntry(uint16_t tag, uint16_t type, const void* data, size_t size) {
  return TTIFFTagEntry{tag, type, static_cast<uint32_t>(size), std::string(static_cast<const char*>(data), size)};
}

// An ICC profile worth storing: at least its 128-byte header and tag count, with the
// profile signature in place.
bool LooksLikeICCProfile(const std::vector<uint8_t>& p) {
  return p.size() >= 132 && std::memcmp(p.data() + 36, "acsp", 4) == 0;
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

// ---- strip coders: each strip is coded on its own and ends its code stream ----

class TStripCoder {
 public:
  TStripCoder(TPageOutput& out, const TPagePlan& plan, TIOParamsVals& params, int width)
      : fOut(out), fPlan(plan), fParams(params), fWidth(width) {}
  ~TStripCoder() {
    if (fZStarted) deflateEnd(&fZ);
  }
  TStripCoder(const TStripCoder&) = delete;
  TStripCoder& operator=(const TStripCoder&) = delete;

  bool Begin() {
    switch (fPlan.Code) {
      case tcCCITTRLE:
      case tcCCITTT4:
      case tcCCITTT6:
        fCCITT = std::make_unique<TCCITTEncoder>(fWidth, fPlan.Scheme, fPlan.TwoDimensional, fPlan.ReverseBits);
        break;
      case tcDeflate: {
        fZ = z_stream{};
        const int level = ZlibLevel(fParams.TIFF_ZIPCompression);
        if (deflateInit(&fZ, level) != Z_OK) return false;
        fZStarted = true;
        fZOut.resize(kDeflateBuffer);
        fZ.next_out = fZOut.data();
        fZ.avail_out = static_cast<uInt>(fZOut.size());
        break;
      }
      default:
        break;
    }
    fLZW.reset();
    return true;
  }

  bool Row(std::span<const uint8_t> row) {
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
      case tcDeflate:
        return Deflate(row, Z_NO_FLUSH);
      default:
        return fOut.Write(row.data(), static_cast<int64_t>(row.size()));
    }
  }

  bool End() {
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
        const bool ok = Deflate({}, Z_FINISH);
        deflateEnd(&fZ);
        fZStarted = false;
        return ok;
      }
      default:
        return fOut.Ok();
    }
  }

  // zlib's level for the parameter: 0 fast, 1 the library's default, 2 best; values
  // below the scale count as fast, values above it as best.
  static int ZlibLevel(int setting) {
    if (setting <= 0) return 1;
    if (setting == 1) return Z_DEFAULT_COMPRESSION;
    return 9;
  }

 private:
  bool Deflate(std::span<const uint8_t> in, int flush) {
    fZ.next_in = const_cast<Bytef*>(in.data());
    fZ.avail_in = static_cast<uInt>(in.size());
    for (;;) {
      const int rc = deflate(&fZ, flush);
      if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) return false;
      const bool full = fZ.avail_out == 0;
      if (full || rc == Z_STREAM_END) {
        if (!fOut.Write(fZOut.data(), static_cast<int64_t>(fZOut.size() - fZ.avail_out))) return false;
        fZ.next_out = fZOut.data();
        fZ.avail_out = static_cast<uInt>(fZOut.size());
      }
      if (rc == Z_STREAM_END) return true;
      if (flush == Z_NO_FLUSH && fZ.avail_in == 0 && !full) return true;
    }
  }

  TPageOutput& fOut;
  const TPagePlan& fPlan;
  TIOParamsVals& fParams;
  int fWidth;
  std::vector<uint8_t> fBytes;
  std::unique_ptr<TTIFFLZWContext> fLZW;
  std::unique_ptr<TCCITTEncoder> fCCITT;
  z_stream fZ{};
  bool fZStarted = false;
  std::vector<Bytef> fZOut;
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

class TRowMaker {
 public:
  TRowMaker(TPagePlan& plan, TPxBitmap& source, int64_t rowBytes)
      : fPlan(plan), fWidth(plan.Work->Width()), fRow(static_cast<size_t>(rowBytes)) {
    if (plan.Alpha) fAlpha = source.AlphaChannel();
    fValues.resize(static_cast<size_t>(fWidth));
  }

  std::span<const uint8_t> Make(int y) {
    TPxBitmap& work = *fPlan.Work;
    const uint8_t* src = work.Scanline(y);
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
      default:
        MakeFromRGB(reinterpret_cast<const TRGB*>(src), y);
        break;
    }
    if (fPlan.Predictor) Difference();
    return fRow;
  }

 private:
  void MakeFromRGB(const TRGB* px, int y) {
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
          const uint8_t* a = fAlpha->Scanline(y);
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
  void Difference() {
    const size_t s = static_cast<size_t>(fPlan.Samples);
    for (size_t i = static_cast<size_t>(fWidth) * s; i-- > s;) fRow[i] = static_cast<uint8_t>(fRow[i] - fRow[i - s]);
  }

  TPagePlan& fPlan;
  int fWidth;
  std::vector<uint8_t> fRow;
  std::vector<uint16_t> fValues;
  TPxBitmap* fAlpha = nullptr;
};

// Whether the picture's alpha channel lets anything show through.
bool AlphaIsUsed(TPxBitmap& bitmap) {
  if (!bitmap.HasAlphaChannel()) return false;
  TPxBitmap* alpha = bitmap.AlphaChannel();
  if (alpha->Width() != bitmap.Width() || alpha->Height() != bitmap.Height()) return false;
  TRowAccess access(*alpha, TPxDataAccess{pxdRead});
  for (int y = 0; y < alpha->Height(); ++y) {
    const uint8_t* a = alpha->Scanline(y);
    for (int x = 0; x < alpha->Width(); ++x)
      if (a[x] != 255) return true;
  }
  return false;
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

// Codes the picture as the model says: RGB and CMYK samples go in unconverted (a reader
// takes them as they are), grey and YCbCr through the library's conversion, YCbCr with
// chroma halved both ways as the default YCbCrSubsampling of 2, 2 states.
bool WriteJpegStrip(TPxStream& stream, TPxBitmap& work, const TPagePlan& plan, const TIOParamsVals& params,
                    TProgressRec& progress) {
  const int w = work.Width(), h = work.Height();
  TJpegCompressSetup setup;
  setup.Width = w;
  setup.Height = h;
  const bool cmyk = plan.Model == tmCMYK;
  setup.InSpace = cmyk ? JCS_CMYK : JCS_EXT_BGR;
  setup.InComponents = cmyk ? 4 : 3;
  setup.OutSpace = cmyk                      ? JCS_CMYK
                   : plan.Model == tmGrey    ? JCS_GRAYSCALE
                   : plan.Model == tmYCbCr   ? JCS_YCbCr
                                             : JCS_RGB;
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
  for (int y = 0; y < h && !progress.Aborted(); ++y) {
    uint8_t* src = work.Scanline(y);
    uint8_t* in = src;
    if (cmyk) {
      in = row.data();
      if (work.PixelFormat() == pxCMYK) {
        for (size_t i = 0; i < static_cast<size_t>(w) * 4; ++i) in[i] = static_cast<uint8_t>(255 - src[i]);
      } else {
        RGBRowToCMYK(reinterpret_cast<const TRGB*>(src), in, w);
        for (size_t i = 0; i < static_cast<size_t>(w) * 4; ++i) in[i] = static_cast<uint8_t>(255 - in[i]);
      }
    }
    if (!JpegWriteScanline(cinfo, in)) return false;
    const int per = static_cast<int>(int64_t{y + 1} * 100 / h);
    if (per != lastReported) progress.Report(lastReported = per);
  }
  if (progress.Aborted()) return false;
  return JpegFinishCompress(cinfo);
}

// ---- choosing the layout ----

bool IsCCITT(TIOTIFFCompression c) {
  return c == ioTIFF_CCITT1D || c == ioTIFF_G3FAX1D || c == ioTIFF_G3FAX2D || c == ioTIFF_G4FAX;
}

bool IsGreyPhotometric(TIOTIFFPhotometInterpret p) { return p == ioTIFF_WHITEISZERO || p == ioTIFF_BLACKISZERO; }

// The working picture, the quantizer and the normalised parameters; false when no
// working picture can be made.
bool PlanPage(TPxBitmap& bitmap, TIOParamsVals& params, TPagePlan& plan) {
  // One sample stores 1 to 8 or 16 bits; any other depth is taken as 8.
  if (params.SamplesPerPixel < 1) params.SamplesPerPixel = 3;
  if (params.SamplesPerPixel == 1 && !(params.BitsPerSample >= 1 && params.BitsPerSample <= 8) &&
      params.BitsPerSample != 16)
    params.BitsPerSample = 8;
  const bool oneBit = params.SamplesPerPixel == 1 && params.BitsPerSample == 1;
  const TPxPixelFormat format = bitmap.PixelFormat();

  // 1. The working picture: px1g for 1-bit output; px24RGB, px48RGB and pxCMYK as they
  // are otherwise, px16g for 16-bit grey, and every other picture as a px24RGB copy.
  plan.Work = &bitmap;
  if (oneBit) {
    if (format != px1g) {
      std::array<TRGB, 2> colours{};
      plan.Owned = MakeOneBitIfTwoColors(bitmap, colours);
    }
  } else {
    const bool direct = format == px24RGB || format == px48RGB || format == pxCMYK ||
                        (format == px16g && params.SamplesPerPixel == 1 && params.BitsPerSample == 16);
    if (!direct) plan.Owned = MakeWorkingCopy(bitmap, px24RGB);
  }
  if (plan.Owned) plan.Work = plan.Owned.get();
  if (!plan.Work || plan.Work->IsEmpty() || plan.Work->Width() != bitmap.Width() ||
      plan.Work->Height() != bitmap.Height())
    return false;
  const TPxPixelFormat work = plan.Work->PixelFormat();

  // 2. One sample of 2 to 8 or 16 bits: grey ramp or palette from the quantizer.
  if (params.SamplesPerPixel == 1 && params.BitsPerSample >= 2) {
    const TIOTIFFCompression c = params.TIFF_Compression;
    if (c != ioTIFF_LZW && c != ioTIFF_PACKBITS && c != ioTIFF_ZIP) params.TIFF_Compression = ioTIFF_UNCOMPRESSED;
    bool grey = true;  // px16g is grey; px48RGB and pxCMYK take their own model below
    if (work == px24RGB) {
      const int colours = std::min(1 << std::min(params.BitsPerSample, 8), 256);
      plan.Quantizer = std::make_unique<TPxQuantizer>(*plan.Work, std::span<TRGB>(plan.Palette), colours);
      grey = plan.Quantizer->Way() == TPxQuantizer::qwGrayRamp;
    }
    if (grey) {
      params.TIFF_PhotometInterpret = ioTIFF_BLACKISZERO;
    } else {
      params.TIFF_PhotometInterpret = ioTIFF_RGBPALETTE;
      if (params.BitsPerSample == 16) params.BitsPerSample = 8;
    }
  }

  // 3. Normalisation, in this order.
  auto setRGB = [&params](int samples, int bits) {
    params.SamplesPerPixel = samples, params.BitsPerSample = bits, params.TIFF_PhotometInterpret = ioTIFF_RGB;
  };
  if (params.TIFF_PhotometInterpret == ioTIFF_RGBPALETTE && params.SamplesPerPixel > 1)
    params.TIFF_PhotometInterpret = ioTIFF_RGB;
  if (work == px48RGB) setRGB(3, 16);
  if (params.BitsPerSample > 8 && params.SamplesPerPixel > 1) setRGB(3, 8);
  if (IsGreyPhotometric(params.TIFF_PhotometInterpret) && params.BitsPerSample == 8 && params.SamplesPerPixel == 3)
    params.TIFF_PhotometInterpret = ioTIFF_RGB;
  if (params.TIFF_PhotometInterpret == ioTIFF_RGB && params.SamplesPerPixel == 1 && params.BitsPerSample == 1)
    params.TIFF_PhotometInterpret = ioTIFF_BLACKISZERO;
  if (params.TIFF_PhotometInterpret == ioTIFF_YCBCR && params.TIFF_Compression != ioTIFF_JPEG)
    params.TIFF_PhotometInterpret = ioTIFF_RGB;
  if (params.TIFF_PhotometInterpret == ioTIFF_RGB && params.SamplesPerPixel > 3) params.SamplesPerPixel = 3;
  if (work == px48RGB) setRGB(3, 16);
  if (work == pxCMYK) {
    params.SamplesPerPixel = 4, params.BitsPerSample = 8;
    params.TIFF_PhotometInterpret = ioTIFF_CMYK;
  }
  // Grey of several samples has no quantizer behind it (no grey rows to store): RGB.
  if (IsGreyPhotometric(params.TIFF_PhotometInterpret) && params.SamplesPerPixel != 1 && work != px1g)
    params.TIFF_PhotometInterpret = ioTIFF_RGB;

  // 4. The stored model.
  switch (params.TIFF_PhotometInterpret) {
    case ioTIFF_WHITEISZERO:
    case ioTIFF_BLACKISZERO: plan.Model = tmGrey; break;
    case ioTIFF_RGBPALETTE: plan.Model = tmPalette; break;
    case ioTIFF_CMYK: plan.Model = tmCMYK; break;
    case ioTIFF_CIELAB: plan.Model = tmLab; break;
    default: plan.Model = tmRGB; break;
  }
  if (work == px1g) plan.Model = tmBilevel;

  // 5. The compression code.
  const TIOTIFFCompression c = params.TIFF_Compression;
  if (IsCCITT(c) && work == px1g) {
    plan.Code = c == ioTIFF_CCITT1D ? tcCCITTRLE : c == ioTIFF_G4FAX ? tcCCITTT6 : tcCCITTT4;
    plan.Scheme = c == ioTIFF_CCITT1D ? ccittModifiedHuffman : c == ioTIFF_G4FAX ? ccittT6 : ccittT4;
    plan.TwoDimensional = c == ioTIFF_G3FAX2D;
    plan.ReverseBits = params.TIFF_FillOrder == 2;
    plan.CCITTInvert = true;  // white is zero
  } else if (c == ioTIFF_LZW) {
    plan.Code = params.TIFF_LZWCompFunc ? tcLZW : tcNone;
  } else if (c == ioTIFF_JPEG || c == ioTIFF_OLDJPEG) {
    plan.Code = tcJPEG;
  } else if (c == ioTIFF_PACKBITS) {
    plan.Code = tcPackBits;
  } else if (c == ioTIFF_ZIP || c == ioTIFF_DEFLATE) {
    plan.Code = tcDeflate;
  } else {
    plan.Code = tcNone;
  }

  if (plan.Code == tcJPEG) {
    // The JPEG colour space chooses the model; samples are 8 bits.
    switch (params.TIFF_JPEGColorSpace) {
      case ioJPEG_GRAYLEV: plan.Model = tmGrey, plan.Samples = 1; break;
      case ioJPEG_YCbCr: plan.Model = tmYCbCr, plan.Samples = 3; break;
      case ioJPEG_CMYK: plan.Model = tmCMYK, plan.Samples = 4; break;
      default: plan.Model = tmRGB, plan.Samples = 3; break;
    }
    plan.Bits = 8;
    if (work != px24RGB && !(work == pxCMYK && plan.Model == tmCMYK)) {
      plan.Owned = MakeWorkingCopy(*plan.Work, px24RGB);
      plan.Work = plan.Owned.get();
      if (!plan.Work) return false;
    }
    return true;
  }

  switch (plan.Model) {
    case tmBilevel: plan.Bits = 1, plan.Samples = 1; break;
    case tmGrey:
    case tmPalette:
      plan.Bits = work == px16g ? 16 : params.BitsPerSample;
      plan.Samples = 1;
      if (work == px24RGB && !plan.Quantizer)
        plan.Quantizer = std::make_unique<TPxQuantizer>(*plan.Work, std::span<TRGB>(plan.Palette),
                                                        std::min(1 << std::min(plan.Bits, 8), 256));
      break;
    case tmCMYK: plan.Bits = 8, plan.Samples = 4; break;
    case tmLab: plan.Bits = 8, plan.Samples = 3; break;
    default: plan.Bits = work == px48RGB ? 16 : 8, plan.Samples = 3; break;
  }
  plan.Alpha = work == px24RGB && plan.Model == tmRGB &&
               (plan.Code == tcNone || plan.Code == tcLZW || plan.Code == tcPackBits) && AlphaIsUsed(bitmap);
  if (plan.Alpha) plan.Samples = 4;
  plan.Predictor = plan.Code == tcLZW && params.BitsPerSample == 8 &&
                   (params.SamplesPerPixel == 1 || params.SamplesPerPixel == 3) && plan.Model != tmPalette &&
                   plan.Model != tmGrey && plan.Model != tmBilevel && plan.Bits == 8 && !bitmap.HasAlphaChannel();
  return true;
}

uint16_t PhotometricTag(TTIFFModel model, bool inverted) {
  switch (model) {
    case tmBilevel: return inverted ? tpWhiteIsZero : tpBlackIsZero;
    case tmGrey: return tpBlackIsZero;
    case tmPalette: return tpPalette;
    case tmCMYK: return tpSeparated;
    case tmYCbCr: return tpYCbCr;
    case tmLab: return tpCIELab;
    default: return tpRGB;
  }
}

// The metadata tags ahead of the pixels: EXIF (with its directories) or description and
// resolution.
void AddMetadataTags(TPageOutput& out, TIOParamsVals& params) {
  if (!params.EXIF_HasEXIFData) {
    if (!params.TIFF_ImageDescription.empty()) out.Add(MakeTextEntry(tagImageDescription, params.TIFF_ImageDescription));
    out.Add(MakeRationalEntry(tagXResolution, {static_cast<double>(std::max(0, params.DpiX()))}));
    out.Add(MakeRationalEntry(tagYResolution, {static_cast<double>(std::max(0, params.DpiY()))}));
    out.Add(MakeShortEntry(tagResolutionUnit, kTIFFResUnitInch));
    return;
  }
  const TIOExifFields& fields = params.Exif();
  std::vector<TTIFFTagEntry> main = ExifTagEntries(fields, edMain);
  const bool hasDescription =
      std::any_of(main.begin(), main.end(), [](const TTIFFTagEntry& e) { return e.Tag == tagImageDescription; });
  if (!hasDescription && !params.TIFF_ImageDescription.empty())
    main.push_back(MakeTextEntry(tagImageDescription, params.TIFF_ImageDescription));
  if (params.EXIF_Orientation() > 0)
    main.push_back(MakeShortEntry(tagOrientation, static_cast<uint16_t>(params.EXIF_Orientation())));
  // The resolution fields hold dots per inch; the unit says how the file states them.
  const int unit = fields.EXIF_ResolutionUnit == 1 || fields.EXIF_ResolutionUnit == 3 ? fields.EXIF_ResolutionUnit : 2;
  const double factor = unit == 3 ? 2.54 : 1.0;
  const double resX = fields.EXIF_XResolution > 0 ? fields.EXIF_XResolution : std::max(0, params.DpiX());
  const double resY = fields.EXIF_YResolution > 0 ? fields.EXIF_YResolution : std::max(0, params.DpiY());
  main.push_back(MakeRationalEntry(tagXResolution, {resX / factor}));
  main.push_back(MakeRationalEntry(tagYResolution, {resY / factor}));
  main.push_back(MakeShortEntry(tagResolutionUnit, static_cast<uint16_t>(unit)));

  std::vector<TTIFFTagEntry> exif = ExifTagEntries(fields, edExif);
  if (fields.EXIF_ExifVersion.empty()) exif.push_back(MakeBytesEntry(36864, ttUNDEFINED, "0230", 4));
  if (!fields.EXIF_MakerNote.empty())
    exif.push_back(MakeBytesEntry(kTagMakerNote, ttUNDEFINED, fields.EXIF_MakerNote.data(), fields.EXIF_MakerNote.size()));
  const std::vector<TTIFFTagEntry> interop = ExifTagEntries(fields, edInterop);
  if (!interop.empty()) exif.push_back(MakeLongEntry(kTagInteropIFD, out.AddDirectory(interop)));
  main.push_back(MakeLongEntry(kTagExifIFD, out.AddDirectory(exif)));
  const std::vector<TTIFFTagEntry> gps = ExifTagEntries(fields, edGPS);
  if (!gps.empty()) main.push_back(MakeLongEntry(kTagGPSIFD, out.AddDirectory(gps)));
  for (TTIFFTagEntry& e : main) out.Add(std::move(e));
}

}  // namespace

int EncodeTIFFStream(TPxStream& Stream, TPxBitmap& Bitmap, TIOParamsVals& Params, TProgressRec& Progress) {
  Progress.Report(0);
  if (Progress.Aborted()) return 1;
  if (Bitmap.IsEmpty() || Bitmap.PixelFormat() == pxnull || Bitmap.Width() <= 0 || Bitmap.Height() <= 0) {
    Progress.Abort();
    return 1;
  }
  TRowAccess readOnly(Bitmap, TPxDataAccess{pxdRead});
  TPagePlan plan;
  if (!PlanPage(Bitmap, Params, plan)) {
    Progress.Abort();
    return 1;
  }
  TPxBitmap& work = *plan.Work;
  const int w = work.Width(), h = work.Height();
  const int64_t rowBytes = (int64_t{w} * plan.Bits * plan.Samples + 7) / 8;

  TPageOutput out(Stream);
  out.Start();

  // The tags, with long values written as they come.
  AddMetadataTags(out, Params);
  out.Add(MakeLongEntry(tagImageWidth, static_cast<uint32_t>(w)));
  out.Add(MakeLongEntry(tagImageLength, static_cast<uint32_t>(h)));
  out.Add(MakeShortsEntry(tagBitsPerSample, std::vector<uint16_t>(static_cast<size_t>(plan.Samples), static_cast<uint16_t>(plan.Bits))));
  out.Add(MakeShortEntry(tagCompression, plan.Code));
  out.Add(MakeShortEntry(tagPhotometricInterpretation, PhotometricTag(plan.Model, plan.CCITTInvert)));
  if (!Params.TIFF_DocumentName.empty()) out.Add(MakeTextEntry(tagDocumentName, Params.TIFF_DocumentName));
  if (plan.CCITTInvert) {
    out.Add(MakeShortEntry(tagFillOrder, plan.ReverseBits ? kTIFFFillLSB2MSB : kTIFFFillMSB2LSB));
    out.Add(MakeShortEntry(tagPlanarConfiguration, kTIFFPlanarContig));
    out.Add(MakeShortEntry(tagCleanFaxData, 0));
  }
  out.Add(MakeShortEntry(tagSamplesPerPixel, static_cast<uint16_t>(plan.Samples)));
  // The colours are not premultiplied by the alpha: unassociated alpha (2), so that
  // readers show them as they are.
  if (plan.Alpha) out.Add(MakeShortEntry(tagExtraSamples, kTIFFExtraUnassociatedAlpha));
  if (plan.Predictor) out.Add(MakeShortEntry(tagPredictor, kTIFFPredictorHorizontal));
  if (!Params.TIFF_PageName.empty()) out.Add(MakeTextEntry(tagPageName, Params.TIFF_PageName));
  if (Params.TIFF_XPos != 0) out.Add(MakeRationalEntry(tagXPosition, {static_cast<double>(Params.TIFF_XPos)}));
  if (Params.TIFF_YPos != 0) out.Add(MakeRationalEntry(tagYPosition, {static_cast<double>(Params.TIFF_YPos)}));
  // The options tag of the page's own coding: T.4 for code 3, T.6 for code 4.
  if (plan.Code == tcCCITTT4) out.Add(MakeLongEntry(tagT4Options, plan.TwoDimensional ? 1 : 0));
  if (plan.Code == tcCCITTT6) out.Add(MakeLongEntry(tagT6Options, 0));
  out.Add(MakeLongEntry(tagNewSubfileType, 0));
  if (Params.TIFF_PageNumber >= 0 || Params.TIFF_PageCount >= 0)
    out.Add(MakeShortsEntry(tagPageNumber, {static_cast<uint16_t>(std::clamp(Params.TIFF_PageNumber, 0, 65535)),
                                  static_cast<uint16_t>(std::clamp(Params.TIFF_PageCount, 0, 65535))}));
  if (!Params.IPTC_Info.empty()) {
    const std::string iptc = BuildIPTCRecords(Params.IPTC_Info);
    if (!iptc.empty()) out.Add(MakeBytesEntry(tagIPTC, ttUNDEFINED, iptc.data(), iptc.size()));
  }
  if (!Params.XMP_Info.empty()) out.Add(MakeBytesEntry(700, ttBYTE, Params.XMP_Info.data(), Params.XMP_Info.size()));
  if (!Params.ImagingAnnot.empty())
    out.Add(MakeBytesEntry(tagImagingAnnotation, ttBYTE, Params.ImagingAnnot.data(), Params.ImagingAnnot.size()));
  if (LooksLikeICCProfile(Params.InputICCProfile))
    out.Add(MakeBytesEntry(tagICCProfile, ttUNDEFINED, Params.InputICCProfile.data(), Params.InputICCProfile.size()));
  if (plan.Model == tmPalette) {
    // 2^bits entries of reds, then greens, then blues, 8-bit values spread to 16 bits.
    const size_t n = size_t{1} << plan.Bits;
    std::vector<uint16_t> map(3 * n);
    for (size_t i = 0; i < n && i < plan.Palette.size(); ++i) {
      map[i] = static_cast<uint16_t>(plan.Palette[i].r * 257);
      map[n + i] = static_cast<uint16_t>(plan.Palette[i].g * 257);
      map[2 * n + i] = static_cast<uint16_t>(plan.Palette[i].b * 257);
    }
    out.Add(MakeShortsEntry(tagColorMap, map));
  }
  if (!out.Ok()) {
    Progress.Abort();
    return 1;
  }

  // The strips.
  int64_t rowsPerStrip = h;
  if (plan.Code != tcDeflate && plan.Code != tcJPEG) {
    const int64_t n = std::clamp<int64_t>(int64_t{h} * work.RowLen() / kStripTarget, 1, h);
    rowsPerStrip = h / n;
  }
  std::vector<uint32_t> offsets, counts;
  TRowAccess workReadOnly(work, TPxDataAccess{pxdRead});
  if (plan.Code == tcJPEG) {
    const uint32_t at = out.Offset();
    const bool ok = WriteJpegStrip(Stream, work, plan, Params, Progress);
    if (!ok || Progress.Aborted()) {
      Progress.Abort();
      return 1;
    }
    offsets.push_back(at);
    counts.push_back(out.Offset() - at);
  } else {
    TRowMaker rows(plan, Bitmap, rowBytes);
    TStripCoder coder(out, plan, Params, w);
    int lastReported = -1;
    for (int64_t y0 = 0; y0 < h; y0 += rowsPerStrip) {
      const uint32_t at = out.Offset();
      bool ok = coder.Begin();
      const int64_t y1 = std::min<int64_t>(h, y0 + rowsPerStrip);
      for (int64_t y = y0; ok && y < y1; ++y) {
        ok = coder.Row(rows.Make(static_cast<int>(y)));
        const int per = static_cast<int>((y + 1) * 100 / h);
        if (per != lastReported) Progress.Report(lastReported = per);
        if (Progress.Aborted()) ok = false;
      }
      if (ok) ok = coder.End();
      if (!ok || !out.Ok()) {
        Progress.Abort();
        return 1;
      }
      offsets.push_back(at);
      counts.push_back(out.Offset() - at);
    }
  }
  out.Add(MakeLongEntry(tagRowsPerStrip, static_cast<uint32_t>(rowsPerStrip)));
  out.Add(offsets.size() == 1 ? MakeLongEntry(tagStripOffsets, offsets[0]) : MakeLongsEntry(tagStripOffsets, offsets));
  out.Add(counts.size() == 1 ? MakeLongEntry(tagStripByteCounts, counts[0]) : MakeLongsEntry(tagStripByteCounts, counts));

  // The directory, and the header pointing at it.
  out.Finish();
  if (!out.Ok()) Progress.Abort();
  return 1;
}

}  // namespace px
