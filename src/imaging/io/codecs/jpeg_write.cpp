// JPEG writer through libjpeg: grey, YCbCr (three chroma samplings), RGB, CMYK and YCCK
// files, progressive and optimised coding, the markers of the parameters, and the
// preparation of those markers (Photoshop resolution, IPTC, EXIF, XMP) before a save.

#include <algorithm>
#include <climits>
#include <memory>

#include "imaging/io/codecs/exif_tags.h"
#include "imaging/io/codecs/iptc.h"
#include "imaging/io/codecs/jpeg_format.h"
#include "imaging/io/codecs/jpeg_lib.h"
#include "imaging/io/codecs/working_copy.h"
#include "platform/exceptions.h"
#include "platform/numeric.h"

namespace px {

namespace {

// The largest data a marker can carry: its length field counts itself too.
constexpr size_t kMaxMarkerData = 65533;

struct TJpegWriteState {
  jpeg_compress_struct Cinfo{};
  TJpegErrorMgr Err;
  TJpegDestMgr Dest;
  bool Created = false;
  ~TJpegWriteState() {
    if (Created) jpeg_destroy_compress(&Cinfo);
  }
};

// After a failed library call: the error reaches the caller, except "too few
// scanlines", which only sets the abort flag (already set by the error manager).
void RaiseUnlessTooLittleData(const TJpegErrorMgr& err) {
  if (err.FatalCode != JERR_TOO_LITTLE_DATA) throw EPxJpegException(JpegMessageText(err.FatalCode));
}

UINT16 Density(int dpi) { return static_cast<UINT16>(dpi == 0 ? DefaultDpiX() : dpi); }

// The JPEG bytes of a thumbnail, or empty when it cannot be encoded.
std::string EncodeThumbnail(TPxBitmap& thumbnail) {
  if (thumbnail.IsEmpty()) return {};
  TPxMemoryStream out;
  TIOParamsVals thumbParams;
  bool aborted = false;
  TProgressRec progress;
  progress.Aborting = &aborted;
  try {
    EncodeJPEGStream(out, thumbnail, thumbParams, progress);
  } catch (const EPxJpegException&) {
    return {};
  }
  if (aborted) return {};
  return std::string(reinterpret_cast<const char*>(out.Memory()), static_cast<size_t>(out.Size()));
}

}  // namespace

void EncodeJPEGStream(TPxStream& stream, const TPxBitmap& bitmap, TIOParamsVals& params, TProgressRec& progress) {
  if (bitmap.Width() <= 0 || bitmap.Height() <= 0) {
    progress.Abort();
    return;
  }
  const TPxBitmap* source = &bitmap;
  std::unique_ptr<TPxBitmap> copy;
  if (bitmap.PixelFormat() != px24RGB) {
    copy = MakeWorkingCopy(bitmap, px24RGB);
    if (!copy) {
      progress.Fail("JPEG: no storage for a 24-bit copy of the picture");
      return;
    }
    source = copy.get();
  }

  TJpegCompressSetup setup;
  setup.Width = source->Width();
  setup.Height = source->Height();
  const bool cmyk = params.JPEG_ColorSpace == ioJPEG_CMYK || params.JPEG_ColorSpace == ioJPEG_YCbCrK;
  // Rows go to the library as the picture stores them: blue, green, red.
  setup.InSpace = cmyk ? JCS_CMYK : JCS_EXT_BGR;
  setup.InComponents = cmyk ? 4 : 3;
  switch (params.JPEG_ColorSpace) {
    case ioJPEG_GRAYLEV: setup.OutSpace = JCS_GRAYSCALE; break;
    case ioJPEG_CMYK: setup.OutSpace = JCS_CMYK; break;
    case ioJPEG_YCbCrK: setup.OutSpace = JCS_YCCK; break;
    case ioJPEG_RGB: setup.OutSpace = JCS_RGB; break;
    default: setup.OutSpace = JCS_YCbCr; break;
  }
  setup.XDensity = Density(params.DpiX());
  setup.YDensity = Density(params.DpiY());
  setup.DctMethod = params.JPEG_DCTMethod == ioJPEG_IFAST   ? JDCT_IFAST
                    : params.JPEG_DCTMethod == ioJPEG_FLOAT ? JDCT_FLOAT
                                                            : JDCT_ISLOW;
  setup.OptimizeCoding = params.JPEG_OptimalHuffman;
  setup.Smoothing = params.JPEG_Smooth;
  setup.Quality = params.JPEG_Quality;
  if (setup.OutSpace == JCS_YCbCr) {
    switch (params.JPEG_CromaSubsampling) {
      case ioJPEG_MEDIUM: setup.LumaH = 2, setup.LumaV = 1; break;
      case ioJPEG_NONE: setup.LumaH = 1, setup.LumaV = 1; break;
      default: setup.LumaH = 2, setup.LumaV = 2; break;
    }
  }
  setup.Progressive = params.JPEG_Progressive;

  auto state = std::make_unique<TJpegWriteState>();
  j_compress_ptr cinfo = &state->Cinfo;
  cinfo->err = InitJpegErrorMgr(state->Err, progress);
  if (!JpegCreateCompress(cinfo)) {
    RaiseUnlessTooLittleData(state->Err);
    return;
  }
  state->Created = true;
  SetJpegDest(cinfo, state->Dest, stream, progress);
  if (!JpegSetupCompress(cinfo, setup) || !JpegStartCompress(cinfo)) {
    RaiseUnlessTooLittleData(state->Err);
    return;
  }

  params.JPEG_MarkerList.Sort();
  for (const auto& m : params.JPEG_MarkerList.Markers()) {
    if (m.Type == JPEG_APP0 + 14) continue;  // the library writes its own Adobe marker
    if (!JpegWriteMarker(cinfo, m.Type, reinterpret_cast<const JOCTET*>(m.Data.data()),
                         static_cast<unsigned>(std::min(m.Data.size(), size_t{UINT_MAX})))) {
      RaiseUnlessTooLittleData(state->Err);
      return;
    }
  }

  const int width = source->Width(), height = source->Height();
  std::vector<uint8_t> cmykRow(cmyk ? static_cast<size_t>(width) * 4 : 0);
  progress.per1 = 100.0 / height;
  int lastReported = -1;
  const TPxRowReader rows = source->ReadRows();
  for (int y = 0; y < height && !progress.Aborted(); ++y) {
    const uint8_t* row = rows.Row(y);
    if (cmyk) {
      // Inverted inks: K is the brightest channel and C, M, Y scale the rest to it.
      const auto* rgb = reinterpret_cast<const TRGB*>(row);
      for (int x = 0; x < width; ++x) {
        const int k = std::max({rgb[x].r, rgb[x].g, rgb[x].b, uint8_t{1}});
        uint8_t* p = &cmykRow[static_cast<size_t>(x) * 4];
        p[0] = static_cast<uint8_t>(rgb[x].r * 255 / k);
        p[1] = static_cast<uint8_t>(rgb[x].g * 255 / k);
        p[2] = static_cast<uint8_t>(rgb[x].b * 255 / k);
        p[3] = static_cast<uint8_t>(k);
      }
      row = cmykRow.data();
    }
    if (!JpegWriteScanline(cinfo, row)) {
      RaiseUnlessTooLittleData(state->Err);
      return;
    }
    if (progress.fOnProgress) {
      const int per = static_cast<int>(Trunc((y + 1) * progress.per1));
      if (per != lastReported) {
        lastReported = per;
        progress.Report(per);
      }
    }
  }
  if (!progress.Aborted() && !JpegFinishCompress(cinfo)) RaiseUnlessTooLittleData(state->Err);
}

void PrepareJPEGMarkers(TIOParamsVals& params) {
  TPxMarkerList& list = params.JPEG_MarkerList;
  auto& markers = list.Markers();
  constexpr uint8_t kApp1 = 0xE1, kApp13 = 0xED;

  // 1. The Photoshop resolution record follows the picture's resolution.
  if (const int i = list.IndexOf(kApp13); i >= 0)
    RewritePhotoshopResolution(markers[i].Data, params.DpiX(), params.DpiY());

  // 2. IPTC: rewritten when the records differ from those the file's block holds.
  int iptcAt = -1;
  std::vector<TIPTCRecord> stored;
  for (int i = 0; i < list.Count(); ++i) {
    if (markers[i].Type != kApp13) continue;
    const std::string& d = markers[i].Data;
    if (ParsePhotoshopIPTC(std::span(reinterpret_cast<const uint8_t*>(d.data()), d.size()), stored)) {
      iptcAt = i;
      break;
    }
  }
  if (params.IPTC_Info != stored) {
    const int at = iptcAt >= 0 ? iptcAt : list.IndexOf(kApp13);
    std::string block = ReplacePhotoshopIPTC(at >= 0 ? markers[at].Data : std::string(), params.IPTC_Info);
    if (block.empty()) {
      if (at >= 0) list.DeleteMarker(at);
    } else if (at >= 0) {
      list.SetMarker(at, kApp13, std::move(block));
    } else {
      list.AddMarker(kApp13, std::move(block));
    }
  }

  // 3. EXIF from the fields, with the thumbnail when the block stays within a marker.
  if (params.EXIF_HasEXIFData) {
    const std::string thumbnail = params.EXIF_Bitmap ? EncodeThumbnail(*params.EXIF_Bitmap) : std::string();
    std::string block = BuildExifBlock(params, thumbnail);
    if (block.size() > kMaxMarkerData && !thumbnail.empty()) block = BuildExifBlock(params, std::string());
    int at = -1;
    for (int i = 0; i < list.Count() && at < 0; ++i)
      if (IsExifMarker(markers[i].Type, markers[i].Data)) at = i;
    if (at >= 0)
      list.SetMarker(at, kApp1, std::move(block));
    else
      list.AddMarker(kApp1, std::move(block));
  }

  // 4. XMP: the old packet goes, the current one is appended.
  for (int i = 0; i < list.Count(); ++i) {
    if (IsXmpMarker(markers[i].Type, markers[i].Data)) {
      list.DeleteMarker(i);
      break;
    }
  }
  if (!params.XMP_Info.empty())
    list.AddMarker(kApp1, std::string(kXmpIdentifier, sizeof(kXmpIdentifier)) + params.XMP_Info);
}

}  // namespace px
