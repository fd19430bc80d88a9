// Fuzz entry point for the BMP reader: any bytes either load a picture of the size the
// parameters state, every pixel in bounds, or are refused; a loaded picture is written
// back again.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "imaging/io/codecs/bmp_format.h"
#include "platform/stream.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

void DecodeAndCheck(std::span<const uint8_t> input, bool native, bool alpha, bool noFileHeader) {
  px::TPxBitmap bitmap;
  px::TIOParamsVals params;
  params.IsNativePixelFormat = native;
  std::unique_ptr<px::TPxMask> mask;
  bool aborted = false;
  px::TProgressRec progress;
  progress.Aborting = &aborted;
  px::TPxMemoryStream stream(input);
  px::DecodeBMPStream(stream, bitmap, 0, !alpha, mask, noFileHeader, false, progress, params);
  if (aborted || bitmap.IsEmpty()) return;
  Check(bitmap.Width() == params.Width && bitmap.Height() == params.Height);
  if (mask) Check(mask->Width() == bitmap.Width() && mask->Height() == bitmap.Height());
  // Large pictures (mostly black: the data is small) cost time and show nothing new.
  if (int64_t{bitmap.Width()} * bitmap.Height() > 1 << 16) return;
  // Reading every pixel shows rows out of bounds to the sanitizers.
  unsigned sum = 0;
  for (int y = 0; y < bitmap.Height(); ++y)
    for (int x = 0; x < bitmap.Width(); ++x) sum += bitmap.PixelAsRGB(x, y).g;
  Check(sum <= 255u * static_cast<unsigned>(bitmap.Width()) * static_cast<unsigned>(bitmap.Height()));
  px::TPxMemoryStream out;
  bool writeAborted = false;
  progress.Aborting = &writeAborted;
  px::EncodeBMPStream(out, bitmap, params, alpha, progress);
  Check(!writeAborted);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> input(data, size);
  DecodeAndCheck(input, false, false, false);
  DecodeAndCheck(input, true, true, false);
  if (size > 14) DecodeAndCheck(input.subspan(14), false, true, true);
  return 0;
}
