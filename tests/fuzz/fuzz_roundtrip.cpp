// Round trips through the writers: the input chooses a format, a small picture in one of
// the pixel formats, and writer parameters from their listed values; the picture is
// written to memory and read back. The reader must never refuse a file our writer made,
// and the lossless formats must give back the pixels whenever the file holds at least
// the source's depth.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include "imaging/io/imageio.h"
#include "imaging/io/params_properties.h"
#include "platform/stream.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

class TBytes {
 public:
  explicit TBytes(std::span<const uint8_t> data) : fData(data) {}
  uint8_t Next() { return fAt < fData.size() ? fData[fAt++] : 0; }
  std::span<const uint8_t> Rest() const { return fData.subspan(fAt); }

 private:
  std::span<const uint8_t> fData;
  size_t fAt = 0;
};

constexpr int kFormats[] = {px::ioBMP, px::ioPCX, px::ioTGA, px::ioPNG, px::ioGIF, px::ioTIFF, px::ioJPEG};
constexpr const char* kGroups[] = {"BMP", "PCX", "TGA", "PNG", "GIF", "TIFF", "JPEG"};
constexpr px::TPxPixelFormat kSources[] = {px::px1g,    px::px8p,    px::px8g,    px::px16g,
                                           px::px24RGB, px::px48RGB, px::px32RGB, px::pxCMYK};
constexpr int kBitsPerSample[] = {1, 4, 8, 16};
constexpr int kSamplesPerPixel[] = {1, 3, 4};

bool IsGreyTIFF(px::TIOTIFFPhotometInterpret p) { return p == px::ioTIFF_WHITEISZERO || p == px::ioTIFF_BLACKISZERO; }

// Whether the file as read back holds every colour of `source` exactly: lossy coding,
// colour models that round, fewer bits than the source, and palettes made by the
// quantizer are the writers' documented conversions.
// A depth asked of the writer below 8 bits reduces the colours, whatever the file's own
// depth then is.
bool HoldsTheSource(int fileType, px::TPxPixelFormat source, px::TPxBitmap& back, const px::TIOParamsVals& asked,
                    const px::TIOParamsVals& stored) {
  if (fileType == px::ioJPEG || stored.TIFF_Compression == px::ioTIFF_JPEG ||
      stored.TIFF_Compression == px::ioTIFF_OLDJPEG)
    return false;
  // A bilevel picture kept in fewer than 8 bits goes through the grey ramp, whose top
  // step is below white.
  if (source == px::px1g)
    return (stored.BitsPerSample == 1 || stored.BitsPerSample >= 8) &&
           (asked.BitsPerSample == 1 || asked.BitsPerSample >= 8);
  if (asked.BitsPerSample < 8) return false;
  if (source == px::pxCMYK || fileType == px::ioGIF) return source == px::px8p && back.PixelFormat() == px::px8p;
  if (fileType == px::ioTIFF && stored.TIFF_PhotometInterpret != px::ioTIFF_RGB &&
      stored.TIFF_PhotometInterpret != px::ioTIFF_RGBPALETTE && !IsGreyTIFF(stored.TIFF_PhotometInterpret))
    return false;
  if (stored.BitsPerSample < 8) return false;
  switch (back.PixelFormat()) {
    case px::px8p: return source == px::px8p;
    case px::px8g: return source == px::px8g;
    case px::px16g: return source == px::px8g || source == px::px16g;
    case px::px24RGB:
    case px::px32RGB: return stored.SamplesPerPixel >= 3 && source != px::px16g && source != px::px48RGB;
    case px::px48RGB: return stored.SamplesPerPixel >= 3;
    default: return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TBytes in(std::span<const uint8_t>(data, size));
  const size_t which = in.Next() % std::size(kFormats);
  const int fileType = kFormats[which];
  const px::TPxPixelFormat source = kSources[in.Next() % std::size(kSources)];
  const int width = 1 + in.Next() % 40;
  const int height = 1 + in.Next() % 40;

  px::TImageIO writer;
  px::TPxBitmap& picture = *writer.PxBitmap();
  if (!picture.Allocate(width, height, source)) return 0;
  // Pixels and palette come from the rest of the input, repeated as needed.
  const std::span<const uint8_t> pixels = in.Rest();
  size_t at = 0;
  auto nextByte = [&] { return pixels.empty() ? uint8_t(0x5A) : pixels[at++ % pixels.size()]; };
  if (source == px::px8p)
    for (int i = 0; i < 256; ++i) picture.SetPalette(i, px::TRGB{nextByte(), nextByte(), nextByte()});
  for (int y = 0; y < height; ++y) {
    uint8_t* row = picture.Scanline(y);
    for (int i = 0; i < picture.RowLen(); ++i) row[i] = nextByte();
  }

  // Parameters: depth, then each listed value of the format's own enumerations.
  px::TIOParamsVals& params = writer.Params();
  const uint8_t depth = in.Next();
  if (depth & 0x80) {
    params.BitsPerSample = kBitsPerSample[depth % std::size(kBitsPerSample)];
    params.SamplesPerPixel = kSamplesPerPixel[(depth >> 2) % std::size(kSamplesPerPixel)];
  }
  for (const px::TIOParamsProperty& property : px::IOParamsProperties()) {
    if (!property.Set || property.ValueNames.empty() || std::strcmp(property.Group, kGroups[which]) != 0) continue;
    const uint8_t choice = in.Next();
    if (choice & 0x80) property.Set(params, property.ValueNames[choice % property.ValueNames.size()]);
  }
  for (const char* flag : {"PNG_Interlaced", "GIF_Interlaced", "TGA_Compressed", "JPEG_Progressive"}) {
    const uint8_t choice = in.Next();
    px::SetIOParamsProperty(params, flag, (choice & 1) ? "true" : "false", nullptr);
  }

  px::TPxMemoryStream file;
  writer.SaveToStream(file, fileType);
  if (writer.Aborting()) return 0;  // a combination the writer refuses
  Check(file.Size() > 0);

  px::TImageIO reader;
  file.Seek(0, px::TSeekOrigin::soBeginning);
  reader.LoadFromStream(file);
  Check(!reader.Aborting());
  px::TPxBitmap& back = *reader.PxBitmap();
  Check(back.Width() == width && back.Height() == height);
  if (!HoldsTheSource(fileType, source, back, params, reader.Params())) return 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) Check(back.PixelAsRGB(x, y) == picture.PixelAsRGB(x, y));
  return 0;
}
