// TIFF writer: one picture as a one-page little-endian file, in strips of about 512 KB.
// Stored models: bilevel (uncompressed, LZW, PackBits, Deflate, or CCITT modified
// Huffman, T.4 one- and two-dimensional, T.6), grey at 2 to 8 and 16 bits, palette at 2
// to 8 bits from the quantizer, RGB at 8 bits (with alpha) and 16 bits, CMYK, CIE L*a*b*,
// and JPEG strips in RGB, grey, YCbCr or CMYK. Metadata: resolution, the page's strings
// and position, page number, EXIF and GPS directories, IPTC, XMP, annotations, ICC.
// The page plan and the strip coders live beside this file (see tiff_write_page.h).
#include <algorithm>
#include <cstring>
#include <vector>

#include "imaging/io/codecs/exif_tags.h"
#include "imaging/io/codecs/iptc.h"
#include "imaging/io/codecs/tiff_format.h"
#include "imaging/io/codecs/tiff_lzw.h"
#include "imaging/io/codecs/tiff_write_page.h"
#include "platform/byte_order.h"

namespace px {

namespace {

using namespace tiff_writer;

// The built-in encoder is the process default from start-up, so new parameters copy it.
const bool kEncoderInstalled = [] {
  DefaultTIFFLZWCompFunc() = StandardTIFFLZWEncoder;
  return true;
}();

constexpr int64_t kStripTarget = 524288;  // bytes of the picture in memory per strip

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
    if (!params.TIFF_ImageDescription.empty())
      out.Add(MakeTextEntry(tagImageDescription, params.TIFF_ImageDescription));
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
    exif.push_back(
        MakeBytesEntry(kTagMakerNote, ttUNDEFINED, fields.EXIF_MakerNote.data(), fields.EXIF_MakerNote.size()));
  const std::vector<TTIFFTagEntry> interop = ExifTagEntries(fields, edInterop);
  if (!interop.empty()) exif.push_back(MakeLongEntry(kTagInteropIFD, out.AddDirectory(interop)));
  main.push_back(MakeLongEntry(kTagExifIFD, out.AddDirectory(exif)));
  const std::vector<TTIFFTagEntry> gps = ExifTagEntries(fields, edGPS);
  if (!gps.empty()) main.push_back(MakeLongEntry(kTagGPSIFD, out.AddDirectory(gps)));
  for (TTIFFTagEntry& e : main) out.Add(std::move(e));
}

}  // namespace

int EncodeTIFFStream(TPxStream& Stream, const TPxBitmap& Bitmap, TIOParamsVals& Params, TProgressRec& Progress) {
  Progress.Report(0);
  if (Progress.Aborted()) return 1;
  if (Bitmap.IsEmpty() || Bitmap.PixelFormat() == pxnull || Bitmap.Width() <= 0 || Bitmap.Height() <= 0) {
    Progress.Abort();
    return 1;
  }
  TPagePlan plan;
  if (!PlanPage(Bitmap, Params, plan)) {
    Progress.Abort();
    return 1;
  }
  const TPxBitmap& work = *plan.Work;
  const int w = work.Width(), h = work.Height();
  const int64_t rowBytes = (int64_t{w} * plan.Bits * plan.Samples + 7) / 8;

  TPageOutput out(Stream);
  out.Start();

  // The tags, with long values written as they come.
  AddMetadataTags(out, Params);
  out.Add(MakeLongEntry(tagImageWidth, static_cast<uint32_t>(w)));
  out.Add(MakeLongEntry(tagImageLength, static_cast<uint32_t>(h)));
  out.Add(MakeShortsEntry(tagBitsPerSample,
                          std::vector<uint16_t>(static_cast<size_t>(plan.Samples), static_cast<uint16_t>(plan.Bits))));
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
    const std::unique_ptr<TStripCoder> coder = MakeStripCoder(out, plan, Params, w);
    int lastReported = -1;
    for (int64_t y0 = 0; y0 < h; y0 += rowsPerStrip) {
      const uint32_t at = out.Offset();
      bool ok = coder->Begin();
      const int64_t y1 = std::min<int64_t>(h, y0 + rowsPerStrip);
      for (int64_t y = y0; ok && y < y1; ++y) {
        ok = coder->Row(rows.Make(static_cast<int>(y)));
        const int per = static_cast<int>((y + 1) * 100 / h);
        if (per != lastReported) Progress.Report(lastReported = per);
        if (Progress.Aborted()) ok = false;
      }
      if (ok) ok = coder->End();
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
  out.Add(counts.size() == 1 ? MakeLongEntry(tagStripByteCounts, counts[0])
                             : MakeLongsEntry(tagStripByteCounts, counts));

  // The directory, and the header pointing at it.
  out.Finish();
  if (!out.Ok()) Progress.Abort();
  return 1;
}

}  // namespace px
