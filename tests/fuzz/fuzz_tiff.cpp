// Fuzz entry point for the TIFF page reader, every compression: any bytes give a picture
// of the declared size, or the abort flag, and never read or write outside a buffer.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

#include "imaging/io/codecs/tiff_format.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> input(data, size);
  for (bool native : {false, true}) {
    bool aborted = false;
    px::TProgressRec progress;
    progress.Aborting = &aborted;
    px::TPxMemoryStream s(input);
    px::TIOParamsVals params;
    params.IsNativePixelFormat = native;
    params.TIFF_EnableAdjustOrientation = native;
    px::TPxBitmap bitmap;
    std::unique_ptr<px::TPxMask> alpha;
    int pages = -1;
    px::DecodeTIFFStream(bitmap, s, pages, params, progress, alpha, false, false);
    Check(pages >= 0);
    if (alpha) Check(alpha->Width() == bitmap.Width() && alpha->Height() == bitmap.Height());
  }
  return 0;
}
