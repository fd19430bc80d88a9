// Fuzz entry point for the PNG reader: any bytes must read parameters only, then load
// into a consistent picture (or stop with the abort flag), in the widened and in the
// native pixel formats, all within bounds.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "imaging/io/codecs/png_format.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// Pictures above this many pixels are correct to load, only slow for a fuzzer.
constexpr int64_t kMaxPixels = int64_t{1} << 22;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> input(data, size);
  bool aborted = false;
  px::TProgressRec progress;
  progress.Aborting = &aborted;

  px::TIOParamsVals preview;
  px::TPxBitmap untouched;
  {
    px::TPxMemoryStream s(input);
    px::DecodePNGStream(s, untouched, preview, true, progress);
    Check(untouched.IsEmpty());
  }
  if (aborted || int64_t{preview.Width} * preview.Height > kMaxPixels) return 0;

  for (bool native : {false, true}) {
    aborted = false;
    px::TPxMemoryStream s(input);
    px::TIOParamsVals params;
    params.IsNativePixelFormat = native;
    px::TPxBitmap bitmap;
    px::DecodePNGStream(s, bitmap, params, false, progress);
    if (bitmap.IsEmpty()) continue;
    Check(bitmap.Width() == params.Width && bitmap.Height() == params.Height);
    for (int y = 0; y < bitmap.Height(); ++y) (void)bitmap.PixelAsRGB(bitmap.Width() - 1, y);
    if (bitmap.HasAlphaChannel()) {
      px::TPxBitmap* alpha = bitmap.AlphaChannel();
      Check(alpha->Width() == bitmap.Width() && alpha->Height() == bitmap.Height());
    }
  }
  return 0;
}
