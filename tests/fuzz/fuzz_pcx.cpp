// Fuzz entry point for the PCX reader: any bytes must load into a picture of the size the
// parameters state (or stop with the abort flag), within bounds, and what loads must
// write back out.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "imaging/io/codecs/pcx_format.h"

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
    px::DecodePCXStream(stream, bitmap, params, preview, progress, stream.Size());
    if (preview || bitmap.IsEmpty()) continue;
    // A picture that was allocated has the stated size, and every pixel is readable,
    // also after a stop on short data.
    Check(bitmap.Width() == params.Width && bitmap.Height() == params.Height);
    for (int y = 0; y < bitmap.Height(); ++y) (void)bitmap.PixelAsRGB(bitmap.Width() - 1, y);
    // Writing back runs the quantizer; large pictures would only slow the search down.
    if (aborted || int64_t{bitmap.Width()} * bitmap.Height() > (1 << 18)) continue;
    px::TPxMemoryStream out;
    aborted = false;
    px::EncodePCXStream(out, bitmap, params, progress);
    Check((!aborted && out.Size() > 128) || bitmap.Width() > 65534);  // lines hold 65534 bytes
  }
  return 0;
}
