// JPEG reader through libjpeg: grey, RGB, YCbCr, CMYK and YCCK files, baseline and
// progressive, reduced-size decoding, markers kept for a later save, ICC profile, IPTC,
// EXIF (resolution, orientation, thumbnail) and XMP.

#include <algorithm>
#include <climits>
#include <cstring>
#include <map>
#include <memory>

#include "imaging/io/codecs/iptc.h"
#include "imaging/io/codecs/jpeg_format.h"
#include "imaging/io/codecs/jpeg_lib.h"
#include "imaging/io/codecs/orientation.h"
#include "imaging/io/codecs/tiff_dir.h"
#include "platform/numeric.h"

namespace px {

namespace {

// How far from the starting position the start of the image may lie.
constexpr int kSOIScanOffsets = 150;
// Bytes of an EXIF marker before its TIFF structure ("Exif" and two zero bytes).
constexpr size_t kExifHeaderLen = 6;

// The offset of the first FF D8 FF among the first 150 offsets, or -1.
int FindStartOfImage(TPxStream& stream) {
  uint8_t buffer[kSOIScanOffsets + 2];
  const int64_t start = stream.Position();
  int64_t got = 0;
  try {
    got = stream.Read(buffer, sizeof(buffer));
  } catch (...) {
    got = 0;
  }
  stream.SetPosition(start);
  for (int i = 0; i + 2 < got && i < kSOIScanOffsets; ++i)
    if (buffer[i] == 0xFF && buffer[i + 1] == 0xD8 && buffer[i + 2] == 0xFF) return i;
  return -1;
}

// The profile of APP2 "ICC_PROFILE" chunks (sequence number, count, data) when every
// announced chunk is there exactly once; else empty.
std::vector<uint8_t> AssembleICCProfile(jpeg_saved_marker_ptr markers) {
  std::map<int, std::pair<const JOCTET*, size_t>> chunks;
  int announced = -1;
  for (jpeg_saved_marker_ptr m = markers; m; m = m->next) {
    if (m->marker != JPEG_APP0 + 2 || m->data_length < 14 || std::memcmp(m->data, "ICC_PROFILE\0", 12) != 0) continue;
    const int seq = m->data[12], count = m->data[13];
    if (announced == -1) announced = count;
    if (count != announced || seq < 1 || seq > count || chunks.count(seq)) return {};
    chunks[seq] = {m->data + 14, m->data_length - 14};
  }
  if (announced <= 0 || static_cast<int>(chunks.size()) != announced) return {};
  std::vector<uint8_t> profile;
  for (const auto& [seq, chunk] : chunks) profile.insert(profile.end(), chunk.first, chunk.first + chunk.second);
  return profile;
}

// Samples a byte of JPEG data can stand for at most, with room to spare: a block of 64
// samples costs at least 2 bits, and subsampled chroma blocks cover up to 16 times as
// many pixels. A header claiming more describes a picture the file cannot hold.
constexpr uint64_t kMaxSamplesPerByte = 4096;

// Everything one decompression needs; lives for a single read.
struct TJpegReadState {
  jpeg_decompress_struct Cinfo{};
  TJpegErrorMgr Err;
  TJpegSourceMgr Src;
  bool Created = false;
  ~TJpegReadState() {
    if (Created) jpeg_destroy_decompress(&Cinfo);
  }
};

// The picture's rows [from, height) become black.
void ClearRowsFrom(TPxBitmap& bitmap, int from) {
  if (from < bitmap.Height()) bitmap.FillRect(0, from, bitmap.Width() - 1, bitmap.Height() - 1, 0);
}

// Decodes the rows into bitmap; returns the number decoded.
int DecodeRows(TJpegReadState& s, TPxBitmap& bitmap, TProgressRec& progress, int maxRows, bool cmykToRGB,
               bool invertCMYK) {
  j_decompress_ptr cinfo = &s.Cinfo;
  const int width = static_cast<int>(cinfo->output_width);
  std::vector<uint8_t> cmyk(cmykToRGB ? static_cast<size_t>(width) * 4 : 0);
  progress.per1 = cinfo->output_height > 0 ? 100.0 / cinfo->output_height : 0;
  progress.val = 0;
  int lastReported = -1;
  int rows = 0;
  const TPxRowWriter pictureRows = bitmap.UpdateRows();
  while (cinfo->output_scanline < cinfo->output_height && rows < maxRows && !progress.Aborted()) {
    uint8_t* row = pictureRows.Row(rows);
    const int lines = JpegReadScanline(cinfo, cmykToRGB ? cmyk.data() : row);
    if (lines <= 0) {
      progress.Fail(std::string("JPEG: ") + (s.Err.Message[0] ? s.Err.Message : "cannot decode the rows") + ", " +
                    std::to_string(rows) + " of " + std::to_string(maxRows) + " rows read");
      break;
    }
    if (cmykToRGB) {
      // Adobe files store inverted inks (255 = no ink), as the picture's CMYK bytes do;
      // others are turned so first. Then colour-managed, or the formulas.
      if (invertCMYK)
        for (uint8_t& b : cmyk) b = static_cast<uint8_t>(255 - b);
      CMYKRowToRGB(cmyk.data(), reinterpret_cast<TRGB*>(row), width);
    }
    rows += lines;
    progress.val += lines;
    if (progress.fOnProgress) {
      const int per = static_cast<int>(Trunc(progress.val * progress.per1));
      if (per != lastReported) {
        lastReported = per;
        progress.Report(per);
      }
    }
  }
  if (rows < maxRows) progress.Abort();
  ClearRowsFrom(bitmap, rows);
  return rows;
}

// Reads the EXIF thumbnail (the JPEG that the second directory names) into params.
void ExtractThumbnail(const std::string& exif, TIOParamsVals& params) {
  if (exif.size() <= kExifHeaderLen) return;
  const auto* tiff = reinterpret_cast<const uint8_t*>(exif.data()) + kExifHeaderLen;
  TPxMemoryStream stream(std::span<const uint8_t>(tiff, exif.size() - kExifHeaderLen));
  TTIFFFile file(stream);
  std::vector<TTIFFEntry> entries;
  uint32_t next = 0;
  if (!file.ReadHeader() || !file.ReadIFD(file.FirstIFD(), entries, next) || next == 0 || next == file.FirstIFD() ||
      !file.ReadIFD(next, entries, next))
    return;
  const TTIFFEntry* offset = FindTIFFEntry(entries, 513);
  const TTIFFEntry* length = FindTIFFEntry(entries, 514);
  if (!offset || !length) return;
  const int64_t at = file.Int(*offset, -1), size = file.Int(*length, -1);
  if (at < 0 || size <= 0 || at > file.Size() || size > file.Size() - at) return;
  TPxMemoryStream jpeg(std::span<const uint8_t>(tiff + at, static_cast<size_t>(size)));
  auto thumbnail = std::make_unique<TPxBitmap>();
  TIOParamsVals thumbParams;
  bool aborted = false;
  TProgressRec thumbProgress;
  thumbProgress.Aborting = &aborted;
  TJPEGDecodeOptions options;
  options.ParseMetadata = false;
  options.ReadICC = false;
  DecodeJPEGStream(jpeg, *thumbnail, thumbParams, thumbProgress, options);
  if (!aborted && !thumbnail->IsEmpty()) params.EXIF_Bitmap = std::move(thumbnail);
}

// The EXIF marker's TIFF structure read into the EXIF fields of params. False when it
// does not parse.
bool ParseExif(const std::string& exif, TIOParamsVals& params) {
  if (exif.size() <= kExifHeaderLen) return false;
  const auto* tiff = reinterpret_cast<const uint8_t*>(exif.data()) + kExifHeaderLen;
  TPxMemoryStream stream(std::span<const uint8_t>(tiff, exif.size() - kExifHeaderLen));
  // A page of its own: the parameters of the JPEG itself (size, resolution, colour map)
  // must not change.
  TIOParamsVals page;
  bool aborted = false;
  TProgressRec pageProgress;
  pageProgress.Aborting = &aborted;
  int pageCount = 0;
  if (!ReadTIFFDirectory(stream, page, pageProgress, pageCount) || aborted) return false;
  params.Exif() = page.Exif();
  params.EXIF_HasEXIFData = true;
  params.SetEXIF_Orientation(page.EXIF_Orientation());
  return true;
}

// Step 13: metadata from the markers just read.
void ParseMetadata(TPxBitmap& bitmap, TIOParamsVals& params, const TJPEGDecodeOptions& options) {
  const auto& markers = params.JPEG_MarkerList.Markers();
  for (const auto& m : markers) {
    if (m.Type != JPEG_APP0 + 13) continue;
    std::vector<TIPTCRecord> records;
    if (ParsePhotoshopIPTC(std::span(reinterpret_cast<const uint8_t*>(m.Data.data()), m.Data.size()), records)) {
      params.IPTC_Info = std::move(records);
      break;
    }
  }
  for (const auto& m : markers) {
    if (!IsExifMarker(m.Type, m.Data)) continue;
    if (options.ExtractExifThumbnail) ExtractThumbnail(m.Data, params);
    if (ParseExif(m.Data, params)) {
      // The EXIF resolution is already in dots per inch (the directory reader applied
      // its unit), so it is taken as it is.
      if (params.DpiX() == 1 && params.DpiY() == 1) {
        params.SetDpiX(static_cast<int>(std::clamp<int64_t>(Trunc(params.Exif().EXIF_XResolution), 0, INT32_MAX)));
        params.SetDpiY(static_cast<int>(std::clamp<int64_t>(Trunc(params.Exif().EXIF_YResolution), 0, INT32_MAX)));
      } else {
        params.SetDpiX(params.DpiX());
        params.SetDpiY(params.DpiY());
      }
      if (params.JPEG_EnableAdjustOrientation && !options.Preview && !bitmap.IsEmpty()) {
        ApplyOrientation(bitmap, params.EXIF_Orientation());
        params.SetEXIF_Orientation(1);
      }
    }
    break;
  }
  for (const auto& m : markers) {
    if (!IsXmpMarker(m.Type, m.Data)) continue;
    params.XMP_Info = m.Data.substr(sizeof(kXmpIdentifier));
    break;
  }
}

int Decode(TPxStream& stream, TPxBitmap& bitmap, TIOParamsVals& params, TProgressRec& progress,
           const TJPEGDecodeOptions& options) {
  params.JPEG_WarningTot = params.JPEG_WarningCode = 0;
  const int soi = FindStartOfImage(stream);
  if (soi < 0) {
    progress.Fail("JPEG: no start-of-image marker");
    return 0;
  }
  stream.Seek(soi, soCurrent);
  const int64_t dataSize = stream.Remaining();

  auto state = std::make_unique<TJpegReadState>();
  j_decompress_ptr cinfo = &state->Cinfo;
  cinfo->err = InitJpegErrorMgr(state->Err, progress);
  if (!JpegCreateDecompress(cinfo)) {
    progress.Abort();
    return 0;
  }
  state->Created = true;
  // The library cannot keep whole-picture buffers in files: its memory is held to what
  // the picture storage policy allows in memory.
  cinfo->mem->max_memory_to_use = static_cast<long>(std::min<int64_t>(InitialMinFileSize(), LONG_MAX));

  int rows = 0;
  bool started = false;
  bool ok = true;
  if (options.TablesStream && options.TablesStream != &stream) {
    SetJpegSource(cinfo, state->Src, *options.TablesStream, progress);
    ok = JpegReadHeader(cinfo, false);
  }
  if (ok) {
    SetJpegSource(cinfo, state->Src, stream, progress);
    ok = JpegSaveMarkersAndReadHeader(cinfo, true) && !progress.Aborted();
  }
  if (ok && !options.Preview) {
    const uint64_t samples = uint64_t{cinfo->image_width} * cinfo->image_height * std::max(cinfo->num_components, 1);
    if (samples > static_cast<uint64_t>(std::max<int64_t>(dataSize, 0)) * kMaxSamplesPerByte) {
      progress.Fail("JPEG: header claims " + std::to_string(cinfo->image_width) + " x " +
                    std::to_string(cinfo->image_height) + " pixels, more than the data can hold");
      ok = false;
    }
  }
  if (ok) {
    params.SetImageCount(1);
    params.BitsPerSample = 8;
    J_COLOR_SPACE out = JCS_UNKNOWN;
    if (options.StoredRGB && cinfo->num_components == 3) cinfo->jpeg_color_space = JCS_RGB;
    switch (cinfo->jpeg_color_space) {
      case JCS_GRAYSCALE:
        params.JPEG_ColorSpace = ioJPEG_GRAYLEV, params.SamplesPerPixel = 1, out = JCS_GRAYSCALE;
        break;
      case JCS_RGB: params.JPEG_ColorSpace = ioJPEG_RGB, params.SamplesPerPixel = 3, out = JCS_RGB; break;
      case JCS_YCbCr:
        params.JPEG_ColorSpace = ioJPEG_YCbCr, params.SamplesPerPixel = 3;
        out = options.RawYCbCr ? JCS_YCbCr : JCS_RGB;
        break;
      case JCS_CMYK: params.JPEG_ColorSpace = ioJPEG_CMYK, params.SamplesPerPixel = 4, out = JCS_CMYK; break;
      case JCS_YCCK: params.JPEG_ColorSpace = ioJPEG_YCbCrK, params.SamplesPerPixel = 4, out = JCS_CMYK; break;
      default:
        // Two components, or more than four: no picture format holds them.
        progress.Fail("JPEG: " + std::to_string(cinfo->num_components) + " colour components are not supported");
        ok = false;
        break;
    }
    const bool grey = out == JCS_GRAYSCALE;
    const bool cmyk = out == JCS_CMYK;
    const TPxPixelFormat format = options.NativeFormat && grey ? px8g : options.NativeFormat && cmyk ? pxCMYK : px24RGB;
    // RGB and grey files decode straight into blue, green, red rows.
    if (format == px24RGB && (out == JCS_RGB || grey)) out = JCS_EXT_BGR;
    cinfo->out_color_space = out;
    cinfo->dct_method = params.JPEG_DCTMethod == ioJPEG_IFAST   ? JDCT_IFAST
                        : params.JPEG_DCTMethod == ioJPEG_FLOAT ? JDCT_FLOAT
                                                                : JDCT_ISLOW;

    if (cinfo->density_unit == 2) {
      params.SetDpiX(static_cast<int>(Trunc(cinfo->X_density * 2.54)));
      params.SetDpiY(static_cast<int>(Trunc(cinfo->Y_density * 2.54)));
    } else {
      params.SetDpiX(cinfo->X_density);
      params.SetDpiY(cinfo->Y_density);
    }
    params.FreeColorMap();
    params.JPEG_Progressive = cinfo->progressive_mode;
    params.OriginalWidth = static_cast<int>(cinfo->image_width);
    params.OriginalHeight = static_cast<int>(cinfo->image_height);

    int denominator = 1;
    switch (params.JPEG_Scale) {
      case ioJPEG_HALF: denominator = 2; break;
      case ioJPEG_QUARTER: denominator = 4; break;
      case ioJPEG_EIGHTH: denominator = 8; break;
      case ioJPEG_AUTOCALC:
        if (params.Width > 0 && params.Height > 0) {
          for (int n = 3; n >= 0; --n) {
            if (static_cast<int64_t>(cinfo->image_width >> n) >= params.Width &&
                static_cast<int64_t>(cinfo->image_height >> n) >= params.Height) {
              denominator = 1 << n;
              break;
            }
          }
        }
        break;
      default: break;
    }
    cinfo->scale_num = 1;
    cinfo->scale_denom = static_cast<unsigned>(denominator);
    params.JPEG_Scale_Used = denominator;

    if (ok && options.Preview) {
      params.Width = static_cast<int>(cinfo->image_width);
      params.Height = static_cast<int>(cinfo->image_height);
    } else if (ok) {
      ok = JpegStartDecompress(cinfo) && !progress.Aborted();
      started = ok;
      if (ok) {
        params.Width = static_cast<int>(cinfo->output_width);
        params.Height = static_cast<int>(cinfo->output_height);
        const int channels = format == px24RGB ? 3 : format == px8g ? 1 : 4;
        const bool sameRows =
            format == px24RGB ? cinfo->output_components == (cmyk ? 4 : 3) : cinfo->output_components == channels;
        ok = sameRows && bitmap.Allocate(params.Width, params.Height, format);
        if (!ok) progress.Fail("JPEG: cannot allocate the picture");
      }
      if (ok) {
        const int maxRows = options.MaxRows < 0 ? bitmap.Height() : std::min(options.MaxRows, bitmap.Height());
        rows = DecodeRows(*state, bitmap, progress, maxRows, cmyk && format == px24RGB, options.InvertCMYK);
      }
    }
  }

  // Always: the markers in file order, without the first APP0 (the library writes its
  // own JFIF header on saving).
  params.JPEG_MarkerList.Clear();
  bool firstApp0 = true;
  for (jpeg_saved_marker_ptr m = cinfo->marker_list; m; m = m->next) {
    if (m->marker == JPEG_APP0 && firstApp0) {
      firstApp0 = false;
      continue;
    }
    params.JPEG_MarkerList.AddMarker(static_cast<uint8_t>(m->marker),
                                     std::string(reinterpret_cast<const char*>(m->data), m->data_length));
  }
  if (options.ReadICC) {
    std::vector<uint8_t> profile = AssembleICCProfile(cinfo->marker_list);
    if (!profile.empty()) params.InputICCProfile = std::move(profile);
  }
  // Finishing reads the rest of the file; after a deliberate stop at MaxRows the library
  // would only report the rows not asked for, so the object is just destroyed then.
  if (started && !progress.Aborted() && !options.Preview && cinfo->output_scanline >= cinfo->output_height)
    JpegFinishDecompress(cinfo);
  // A library error that stopped a step before any of ours could say why.
  if (progress.Aborted() && state->Err.Message[0]) progress.Fail(std::string("JPEG: ") + state->Err.Message);
  if (state->Err.Warnings > 0) {
    params.JPEG_WarningTot = state->Err.Warnings;
    params.JPEG_WarningCode = state->Err.LastWarning;
  }
  state.reset();

  if (options.ParseMetadata) ParseMetadata(bitmap, params, options);
  return rows;
}

}  // namespace

bool IsExifMarker(uint8_t type, const std::string& data) {
  // "Exif" read as text up to the first zero byte.
  return type == JPEG_APP0 + 1 && data.compare(0, 4, "Exif") == 0 && (data.size() == 4 || data[4] == '\0');
}

bool IsXmpMarker(uint8_t type, const std::string& data) {
  return type == JPEG_APP0 + 1 && data.size() >= 30 && data.compare(0, 24, kXmpIdentifier, 24) == 0;
}

bool IsICCMarker(uint8_t type, const std::string& data) {
  return type == JPEG_APP0 + 2 && data.size() > 13 && data.compare(0, 12, std::string("ICC_PROFILE\0", 12)) == 0;
}

int DecodeJPEGStream(TPxStream& stream, TPxBitmap& bitmap, TIOParamsVals& params, TProgressRec& progress,
                     const TJPEGDecodeOptions& options) {
  if (!params.JPEG_GetExifThumbnail()) return Decode(stream, bitmap, params, progress, options);

  // The EXIF thumbnail instead of the picture, when the file has one.
  const int64_t start = stream.Position();
  const int width = params.Width, height = params.Height;
  const int originalWidth = params.OriginalWidth, originalHeight = params.OriginalHeight;
  params.EXIF_Bitmap.reset();
  params.SetJPEG_GetExifThumbnail(false);
  TJPEGDecodeOptions thumbOptions = options;
  thumbOptions.Preview = true;
  thumbOptions.ParseMetadata = true;
  thumbOptions.ExtractExifThumbnail = true;
  Decode(stream, bitmap, params, progress, thumbOptions);
  stream.SetPosition(start);
  params.SetJPEG_GetExifThumbnail(true);
  if (params.EXIF_Bitmap && !params.EXIF_Bitmap->IsEmpty()) {
    bitmap.Assign(*params.EXIF_Bitmap);
    return bitmap.Height();
  }
  params.Width = width, params.Height = height;
  params.OriginalWidth = originalWidth, params.OriginalHeight = originalHeight;
  return Decode(stream, bitmap, params, progress, options);
}

}  // namespace px
