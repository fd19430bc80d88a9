// PNG reader through libpng: every colour type and depth, Adam7 interlace, tRNS as
// alpha, 16-bit samples by their high byte, text chunks, bKGD and pHYs. Grey and palette
// files of 8 or 16 bits can stay in px8g, px16g and px8p ("native" pixel formats).
//
// libpng reports errors by longjmp. Every libpng call that can fail runs inside one of
// the small Png* functions below, whose frames hold nothing with a destructor; the reader
// itself never calls setjmp. Stream failures and C++ exceptions never cross libpng's
// frames: the read callback turns them into png_error.

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <optional>
#include <vector>

#include "imaging/io/codecs/png_format.h"
#include "imaging/io/codecs/text_conv.h"
#include "platform/byte_order.h"
#include "platform/numeric.h"

namespace px {

namespace {

// Deflate's largest expansion: a stored byte can stand for at most about 1032 bytes.
constexpr uint64_t kDeflateMaxRatio = 1032;

// What the libpng callbacks reach through their user pointers.
struct TPngReadIo {
  TPxStream* Stream;
  TProgressRec* Progress;
  std::string Error;  // libpng's message for its last error ("IDAT: CRC error")
};

// Reads into data; -1 when the stream raised.
int64_t StreamRead(TPxStream& stream, void* data, int64_t count) {
  try {
    return stream.Read(data, count);
  } catch (...) {
    return -1;
  }
}

void PngReadData(png_structp png, png_bytep data, size_t length) {
  auto* io = static_cast<TPngReadIo*>(png_get_io_ptr(png));
  const int64_t wanted = static_cast<int64_t>(length);
  if (StreamRead(*io->Stream, data, wanted) != wanted) png_error(png, "unexpected end of data");
}

[[noreturn]] void PngReadError(png_structp png, png_const_charp message) {
  auto* io = static_cast<TPngReadIo*>(png_get_error_ptr(png));
  io->Error = message ? message : "";
  io->Progress->Abort();  // the caller says why, with what it knows of the rows
  png_longjmp(png, 1);
}

void PngIgnoreWarning(png_structp, png_const_charp) {}

// ---- the only places that catch libpng's longjmp ----

bool PngReadInfo(png_structp png, png_infop info) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  return true;
}

// The transformations, in their fixed order, then the updated information. Returns the
// number of passes, or 0 on a library error.
int PngSetTransforms(png_structp png, png_infop info, bool native, int depth, int colorType) {
  if (setjmp(png_jmpbuf(png))) return 0;
  if (native) {
    if (depth == 16) png_set_swap(png);
  } else {
    const bool palette = colorType == PNG_COLOR_TYPE_PALETTE;
    const bool grey = colorType == PNG_COLOR_TYPE_GRAY;
    if ((palette && depth >= 2) || (grey && (depth == 2 || depth == 4))) png_set_expand(png);
    if (depth == 16) png_set_strip_16(png);
    if (depth >= 2 && depth < 8) png_set_packing(png);
    if ((grey || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) && depth > 1) png_set_gray_to_rgb(png);
    if (depth > 1) {
      png_set_bgr(png);
      png_set_tRNS_to_alpha(png);
    }
  }
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  return passes;
}

bool PngReadRow(png_structp png, png_bytep row) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_row(png, row, nullptr);
  return true;
}

bool PngReadEnd(png_structp png, png_infop info) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_end(png, info);
  return true;
}

// A chunk other than IDAT whose stated length runs past the end of the stream. libpng
// allocates (and clears) a chunk's whole length before reading it, and only warns about
// lengths beyond its limit, so a few bytes could make it claim gigabytes.
struct TOversizedChunk {
  bool Found = false;
  bool AfterImageData = false;
};

// Walks the chunk headers after the signature at the stream's position; the position is
// restored. IDAT is read in pieces by libpng, so its length only ends the walk.
TOversizedChunk FindOversizedChunk(TPxStream& stream) {
  TOversizedChunk result;
  const int64_t start = stream.Position();
  const int64_t size = stream.Size();
  int64_t pos = start + 8;
  bool imageData = false;
  uint8_t header[8];
  while (pos + 8 <= size) {
    stream.SetPosition(pos);
    if (StreamRead(stream, header, 8) != 8) break;
    const uint64_t length = LoadBE32(header);
    const bool idat = std::memcmp(header + 4, "IDAT", 4) == 0;
    imageData = imageData || idat;
    if (static_cast<uint64_t>(pos) + 12 + length > static_cast<uint64_t>(size)) {
      if (!idat) result = {true, imageData};
      break;
    }
    if (std::memcmp(header + 4, "IEND", 4) == 0) break;
    pos += 12 + static_cast<int64_t>(length);
  }
  stream.SetPosition(start);
  return result;
}

// Owns the libpng structures of one read.
class TPngReadStructs {
 public:
  explicit TPngReadStructs(TPngReadIo& io) {
    fPng = png_create_read_struct(PNG_LIBPNG_VER_STRING, &io, PngReadError, PngIgnoreWarning);
    if (fPng) fInfo = png_create_info_struct(fPng);
    if (fPng) png_set_read_fn(fPng, &io, PngReadData);
  }
  ~TPngReadStructs() {
    if (fPng) png_destroy_read_struct(&fPng, fInfo ? &fInfo : nullptr, nullptr);
  }
  TPngReadStructs(const TPngReadStructs&) = delete;
  TPngReadStructs& operator=(const TPngReadStructs&) = delete;

  bool Ok() const { return fPng && fInfo; }
  png_structp Png() const { return fPng; }
  png_infop Info() const { return fInfo; }

 private:
  png_structp fPng = nullptr;
  png_infop fInfo = nullptr;
};

// The bKGD colour as 8-bit channels: 16-bit files by their high byte, lower grey depths
// scaled up, palette files by the entry's colour (libpng reports it in red, green, blue).
TRGB BackgroundColour(const png_color_16& bg, int depth, int colorType) {
  auto scale = [depth](unsigned v) -> uint8_t {
    if (depth == 16) return static_cast<uint8_t>(v >> 8);
    if (depth >= 8 || depth < 1) return static_cast<uint8_t>(std::min(v, 255u));
    const unsigned maximum = (1u << depth) - 1;
    return static_cast<uint8_t>(std::min(v, maximum) * 255 / maximum);
  };
  if (colorType == PNG_COLOR_TYPE_PALETTE)
    return TRGB{static_cast<uint8_t>(bg.blue), static_cast<uint8_t>(bg.green), static_cast<uint8_t>(bg.red)};
  if (!(colorType & PNG_COLOR_MASK_COLOR)) {
    const uint8_t g = scale(bg.gray);
    return TRGB{g, g, g};
  }
  return TRGB{scale(bg.blue), scale(bg.green), scale(bg.red)};
}

// Progress of one read: a value per row, reported when its percentage changes within a pass.
class TRowProgress {
 public:
  TRowProgress(TProgressRec& progress, int rowsTotal) : fProgress(progress) {
    fProgress.per1 = rowsTotal > 0 ? 100.0 / rowsTotal : 0;
    fProgress.val = 0;
  }
  void StartPass() { fLast = -1; }
  void RowDone() {
    ++fProgress.val;
    if (!fProgress.fOnProgress) return;
    const int per = static_cast<int>(Trunc(fProgress.val * fProgress.per1));
    if (per != fLast) {
      fLast = per;
      fProgress.Report(per);
    }
  }

 private:
  TProgressRec& fProgress;
  int fLast = -1;
};

// Everything one read needs after the header.
struct TPngReader {
  TPngReadStructs& S;
  TPxBitmap& Bitmap;
  TIOParamsVals& Params;
  TProgressRec& Progress;
  uint32_t Width = 0, Height = 0;
  int Depth = 0, ColorType = 0, Interlace = 0;
  int RowsRead = 0;  // rows delivered before the data ended or failed (a finished interlaced pass counts)

  void ReadParams();
  bool ReadPixels(bool native);
  // Rows [from, Height) of the picture become black (nothing in the file reached them).
  void ClearRowsFrom(int from);
};

void TPngReader::ReadParams() {
  png_structp png = S.Png();
  png_infop info = S.Info();

  Params.PNG_TextKeys.clear();
  Params.PNG_TextValues.clear();
  png_textp text = nullptr;
  int textCount = 0;
  png_get_text(png, info, &text, &textCount);
  for (int i = 0; i < textCount; ++i) {
    const std::string key = text[i].key ? text[i].key : "";
    const std::string value(text[i].text ? text[i].text : "", text[i].text ? text[i].text_length : 0);
    // tEXt and zTXt hold Latin-1; iTXt holds UTF-8 already (its text_length is 0 and
    // its length is itxt_length).
    if (text[i].compression >= PNG_ITXT_COMPRESSION_NONE) {
      Params.PNG_TextKeys.push_back(Latin1ToUtf8(key));
      Params.PNG_TextValues.push_back(std::string(text[i].text ? text[i].text : "", text[i].itxt_length));
    } else {
      Params.PNG_TextKeys.push_back(Latin1ToUtf8(key));
      Params.PNG_TextValues.push_back(Latin1ToUtf8(value));
    }
  }

  png_color_16p background = nullptr;
  if (png_get_bKGD(png, info, &background) && background)
    Params.PNG_Background = BackgroundColour(*background, Depth, ColorType);

  Params.SetImageCount(1);
  Params.Width = Params.OriginalWidth = static_cast<int>(Width);
  Params.Height = Params.OriginalHeight = static_cast<int>(Height);
  Params.BitsPerSample = Depth;
  switch (ColorType) {
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_PALETTE: Params.SamplesPerPixel = 1; break;
    case PNG_COLOR_TYPE_RGB: Params.SamplesPerPixel = 3; break;
    case PNG_COLOR_TYPE_GRAY_ALPHA: Params.SamplesPerPixel = 2; break;
    default: Params.SamplesPerPixel = 4; break;
  }

  png_uint_32 resX = 0, resY = 0;
  int unit = 0;
  int dpiX = 0, dpiY = 0;
  if (png_get_pHYs(png, info, &resX, &resY, &unit) && unit == PNG_RESOLUTION_METER) {
    dpiX = static_cast<int>(Round(resX / 100.0 * 2.54));
    dpiY = static_cast<int>(Round(resY / 100.0 * 2.54));
  }
  Params.SetDpiX(dpiX == 0 ? DefaultDpiX() : dpiX);
  Params.SetDpiY(dpiY == 0 ? DefaultDpiY() : dpiY);

  Params.FreeColorMap();
  png_colorp palette = nullptr;
  int paletteCount = 0;
  if (ColorType == PNG_COLOR_TYPE_PALETTE && png_get_PLTE(png, info, &palette, &paletteCount) && palette) {
    for (int i = 0; i < paletteCount; ++i)
      Params.ColorMap.push_back(TRGB{palette[i].blue, palette[i].green, palette[i].red});
  }
  Params.PNG_Interlaced = Interlace != PNG_INTERLACE_NONE;
}

void TPngReader::ClearRowsFrom(int from) {
  if (from < static_cast<int>(Height)) Bitmap.FillRect(0, from, Bitmap.Width() - 1, Bitmap.Height() - 1, 0);
}

bool TPngReader::ReadPixels(bool native) {
  png_structp png = S.Png();
  png_infop info = S.Info();
  const int passes = PngSetTransforms(png, info, native, Depth, ColorType);
  if (passes == 0) return false;

  const bool palette = ColorType == PNG_COLOR_TYPE_PALETTE;
  const bool grey = ColorType == PNG_COLOR_TYPE_GRAY;
  TPxPixelFormat format = px24RGB;
  if (grey && Depth == 1)
    format = px1g;
  else if (native && palette)
    format = px8p;
  else if (native && grey)
    format = Depth == 16 ? px16g : px8g;

  // The rows libpng will deliver, checked against what each path expects.
  const int channels = png_get_channels(png, info);
  const size_t rowBytes = png_get_rowbytes(png, info);
  const size_t packedBytes = (static_cast<size_t>(Width) + 7) / 8;
  const bool onePalette = palette && Depth == 1;
  size_t expected = 0;
  if (format == px1g || onePalette)
    expected = packedBytes;
  else if (format == px8p || format == px8g)
    expected = Width;
  else if (format == px16g)
    expected = static_cast<size_t>(Width) * 2;
  else if (channels == 3 || channels == 4)
    expected = static_cast<size_t>(Width) * channels;
  if (expected == 0 || rowBytes != expected) return false;

  if (!Bitmap.Allocate(static_cast<int>(Width), static_cast<int>(Height), format)) return false;
  if (format == px8p) {
    Bitmap.SetPaletteUsed(1 << Depth);
    for (int i = 0; i < Params.ColorMapCount() && i < 256; ++i) Bitmap.SetPalette(i, Params.ColorMap[i]);
  }
  const bool interlaced = passes > 1;
  // Later passes fill in rows that earlier passes left partly empty, so the picture
  // starts black.
  if (interlaced) Bitmap.Fill(0);

  const bool rgba = channels == 4;
  std::vector<uint8_t> buffer;
  TPxBitmap* alpha = nullptr;
  if (rgba) {
    const auto size = interlaced ? CheckedMul(CheckedMul(Width, Height), 4) : CheckedMul(Width, 4);
    if (!size) return false;
    buffer.resize(*size);
    // Pixels no pass reaches stay black and opaque.
    for (size_t i = 3; i < buffer.size(); i += 4) buffer[i] = 255;
    alpha = Bitmap.AlphaChannel();
    if (!alpha) return false;
    alpha->SetFull(false);
  } else if (onePalette) {
    const auto size = interlaced ? CheckedMul(packedBytes, Height) : std::optional<size_t>(packedBytes);
    if (!size) return false;
    buffer.assign(*size, 0);
  }

  const TRGB entry0 = Params.ColorMapCount() > 0 ? Params.ColorMap[0] : TRGB{};
  const TRGB entry1 = Params.ColorMapCount() > 1 ? Params.ColorMap[1] : TRGB{};
  TRowProgress progress(Progress, static_cast<int>(std::min<int64_t>(int64_t{Height} * passes, INT32_MAX)));
  int rowsRead = 0;  // rows of the current pass
  bool ok = true;
  const TPxRowWriter rows = Bitmap.UpdateRows();
  std::optional<TPxRowWriter> alphaRows;
  if (alpha) alphaRows.emplace(*alpha, true);
  for (int pass = 0; pass < passes && ok && !Progress.Aborted(); ++pass) {
    progress.StartPass();
    for (rowsRead = 0; rowsRead < static_cast<int>(Height) && !Progress.Aborted(); ++rowsRead) {
      const int y = rowsRead;
      if (rgba) {
        uint8_t* src = buffer.data() + (interlaced ? static_cast<size_t>(y) * Width * 4 : 0);
        if (!(ok = PngReadRow(png, src))) break;
        uint8_t* dst = rows.Row(y);
        for (uint32_t x = 0; x < Width; ++x) std::memcpy(dst + x * 3, src + x * 4, 3);
        uint8_t* a = alphaRows->Row(y);
        for (uint32_t x = 0; x < Width; ++x) a[x] = src[x * 4 + 3];
      } else if (onePalette) {
        uint8_t* bits = buffer.data() + (interlaced ? static_cast<size_t>(y) * packedBytes : 0);
        if (!(ok = PngReadRow(png, bits))) break;
        TRGB* dst = rows.RowAs<TRGB>(y);
        for (uint32_t x = 0; x < Width; ++x) dst[x] = (bits[x >> 3] & (0x80 >> (x & 7))) ? entry1 : entry0;
      } else if (!(ok = PngReadRow(png, rows.Row(y)))) {
        break;
      }
      progress.RowDone();
    }
  }
  // A single pass leaves the rows it never reached as whatever memory held.
  if (!interlaced && rowsRead < static_cast<int>(Height)) ClearRowsFrom(rowsRead);
  RowsRead = interlaced && rowsRead < static_cast<int>(Height) ? 0 : rowsRead;
  return ok;
}

}  // namespace

void DecodePNGStream(TPxStream& stream, TPxBitmap& bitmap, TIOParamsVals& params, bool preview,
                     TProgressRec& progress) {
  // Such a chunk before the picture data would end the read there anyway (the stream is
  // too short for it); after the data, the picture is read and the end is not.
  const TOversizedChunk oversized = FindOversizedChunk(stream);
  if (oversized.Found && !oversized.AfterImageData) {
    progress.Fail("PNG: a chunk reaches past the end of the file");
    return;
  }
  TPngReadIo io{&stream, &progress, {}};
  TPngReadStructs structs(io);
  if (!structs.Ok()) {
    progress.Fail("PNG: the library could not start");
    return;
  }
  if (!PngReadInfo(structs.Png(), structs.Info())) {
    progress.Fail("PNG: " + (io.Error.empty() ? std::string("bad header") : io.Error));
    return;
  }

  TPngReader reader{structs, bitmap, params, progress};
  png_uint_32 width = 0, height = 0;
  png_get_IHDR(structs.Png(), structs.Info(), &width, &height, &reader.Depth, &reader.ColorType, &reader.Interlace,
               nullptr, nullptr);
  // libpng's own limits keep both sides far below 2^31.
  reader.Width = width;
  reader.Height = height;
  reader.ReadParams();
  if (preview) return;

  // The rows must fit in what is left of the stream at deflate's best ratio (about
  // 1032:1); a header claiming more describes a picture the file cannot hold.
  const uint64_t bitsPerPixel = uint64_t(reader.Depth) * png_get_channels(structs.Png(), structs.Info());
  const uint64_t rawBytes = uint64_t{reader.Height} * (1 + (uint64_t{reader.Width} * bitsPerPixel + 7) / 8);
  if (rawBytes > static_cast<uint64_t>(std::max<int64_t>(stream.Remaining(), 0)) * kDeflateMaxRatio + 4096) {
    progress.Fail("PNG: header claims " + std::to_string(width) + " x " + std::to_string(height) +
                  " pixels, more than the data can hold");
    return;
  }
  const bool native = params.IsNativePixelFormat && (reader.Depth == 8 || reader.Depth == 16) &&
                      (reader.ColorType == PNG_COLOR_TYPE_GRAY || reader.ColorType == PNG_COLOR_TYPE_PALETTE);
  if (!reader.ReadPixels(native)) {
    progress.Fail("PNG: " + (io.Error.empty() ? std::string("cannot decode the rows") : io.Error) + ", " +
                  std::to_string(reader.RowsRead) + " of " + std::to_string(height) + " rows read");
    return;
  }
  if (oversized.Found) progress.Fail("PNG: a chunk after the picture data reaches past the end of the file");
  if (!progress.Aborted() && !PngReadEnd(structs.Png(), structs.Info()))
    progress.Fail("PNG: " + (io.Error.empty() ? std::string("damaged end of file") : io.Error));
}

}  // namespace px
