// Fuzz entry point for the TGA reader: any bytes must load into a picture of the size the
// parameters state (or stop with the abort flag), with a mask that covers it, within
// bounds, and what loads must write back out.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

#include "imaging/io/codecs/tga_format.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> input(data, size);
  for (bool preview : {true, false}) {
    bool aborted = false;
    px::TProgressRec progress;
    progress.Aborting = &aborted;
    px::TPxMemoryStream stream(input);
    px::TIOParamsVals params;
    px::TPxBitmap bitmap;
    std::unique_ptr<px::TPxMask> mask;
    px::DecodeTGAStream(stream, bitmap, params, false, mask, preview, progress);
    if (preview || bitmap.IsEmpty()) continue;
    Check(bitmap.Width() == params.Width && bitmap.Height() == params.Height);
    for (int y = 0; y < bitmap.Height(); ++y) (void)bitmap.PixelAsRGB(bitmap.Width() - 1, y);
    if (mask) Check(mask->Width() == bitmap.Width() && mask->Height() == bitmap.Height());
    // Writing back runs the quantizer; large pictures would only slow the search down.
    if (aborted || int64_t{bitmap.Width()} * bitmap.Height() > (1 << 18)) continue;
    px::TPxMemoryStream out;
    aborted = false;
    px::EncodeTGAStream(out, bitmap, params, mask.get(), progress);
    Check(!aborted && out.Size() > 18 + 495 + 26);
  }
  return 0;
}
