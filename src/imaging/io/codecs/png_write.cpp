// PNG writer through libpng: grey 1, 8 and 16 bits, palette with and without a
// transparent entry, RGB and RGBA; Adam7 interlace, one row filter, zlib level, bKGD,
// tEXt (iTXt for texts beyond Latin-1) and pHYs.
//
// As in the reader, libpng's longjmp is caught only in the small Png* functions; the
// writer turns a caught library error into EInvalidGraphic once libpng's frames are gone.

#include <png.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "imaging/io/codecs/one_bit.h"
#include "imaging/io/codecs/png_format.h"
#include "imaging/io/codecs/text_conv.h"
#include "imaging/io/codecs/working_copy.h"
#include "imaging/quant/quantizer.h"
#include "platform/exceptions.h"
#include "platform/numeric.h"

namespace px {

namespace {

// The one message of every EInvalidGraphic this writer raises; libpng's own text is dropped by
// PngWriteError.
constexpr const char* kWriteError = "Error on creating PNG";

// What the write callback reaches through libpng's io pointer; a short write is recorded only in
// Progress's abort flag.
struct TPngWriteIo {
  TPxStream* Stream;
  TProgressRec* Progress;
};

// Returns the count written, or -1 when the stream raised, so no C++ exception unwinds through
// libpng's frames.
int64_t StreamWrite(TPxStream& stream, const void* data, int64_t count) {
  try {
    return stream.Write(data, count);
  } catch (...) {
    return -1;
  }
}

// A short write aborts instead of calling png_error, so libpng carries on; once aborted, later
// data is dropped, and the row loop stops at its next abort check.
void PngWriteData(png_structp png, png_bytep data, size_t length) {
  auto* io = static_cast<TPngWriteIo*>(png_get_io_ptr(png));
  const int64_t wanted = static_cast<int64_t>(length);
  if (!io->Progress->Aborted() && StreamWrite(*io->Stream, data, wanted) != wanted) io->Progress->Abort();
}

// An empty flush keeps libpng from using its default flush on the io pointer.
void PngFlush(png_structp) {}

// Jumps back to the setjmp of whichever Png* function made the failing call; that function returns
// false or 0.
[[noreturn]] void PngWriteError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

void PngIgnoreWarning(png_structp, png_const_charp) {}

// ---- the only places that catch libpng's longjmp ----

bool PngWriteInfo(png_structp png, png_infop info) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_write_info(png, info);
  return true;
}

// 0 on a library error.
int PngInterlaceHandling(png_structp png) {
  // libpng returns 7 for Adam7 and 1 otherwise, so 0 can only mean the jump was taken.
  if (setjmp(png_jmpbuf(png))) return 0;
  return png_set_interlace_handling(png);
}

// Each call takes one whole row of the picture; with Adam7, libpng picks out the current pass's
// pixels, so every row is sent once per pass.
bool PngWriteRow(png_structp png, png_const_bytep row) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_write_row(png, row);
  return true;
}

bool PngWriteEnd(png_structp png, png_infop info) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_write_end(png, info);
  return true;
}

// The header chunks. png_set_* copy what they are given.
struct THeaderChunks {
  png_uint_32 Width = 0, Height = 0;
  int Depth = 8, ColorType = PNG_COLOR_TYPE_RGB;
  bool Interlaced = false;
  // Pixels per metre, the only pHYs unit written.
  png_uint_32 ResX = 0, ResY = 0;
  // A single PNG_FILTER_* value, given to png_set_filter as the whole filter set.
  int Filter = PNG_FILTER_NONE;
  int Level = 5;
  std::vector<png_color> Palette;
  // Makes palette entry 0 fully transparent through a one-entry tRNS; the other entries stay
  // opaque.
  bool TransparentEntry0 = false;
  // Holds index, grey and red, green, blue all at once; libpng writes the fields that match the
  // colour type.
  png_color_16 Background{};
  // Their strings live in the caller's storage until the header is written.
  std::vector<png_text> Texts;
};

bool PngSetHeader(png_structp png, png_infop info, THeaderChunks& h) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, h.Width, h.Height, h.Depth, h.ColorType,
               h.Interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_pHYs(png, info, h.ResX, h.ResY, PNG_RESOLUTION_METER);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, h.Filter);
  if (!h.Palette.empty()) png_set_PLTE(png, info, h.Palette.data(), static_cast<int>(h.Palette.size()));
  if (h.TransparentEntry0) {
    png_byte alpha0 = 0;
    png_set_tRNS(png, info, &alpha0, 1, nullptr);
  }
  png_set_bKGD(png, info, &h.Background);
  png_set_compression_level(png, h.Level);
  // The picture's rows are in blue, green, red order; palette rows are indexes and the palette was
  // built from r, g, b, so only RGB and RGBA are swapped.
  if (h.ColorType & PNG_COLOR_MASK_COLOR && h.ColorType != PNG_COLOR_TYPE_PALETTE) png_set_bgr(png);
  if (!h.Texts.empty()) png_set_text(png, info, h.Texts.data(), static_cast<int>(h.Texts.size()));
  return true;
}

class TPngWriteStructs {
 public:
  // Ok() is false if either structure could not be created; the destructor frees whichever exist.
  explicit TPngWriteStructs(TPngWriteIo& io) {
    fPng = png_create_write_struct(PNG_LIBPNG_VER_STRING, &io, PngWriteError, PngIgnoreWarning);
    if (fPng) fInfo = png_create_info_struct(fPng);
    if (fPng) png_set_write_fn(fPng, &io, PngWriteData, PngFlush);
  }
  ~TPngWriteStructs() {
    if (fPng) png_destroy_write_struct(&fPng, fInfo ? &fInfo : nullptr);
  }
  TPngWriteStructs(const TPngWriteStructs&) = delete;
  TPngWriteStructs& operator=(const TPngWriteStructs&) = delete;

  bool Ok() const { return fPng && fInfo; }
  png_structp Png() const { return fPng; }
  png_infop Info() const { return fInfo; }

 private:
  png_structp fPng = nullptr;
  png_infop fInfo = nullptr;
};

// Weights 21, 71 and 8 sum to 100, so white stays 255 and pure red (255, 0, 0) gives 5355 / 100 =
// 53.
uint8_t GreyLevel(TRGB c) { return static_cast<uint8_t>((21 * c.r + 71 * c.g + 8 * c.b) / 100); }

// One tEXt entry, or iTXt when the text needs more than Latin-1. The strings are kept
// alive by the caller's storage.
png_text MakeText(const std::string& key, const std::string& value, std::vector<std::string>& storage) {
  png_text t{};
  const auto latinKey = Utf8ToLatin1(key);
  const auto latinValue = Utf8ToLatin1(value);
  // A key that is not Latin-1 is kept in its UTF-8 bytes.
  storage.push_back(latinKey ? *latinKey : key);
  t.key = storage.back().data();
  if (latinValue) {
    storage.push_back(*latinValue);
    t.compression = PNG_TEXT_COMPRESSION_NONE;
    t.text = storage.back().data();
    t.text_length = storage.back().size();
  } else {
    storage.push_back(value);
    t.compression = PNG_ITXT_COMPRESSION_NONE;
    t.text = storage.back().data();
    // iTXt uses itxt_length and leaves text_length at 0, matching what the reader expects.
    t.itxt_length = storage.back().size();
  }
  return t;
}

// Everything one write needs, fixed before libpng is started.
struct TPngWritePlan {
  // Either the caller's bitmap or OwnedSource; null when a needed copy could not be made.
  const TPxBitmap* Source = nullptr;       // the rows to write
  std::unique_ptr<TPxBitmap> OwnedSource;  // a converted copy, when one was needed
  // Filled by the quantizer's constructor; only the first n entries go into the palette.
  std::array<TRGB, 256> QuantPalette{};
  std::unique_ptr<TPxQuantizer> Quantizer;
  // How each row is built in the write loop; rkGrey1 and rkRGB pass the source rows through
  // unchanged.
  enum TRowKind { rkGrey1, rkGrey8, rkGrey16, rkIndex, rkIndexAlpha, rkRGB, rkRGBA } Kind = rkRGB;
  THeaderChunks Header;
};

}  // namespace

void EncodePNGStream(TPxStream& stream, const TPxBitmap& bitmap, TIOParamsVals& params, const TPxMask* alphaMask,
                     TProgressRec& progress) {
  // A mask that is full, not 8 bits per pixel or of another size is dropped, and the picture is
  // written without alpha.
  if (alphaMask && (alphaMask->Full() || alphaMask->BitsPerPixel() != 8 || alphaMask->Width() != bitmap.Width() ||
                    alphaMask->Height() != bitmap.Height()))
    alphaMask = nullptr;
  // Grey depths PNG allows but this writer does not (2, 4) become 8; the change stays in the
  // caller's params.
  if (params.SamplesPerPixel == 1 && params.BitsPerSample != 1 && params.BitsPerSample != 8 &&
      params.BitsPerSample != 16)
    params.BitsPerSample = 8;

  if (bitmap.Width() <= 0 || bitmap.Height() <= 0) throw EInvalidGraphic(kWriteError);
  TPngWritePlan plan;
  THeaderChunks& h = plan.Header;
  const bool oneSample = params.SamplesPerPixel == 1;
  const bool withAlpha = alphaMask != nullptr;
  // Source becomes the copy, which may be null; that is checked once the kind is chosen.
  auto useConverted = [&plan](const TPxBitmap& from, TPxPixelFormat format) {
    plan.OwnedSource = MakeWorkingCopy(from, format);
    plan.Source = plan.OwnedSource.get();
  };

  if (oneSample && params.BitsPerSample == 1) {
    // Grey, 1 bit: bit 1 is white.
    plan.Source = &bitmap;
    // A px1g picture is written as it is; otherwise a two-colour picture is reduced to one bit,
    // and failing that a general px1g copy is made.
    if (bitmap.PixelFormat() != px1g) {
      std::array<TRGB, 2> colours{};
      plan.OwnedSource = MakeOneBitIfTwoColors(bitmap, colours);
      plan.Source = plan.OwnedSource.get();
      if (!plan.Source) useConverted(bitmap, px1g);
    }
    plan.Kind = TPngWritePlan::rkGrey1;
    h.ColorType = PNG_COLOR_TYPE_GRAY;
    h.Depth = 1;
  } else if (oneSample) {
    // Palette or grey, through the quantizer. Sources other than px24RGB, and px8p, px8g
    // and px16g with a mask, are mapped from a px24RGB copy.
    const TPxPixelFormat f = bitmap.PixelFormat();
    const bool direct = f == px24RGB || (!withAlpha && (f == px8g || f == px16g || f == px8p));
    plan.Source = &bitmap;
    if (!direct) useConverted(bitmap, px24RGB);
    if (plan.Source) {
      // With a mask, 255 colours leave entry 0 free for the transparent background.
      const int n = withAlpha ? 255 : 256;
      plan.Quantizer = std::make_unique<TPxQuantizer>(*plan.Source, std::span<TRGB>(plan.QuantPalette), n);
      // Grey output is only chosen without a mask, since no grey tRNS is written.
      const bool grey = !withAlpha && plan.Quantizer->Way() == TPxQuantizer::qwGrayRamp;
      if (grey) {
        h.ColorType = PNG_COLOR_TYPE_GRAY;
        h.Depth = params.BitsPerSample == 16 ? 16 : 8;
        plan.Kind = h.Depth == 16 ? TPngWritePlan::rkGrey16 : TPngWritePlan::rkGrey8;
      } else {
        // PNG has no 16-bit palette: a picture that is not grey gets 8-bit indexes.
        h.ColorType = PNG_COLOR_TYPE_PALETTE;
        h.Depth = 8;
        if (withAlpha) {
          plan.Kind = TPngWritePlan::rkIndexAlpha;
          // Entry 0 holds the background colour, so a viewer ignoring tRNS shows the background
          // there.
          h.Palette.push_back(png_color{params.PNG_Background.r, params.PNG_Background.g, params.PNG_Background.b});
          h.TransparentEntry0 = true;
        } else {
          plan.Kind = TPngWritePlan::rkIndex;
        }
        // The palette always has n quantizer entries after it, 256 or 1 + 255 in all.
        for (int i = 0; i < n; ++i)
          h.Palette.push_back(png_color{plan.QuantPalette[i].r, plan.QuantPalette[i].g, plan.QuantPalette[i].b});
      }
    }
  } else {
    // RGB or RGBA from a px24RGB picture (or copy).
    plan.Source = &bitmap;
    if (bitmap.PixelFormat() != px24RGB) useConverted(bitmap, px24RGB);
    h.ColorType = withAlpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
    h.Depth = 8;
    plan.Kind = withAlpha ? TPngWritePlan::rkRGBA : TPngWritePlan::rkRGB;
  }
  // A picture no copy could be made of cannot be written.
  const TPxBitmap* source = plan.Source;
  if (!source || source->Width() <= 0 || source->Height() <= 0) throw EInvalidGraphic(kWriteError);

  h.Width = static_cast<png_uint_32>(source->Width());
  h.Height = static_cast<png_uint_32>(source->Height());
  h.Interlaced = params.PNG_Interlaced;
  // Dots per inch to pixels per metre: 72 dpi gives 72 × 100 / 2.54 = 2834.6, rounded to 2835;
  // negative results become 0.
  h.ResX = static_cast<png_uint_32>(std::max<int64_t>(0, Round(params.DpiX() * 100 / 2.54)));
  h.ResY = static_cast<png_uint_32>(std::max<int64_t>(0, Round(params.DpiY() * 100 / 2.54)));
  // Only SUB and PAETH are passed on; any other setting writes unfiltered rows.
  h.Filter = params.PNG_Filter == ioPNG_FILTER_SUB     ? PNG_FILTER_SUB
             : params.PNG_Filter == ioPNG_FILTER_PAETH ? PNG_FILTER_PAETH
                                                       : PNG_FILTER_NONE;
  h.Level = params.PNG_Compression;
  // bKGD in the file's own terms: the palette entry, a grey level of the depth, or the
  // 8-bit channels.
  const TRGB bg = params.PNG_Background;
  h.Background.red = bg.r, h.Background.green = bg.g, h.Background.blue = bg.b;
  if (plan.Kind == TPngWritePlan::rkIndexAlpha) {
    h.Background.index = 0;  // entry 0 is the background colour itself
  } else if (plan.Quantizer) {
    // The quantizer's index for the background: a palette entry, or on a grey ramp the grey level
    // itself.
    const int index = std::clamp(plan.Quantizer->ColorToIndex(bg), 0, 255);
    h.Background.index = static_cast<png_byte>(index);
    // Index × 257 spreads 0..255 over 0..65535, so 255 becomes 65535.
    h.Background.gray = static_cast<png_uint_16>(h.Depth == 16 ? index * 257 : index);
  }

  std::vector<std::string> textStorage;
  // Two strings per text; reserving them up front keeps the vector from reallocating, which could
  // move short strings and leave dangling pointers in Texts.
  textStorage.reserve(2 * std::min(params.PNG_TextKeys.size(), params.PNG_TextValues.size()));
  for (size_t i = 0; i < params.PNG_TextKeys.size() && i < params.PNG_TextValues.size(); ++i)
    h.Texts.push_back(MakeText(params.PNG_TextKeys[i], params.PNG_TextValues[i], textStorage));

  TPngWriteIo io{&stream, &progress};
  TPngWriteStructs structs(io);
  if (!structs.Ok()) throw EInvalidGraphic(kWriteError);
  png_structp png = structs.Png();
  // The header chunks must be set and written before interlace handling and the rows.
  if (!PngSetHeader(png, structs.Info(), h) || !PngWriteInfo(png, structs.Info())) throw EInvalidGraphic(kWriteError);
  const int passes = PngInterlaceHandling(png);
  if (passes == 0) throw EInvalidGraphic(kWriteError);

  const int width = source->Width(), height = source->Height();
  const TPxPixelFormat format = source->PixelFormat();
  // rkGrey1 and rkRGB need no buffer: out points straight at the source row.
  std::vector<uint8_t> row;
  switch (plan.Kind) {
    case TPngWritePlan::rkRGBA: row.resize(static_cast<size_t>(width) * 4); break;
    case TPngWritePlan::rkGrey16: row.resize(static_cast<size_t>(width) * 2); break;
    case TPngWritePlan::rkGrey8:
    case TPngWritePlan::rkIndex:
    case TPngWritePlan::rkIndexAlpha: row.resize(static_cast<size_t>(width)); break;
    default: break;
  }
  TPxQuantizer* q = plan.Quantizer.get();
  TPxMask* mask = const_cast<TPxMask*>(alphaMask);
  // Percent per row over all passes: 100 rows with 7 passes give 100 / 700 ≈ 0.143.
  progress.per1 = 100.0 / (static_cast<double>(height) * passes);
  int rowsWritten = 0;
  const TPxRowReader rows = source->ReadRows();
  for (int pass = 0; pass < passes && !progress.Aborted(); ++pass) {
    for (int y = 0; y < height && !progress.Aborted(); ++y) {
      const uint8_t* src = rows.Row(y);
      const auto* rgb = reinterpret_cast<const TRGB*>(src);
      const uint8_t* out = row.data();
      switch (plan.Kind) {
        case TPngWritePlan::rkGrey1:
        case TPngWritePlan::rkRGB: out = src; break;
        case TPngWritePlan::rkRGBA: {
          const uint8_t* m = mask->Scanline(y);
          for (int x = 0; x < width; ++x) {
            // The three colour bytes as stored; png_set_bgr reorders them, and the fourth byte is
            // the mask's value.
            std::memcpy(&row[x * 4], &rgb[x], 3);
            row[x * 4 + 3] = m[x];
          }
          break;
        }
        case TPngWritePlan::rkIndex:
        case TPngWritePlan::rkGrey8:
          // px8g rows, and px8p rows written as indexes, go out as the source's own bytes.
          if (format == px8g || (format == px8p && plan.Kind == TPngWritePlan::rkIndex)) {
            out = src;
          } else if (format == px8p) {
            for (int x = 0; x < width; ++x) row[x] = GreyLevel(source->Palette(src[x]));
          } else if (format == px16g) {
            const auto* words = reinterpret_cast<const uint16_t*>(src);
            // A 16-bit grey sample keeps its high byte.
            for (int x = 0; x < width; ++x) row[x] = static_cast<uint8_t>(words[x] >> 8);
          } else {
            for (int x = 0; x < width; ++x) row[x] = static_cast<uint8_t>(q->ColorToIndex(rgb[x]));
          }
          break;
        case TPngWritePlan::rkIndexAlpha: {
          const uint8_t* m = mask->Scanline(y);
          // Only fully opaque pixels keep a colour, shifted past entry 0 (index 254 becomes 255);
          // any other mask value, even 254, becomes transparent entry 0.
          for (int x = 0; x < width; ++x) row[x] = m[x] == 255 ? static_cast<uint8_t>(q->ColorToIndex(rgb[x]) + 1) : 0;
          break;
        }
        case TPngWritePlan::rkGrey16:
          // Samples are stored most significant byte first.
          if (format == px16g) {
            const auto* words = reinterpret_cast<const uint16_t*>(src);
            for (int x = 0; x < width; ++x) {
              row[x * 2] = static_cast<uint8_t>(words[x] >> 8);
              row[x * 2 + 1] = static_cast<uint8_t>(words[x]);
            }
          } else {
            for (int x = 0; x < width; ++x) {
              // An 8-bit value goes in the high byte with a zero low byte: 200 becomes 0xC800,
              // 51200.
              row[x * 2] = format == px8g   ? src[x]
                           : format == px8p ? GreyLevel(source->Palette(src[x]))
                                            : static_cast<uint8_t>(q->ColorToIndex(rgb[x]));
              row[x * 2 + 1] = 0;
            }
          }
          break;
      }
      // The exception is raised here, after PngWriteRow has returned and libpng's frames are gone.
      if (!PngWriteRow(png, out)) throw EInvalidGraphic(kWriteError);
      ++rowsWritten;
      if (progress.fOnProgress) progress.Report(static_cast<int>(Trunc(rowsWritten * progress.per1)));
    }
  }
  // After a short write the end chunk is skipped and nothing is raised; the caller sees only the
  // abort flag.
  if (!progress.Aborted() && !PngWriteEnd(png, structs.Info())) throw EInvalidGraphic(kWriteError);
}

}  // namespace px
