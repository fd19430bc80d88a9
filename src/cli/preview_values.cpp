/*
 * Helpers for a save-options preview. Tables of colour-depth choices per format turn samples and
 * bits into list indices. TPreviewValues holds each format's option values: Load fills them from a
 * file's parameters, and ApplyPage writes one format's page back into a parameters record.
 * ComputePreview first encodes the source with those parameters to measure the output size, with a
 * cancel flag that the output stream checks. It then either decodes the JPEG bytes for display or
 * reduces a copy of the display picture to the colours the format keeps. DisplayCopy scales a
 * picture down to a largest side for showing.
 */
#include "cli/preview_values.h"

#include <algorithm>
#include <charconv>
#include <exception>

#include "imaging/buffer/resample.h"
#include "imaging/io/imageio.h"
#include "platform/stream.h"

namespace app {

// Each entry is a caption with its samples per pixel and bits per sample, and ColoursIndex
// searches by that pair. In the BMP list, "16M" and "16M (32bit)" are both 3 x 8, so an exact
// search always finds "16M".
const std::vector<TColoursChoice> kTIFFColours = {{"2", 1, 1}, {"16", 1, 4}, {"256", 1, 8}, {"16777216", 3, 8}};
const std::vector<TColoursChoice> kTIFFFullColours = {
    {"B/W", 1, 1}, {"16", 1, 4}, {"256", 1, 8}, {"65536", 1, 16}, {"16M", 3, 8}};
const std::vector<TColoursChoice> kBMPColours = {
    {"B/W", 1, 1}, {"16", 1, 4}, {"256", 1, 8}, {"16M", 3, 8}, {"16M (32bit)", 3, 8}};
const std::vector<TColoursChoice> kPCXColours = {{"B/W", 1, 1}, {"16", 1, 4}, {"256", 1, 8}, {"16M", 3, 8}};
const std::vector<TColoursChoice> kPNGColours = {{"B/W", 1, 1}, {"256", 1, 8}, {"16M", 3, 8}};
const std::vector<TColoursChoice> kTGAColours = {{"B/W", 1, 1}, {"256", 1, 8}, {"16M", 3, 8}};
// Captions only. Entry i is 2^(i+1) colours, with "B/W" standing for 2.
const std::vector<std::string> kGIFColours = {"B/W", "4", "8", "16", "32", "64", "128", "256"};

namespace {

// Bits per pixel of samples x bits, as the colours lists count them.
int PixelBits(int samples, int bits) { return std::max(1, samples) * std::max(1, bits); }

// A stream that refuses every byte once cancel is raised, so the writer gives up at its
// next write.
template <class TStream>
class TCancellable : public TStream {
 public:
  explicit TCancellable(const std::atomic<bool>* cancel) : fCancel(cancel) {}
  // Returning 0 bytes written once cancel is set is what makes the writer stop. Until then every
  // write goes to the wrapped stream.
  int64_t Write(const void* buffer, int64_t count) override {
    // Relaxed order is enough, because only the flag's own value is read and nothing else is
    // handed over with it.
    if (fCancel && fCancel->load(std::memory_order_relaxed)) return 0;
    return TStream::Write(buffer, count);
  }

 private:
  const std::atomic<bool>* fCancel;
};

bool Cancelled(const std::atomic<bool>* cancel) { return cancel && cancel->load(std::memory_order_relaxed); }

}  // namespace

// The exact samples-and-bits pair comes first. Failing that, the first entry with at least as many
// bits per pixel; failing that, the last entry. For example, in kPNGColours, 1 x 2 finds no pair,
// wants 2 bits, skips B/W (1) and picks "256" (index 1). 4 x 8 wants 32, finds none and gets
// "16M". An empty list gives -1.
int ColoursIndex(const std::vector<TColoursChoice>& list, int samples, int bits) {
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].Samples == samples && list[i].Bits == bits) return static_cast<int>(i);
  const int wanted = PixelBits(samples, bits);
  for (size_t i = 0; i < list.size(); ++i)
    if (PixelBits(list[i].Samples, list[i].Bits) >= wanted) return static_cast<int>(i);
  return static_cast<int>(list.size()) - 1;
}

// The order is fixed, and LZW is left out when withLZW is false. An index into one list therefore
// does not match the same index in the other.
std::vector<px::TIOTIFFCompression> TIFFCompressionList(bool withLZW) {
  std::vector<px::TIOTIFFCompression> list;
  for (px::TIOTIFFCompression c :
       {px::ioTIFF_UNCOMPRESSED, px::ioTIFF_CCITT1D, px::ioTIFF_G3FAX1D, px::ioTIFF_G3FAX2D, px::ioTIFF_G4FAX,
        px::ioTIFF_LZW, px::ioTIFF_JPEG, px::ioTIFF_PACKBITS, px::ioTIFF_ZIP})
    if (c != px::ioTIFF_LZW || withLZW) list.push_back(c);
  return list;
}

const char* TIFFCompressionCaption(px::TIOTIFFCompression c) {
  switch (c) {
    case px::ioTIFF_UNCOMPRESSED: return "UNCOMPRESSED";
    case px::ioTIFF_CCITT1D: return "CCITT1D";
    case px::ioTIFF_G3FAX1D: return "G3FAX1D";
    case px::ioTIFF_G3FAX2D: return "G3FAX2D";
    case px::ioTIFF_G4FAX: return "G4FAX";
    case px::ioTIFF_LZW: return "LZW";
    case px::ioTIFF_JPEG: return "JPEG";
    case px::ioTIFF_PACKBITS: return "PACKBITS";
    case px::ioTIFF_ZIP: return "ZIP";
    // Any value outside the nine listed gives an empty caption.
    default: return "";
  }
}

bool IsCCITT(px::TIOTIFFCompression c) {
  return c == px::ioTIFF_CCITT1D || c == px::ioTIFF_G3FAX1D || c == px::ioTIFF_G3FAX2D || c == px::ioTIFF_G4FAX;
}

// Surrounding spaces and tabs are ignored, one leading '+' is allowed, and the rest must be
// exactly one int. For example, " +42 " gives 42 and "-7" gives -7, while "", "+", "4x" and a
// value out of int's range all give fallback.
int ReadNumber(const std::string& text, int fallback) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return fallback;
  const size_t last = text.find_last_not_of(" \t");
  const char* begin = text.data() + first;
  const char* end = text.data() + last + 1;
  if (*begin == '+') ++begin;
  int value = 0;
  const auto [ptr, ec] = std::from_chars(begin, end, value);
  return ec == std::errc() && ptr == end ? value : fallback;
}

// Copies each format's options from a file's parameters. The colour depths become list indices or
// bits-per-pixel values through the tables, so a depth that no list offers lands on the nearest
// choice above it.
void TPreviewValues::Load(const px::TIOParamsVals& p) {
  JPEG_Quality = p.JPEG_Quality;
  JPEG_DCTMethod = p.JPEG_DCTMethod;
  JPEG_Smooth = p.JPEG_Smooth;
  JPEG_ColorSpace = p.JPEG_ColorSpace;
  JPEG_OptimalHuffman = p.JPEG_OptimalHuffman;
  JPEG_Progressive = p.JPEG_Progressive;

  TIFF_Compression = p.TIFF_Compression;
  TIFF_PhotometInterpret = p.TIFF_PhotometInterpret;
  TIFF_BitsPerSample = p.BitsPerSample;
  TIFF_SamplesPerPixel = p.SamplesPerPixel;
  TIFF_ImageIndex = p.TIFF_ImageIndex;
  TIFF_XPos = p.TIFF_XPos, TIFF_YPos = p.TIFF_YPos;
  TIFF_DocumentName = p.TIFF_DocumentName;
  TIFF_ImageDescription = p.TIFF_ImageDescription;
  TIFF_PageName = p.TIFF_PageName;
  TIFF_PageNumber = p.TIFF_PageNumber, TIFF_PageCount = p.TIFF_PageCount;

  // GIF keeps only 1 to 8 bits, so a 16-bit file shows as 8.
  GIF_BitsPerSample = std::clamp(p.BitsPerSample, 1, 8);
  GIF_Interlaced = p.GIF_Interlaced;
  GIF_ImageIndex = p.GIF_ImageIndex;
  GIF_FlagTranspColor = p.GIF_FlagTranspColor;
  GIF_TranspColor = p.GIF_TranspColor;
  GIF_Background = p.GIF_Background;
  GIF_DelayTime = p.GIF_DelayTime;
  GIF_XPos = p.GIF_XPos, GIF_YPos = p.GIF_YPos;

  BMP_Compression = p.BMP_Compression;
  BMP_Colours = ColoursIndex(kBMPColours, p.SamplesPerPixel, p.BitsPerSample);
  // Bits per pixel come from the chosen entry, not from the file. For example, a file of 1 sample
  // of 2 bits picks "16" (1 x 4) and stores 4.
  BMP_BitsPerPixel = PixelBits(kBMPColours[BMP_Colours].Samples, kBMPColours[BMP_Colours].Bits);
  PCX_Compression = p.PCX_Compression;
  // PCX keeps only bits per pixel, and PCXColoursIndex turns that back into a list entry.
  const TColoursChoice& pcx = kPCXColours[ColoursIndex(kPCXColours, p.SamplesPerPixel, p.BitsPerSample)];
  PCX_BitsPerPixel = PixelBits(pcx.Samples, pcx.Bits);

  PNG_Colors = ColoursIndex(kPNGColours, p.SamplesPerPixel, p.BitsPerSample);
  PNG_Background = p.PNG_Background;
  PNG_Filter = p.PNG_Filter;
  PNG_Compression = p.PNG_Compression;
  PNG_Interlaced = p.PNG_Interlaced;

  TGA_Colors = ColoursIndex(kTGAColours, p.SamplesPerPixel, p.BitsPerSample);
  TGA_Background = p.TGA_Background;
  TGA_ImageName = p.TGA_ImageName;
  TGA_Descriptor = p.TGA_Descriptor;
  TGA_Compressed = p.TGA_Compressed;
}

// CCITT compressions can only carry two colours, so they force 1 x 1 black-is-zero. JPEG forces 3
// x 8 YCbCr. Other compressions leave the colours as they are.
void TPreviewValues::SetTIFFCompression(px::TIOTIFFCompression compression) {
  TIFF_Compression = compression;
  if (IsCCITT(compression)) {
    TIFF_SamplesPerPixel = 1, TIFF_BitsPerSample = 1;
    TIFF_PhotometInterpret = px::ioTIFF_BLACKISZERO;
  } else if (compression == px::ioTIFF_JPEG) {
    TIFF_SamplesPerPixel = 3, TIFF_BitsPerSample = 8;
    TIFF_PhotometInterpret = px::ioTIFF_YCBCR;
  }
}

// The other direction from SetTIFFCompression: colours that the current compression cannot carry
// set the compression back to uncompressed. Then the photometric value follows the colours. For
// example, 1 x 8 becomes a palette, and 3 x 8 becomes RGB, or YCbCr under JPEG.
void TPreviewValues::SetTIFFColours(int samples, int bits) {
  TIFF_SamplesPerPixel = samples, TIFF_BitsPerSample = bits;
  const bool twoColours = samples == 1 && bits == 1;
  const bool trueColour = samples == 3 && bits == 8;
  if ((IsCCITT(TIFF_Compression) && !twoColours) || (TIFF_Compression == px::ioTIFF_JPEG && !trueColour))
    TIFF_Compression = px::ioTIFF_UNCOMPRESSED;
  if (trueColour)
    TIFF_PhotometInterpret = TIFF_Compression == px::ioTIFF_JPEG ? px::ioTIFF_YCBCR : px::ioTIFF_RGB;
  else if (twoColours || bits == 16)
    TIFF_PhotometInterpret =
        TIFF_PhotometInterpret == px::ioTIFF_WHITEISZERO ? px::ioTIFF_WHITEISZERO : px::ioTIFF_BLACKISZERO;
  else
    TIFF_PhotometInterpret = px::ioTIFF_RGBPALETTE;
}

int FileTypeOfPage(px::TPreviewParamsItem page) {
  switch (page) {
    case px::ppJPEG: return px::ioJPEG;
    case px::ppTIFF: return px::ioTIFF;
    case px::ppGIF: return px::ioGIF;
    case px::ppBMP: return px::ioBMP;
    case px::ppPCX: return px::ioPCX;
    case px::ppPNG: return px::ioPNG;
    case px::ppTGA: return px::ioTGA;
    default: return px::ioUnknown;
  }
}

// Up to 8 bits per pixel means one sample of that many bits; more means 3 x 8. For example, 24
// maps to (3, 8), which is "16M" at index 3, and 4 maps to "16" at index 1.
int TPreviewValues::PCXColoursIndex() const {
  return ColoursIndex(kPCXColours, PCX_BitsPerPixel <= 8 ? 1 : 3, PCX_BitsPerPixel <= 8 ? PCX_BitsPerPixel : 8);
}

// Compression, colours and JPEG quality are always written. The other fields are written only when
// full is set. Stored indices are clamped to their list, so an out-of-range index takes the first
// or last entry. An unknown page returns without touching p, FileType included.
void TPreviewValues::ApplyPage(px::TPreviewParamsItem page, bool full, px::TIOParamsVals& p) const {
  // Writes one table entry's samples and bits into p.
  auto colours = [&p](const TColoursChoice& c) { p.SamplesPerPixel = c.Samples, p.BitsPerSample = c.Bits; };
  switch (page) {
    case px::ppJPEG:
      p.JPEG_Quality = std::clamp(JPEG_Quality, 0, 100);
      if (full) {
        p.JPEG_DCTMethod = JPEG_DCTMethod;
        p.JPEG_Smooth = JPEG_Smooth;
        p.JPEG_ColorSpace = JPEG_ColorSpace;
        p.JPEG_OptimalHuffman = JPEG_OptimalHuffman;
        p.JPEG_Progressive = JPEG_Progressive;
      }
      break;
    case px::ppTIFF:
      p.TIFF_Compression = TIFF_Compression;
      p.SamplesPerPixel = TIFF_SamplesPerPixel, p.BitsPerSample = TIFF_BitsPerSample;
      p.TIFF_PhotometInterpret = TIFF_PhotometInterpret;
      if (full) {
        p.TIFF_ImageIndex = TIFF_ImageIndex;
        p.TIFF_XPos = TIFF_XPos, p.TIFF_YPos = TIFF_YPos;
        p.TIFF_DocumentName = TIFF_DocumentName;
        p.TIFF_ImageDescription = TIFF_ImageDescription;
        p.TIFF_PageName = TIFF_PageName;
        p.TIFF_PageNumber = TIFF_PageNumber, p.TIFF_PageCount = TIFF_PageCount;
      }
      break;
    case px::ppGIF:
      p.BitsPerSample = std::clamp(GIF_BitsPerSample, 1, 8);
      if (full) {
        p.GIF_Interlaced = GIF_Interlaced;
        p.GIF_ImageIndex = GIF_ImageIndex;
        p.GIF_FlagTranspColor = GIF_FlagTranspColor;
        p.GIF_TranspColor = GIF_TranspColor;
        p.GIF_Background = GIF_Background;
        p.GIF_DelayTime = GIF_DelayTime;
        p.GIF_XPos = GIF_XPos, p.GIF_YPos = GIF_YPos;
      }
      break;
    case px::ppBMP:
      p.BMP_Compression = BMP_Compression;
      colours(kBMPColours[std::clamp(BMP_Colours, 0, int(kBMPColours.size()) - 1)]);
      break;
    case px::ppPCX:
      p.PCX_Compression = PCX_Compression;
      colours(kPCXColours[PCXColoursIndex()]);
      break;
    case px::ppPNG:
      colours(kPNGColours[std::clamp(PNG_Colors, 0, int(kPNGColours.size()) - 1)]);
      if (full) {
        p.PNG_Background = PNG_Background;
        p.PNG_Filter = PNG_Filter;
        p.PNG_Compression = std::clamp(PNG_Compression, 0, 9);
        p.PNG_Interlaced = PNG_Interlaced;
      }
      break;
    case px::ppTGA:
      colours(kTGAColours[std::clamp(TGA_Colors, 0, int(kTGAColours.size()) - 1)]);
      if (full) {
        p.TGA_Background = TGA_Background;
        p.TGA_ImageName = TGA_ImageName;
        p.TGA_Descriptor = TGA_Descriptor;
        p.TGA_Compressed = TGA_Compressed;
      }
      break;
    default: return;
  }
  // Reached only by the seven known pages, so FileType always matches the page that was just
  // written.
  p.FileType = FileTypeOfPage(page);
}

// The number of colours the saved file can keep, with 0 meaning no reduction. A BitsPerSample of 1
// counts as 1 bit whatever the sample count. For example, 1 x 4 gives 16, 3 x 8 gives 24 bits and
// therefore 0, and 1 x 16 gives 0.
int PreviewColours(int fileType, const px::TIOParamsVals& p) {
  if (fileType == px::ioGIF) return 1 << std::clamp(p.BitsPerSample, 1, 8);
  if (fileType == px::ioJPEG) return 0;
  const int bits = p.BitsPerSample == 1 ? 1 : PixelBits(p.SamplesPerPixel, p.BitsPerSample);
  return bits <= 8 ? 1 << bits : 0;
}

// Returns the byte count of the encoded output, or -1 when it is cancelled, when the writer gives
// up, or on an exception. The bytes are kept only when bytes is given; otherwise the stream only
// counts them.
int64_t EncodedSize(px::TPxBitmap& source, const px::TIOParamsVals& params, int fileType,
                    const std::atomic<bool>* cancel, std::vector<uint8_t>* bytes) {
  try {
    px::TPxBitmap copy(source);  // writers may convert their picture in place
    // The cancel flag is checked again after the copy, which can take a while for a large picture.
    if (Cancelled(cancel)) return -1;
    px::TImageIO io;
    io.SetAttachedPxBitmap(&copy);
    io.AssignParams(params);
    if (bytes) {
      TCancellable<px::TPxMemoryStream> stream(cancel);
      io.SaveToStream(stream, fileType);
      if (io.Aborting() || Cancelled(cancel)) return -1;
      bytes->assign(stream.Bytes().begin(), stream.Bytes().end());
      // Reached only when neither the writer gave up nor cancel was raised, so the copied bytes
      // are the complete output.
      return stream.Size();
    }
    TCancellable<px::TPxCountingStream> stream(cancel);
    io.SaveToStream(stream, fileType);
    if (io.Aborting() || Cancelled(cancel)) return -1;
    return stream.Size();
  } catch (const std::exception&) {
    return -1;
  }
}

// Returns null for a picture with no area. A picture that already fits is copied whole, and turned
// into 24-bit RGB unless it is 24-bit RGB or 1-bit grey already. A larger one is scaled so that
// its longer side equals maxSide.
std::unique_ptr<px::TPxBitmap> DisplayCopy(px::TPxBitmap& picture, int maxSide) {
  const int w = picture.Width(), h = picture.Height();
  if (w <= 0 || h <= 0) return nullptr;
  if (std::max(w, h) <= maxSide) {
    auto copy = std::make_unique<px::TPxBitmap>(picture);
    if (copy->PixelFormat() != px::px24RGB && copy->PixelFormat() != px::px1g) copy->SetPixelFormat(px::px24RGB);
    return copy;
  }
  const double scale = double(maxSide) / std::max(w, h);
  // Rounded to the nearest pixel and never below 1. For example, 4000 x 3000 with maxSide 800
  // gives a scale of 0.2 and 800 x 600, and 10000 x 3 with maxSide 100 keeps a height of 1.
  const int dw = std::max(1, int(w * scale + 0.5)), dh = std::max(1, int(h * scale + 0.5));
  // Pictures in these two formats are resampled directly; any other format is widened to 24-bit
  // RGB on a copy first.
  if (picture.PixelFormat() == px::px24RGB || picture.PixelFormat() == px::px1g)
    return px::Resample(picture, dw, dh, px::rfTriangle);
  px::TPxBitmap wide(picture);
  wide.SetPixelFormat(px::px24RGB);
  return px::Resample(wide, dw, dh, px::rfTriangle);
}

// The size is always measured first, on the source. JPEG then shows its own decoded output, so its
// losses can be seen. Every other format shows the display picture reduced to the colours the
// output would keep.
TPreviewOutcome ComputePreview(px::TPxBitmap& source, px::TPxBitmap& display, const px::TIOParamsVals& params,
                               int fileType, px::TPxDitherMethod dither, int maxSide, const std::atomic<bool>* cancel) {
  TPreviewOutcome out;
  std::vector<uint8_t> encoded;
  const bool jpeg = fileType == px::ioJPEG;
  out.Size = EncodedSize(source, params, fileType, cancel, jpeg ? &encoded : nullptr);
  if (Cancelled(cancel)) {
    out.Cancelled = true;
    // When cancelled, Size is forced to -1 even if the encoding had finished.
    out.Size = -1;
    return out;
  }
  try {
    if (jpeg) {
      // A failed encoding leaves no bytes to decode, so the result stays null.
      if (out.Size < 0) return out;
      px::TPxMemoryStream in{std::span<const uint8_t>(encoded)};
      px::TImageIO io;
      io.LoadFromStreamJpeg(in);
      // When the decode fails or gives no pixels, Result stays null while Size still holds the
      // encoded length.
      if (!io.Aborting() && !io.PxBitmap()->IsEmpty()) out.Result = DisplayCopy(*io.PxBitmap(), maxSide);
      return out;
    }
    // The display picture is copied, so the caller's display stays as it was.
    auto result = std::make_unique<px::TPxBitmap>(display);
    if (result->IsEmpty()) return out;
    // The alpha channel is dropped before any reduction of colours.
    result->RemoveAlphaChannel(false, 0);
    const int colours = PreviewColours(fileType, params);
    // An 8-bit grey TIFF would count as 256 colours. It is shown as 8-bit grey instead of being
    // turned into a 256-colour palette.
    const bool greyTIFF = fileType == px::ioTIFF && params.SamplesPerPixel == 1 && params.BitsPerSample == 8 &&
                          (params.TIFF_PhotometInterpret == px::ioTIFF_BLACKISZERO ||
                           params.TIFF_PhotometInterpret == px::ioTIFF_WHITEISZERO);
    // Two colours are dithered to 1-bit with the chosen method; a picture that is already 1-bit is
    // left as it is.
    if (colours == 2) {
      result->SetDefaultDitherMethod(dither);
      if (result->PixelFormat() != px::px1g) result->SetPixelFormat(px::px1g);
    } else if (greyTIFF) {
      result->SetPixelFormat(px::px8g);
    } else if (colours > 0 && result->PixelFormat() != px::px1g) {
      result->SetPaletteUsed(colours);
      result->SetPixelFormat(px::px8p);
    }
    if (result->IsEmpty()) return out;
    out.Result = std::move(result);
  } catch (const std::exception&) {
    // An exception drops the picture but keeps the size already measured.
    out.Result.reset();
  }
  return out;
}

}  // namespace app
