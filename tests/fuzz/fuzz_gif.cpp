// Fuzz entry point for the GIF reader: any bytes must load into a consistent picture (or
// stop with the abort flag), read parameters only, and decode a later frame, all within
// bounds.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

#include "imaging/io/codecs/gif_format.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

int64_t CanvasBound(std::span<const uint8_t> in) {
  if (in.size() < 10) return 0;
  int w = in[6] | in[7] << 8, h = in[8] | in[9] << 8;
  for (size_t i = 10; i + 9 < in.size(); ++i) {
    if (in[i] != 0x2C) continue;
    w = std::max(w, in[i + 5] | in[i + 6] << 8);
    h = std::max(h, in[i + 7] | in[i + 8] << 8);
  }
  return int64_t{w} * h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> input(data, size);
  bool aborted = false;
  px::TProgressRec progress;
  progress.Aborting = &aborted;

  // The composing load fills a canvas as wide and high as the logical screen or the frame,
  // up to 65535 x 65535 pixels for a file of a few bytes: correct, only slow. Inputs that
  // may ask for more than 4 megapixels (any separator byte taken for a descriptor) are
  // left to the frame reader below.
  if (CanvasBound(input) <= (int64_t{1} << 22)) {
    px::TPxMemoryStream s(input);
    px::TIOParamsVals params;
    px::TPxBitmap bitmap;
    std::unique_ptr<px::TPxMask> mask;
    const int frames = px::LoadGIFStream(s, bitmap, params, progress, mask);
    Check(frames >= 0);
    if (!aborted) {
      Check(!bitmap.IsEmpty());
      // Every pixel readable; the mask, when there is one, covers the picture.
      for (int y = 0; y < bitmap.Height(); ++y) (void)bitmap.PixelAsRGB(bitmap.Width() - 1, y);
      if (mask) Check(mask->Width() == bitmap.Width() && mask->Height() == bitmap.Height());
    }
  }
  for (int index : {1, 0}) {
    aborted = false;
    px::TPxMemoryStream s(input);
    px::TIOParamsVals params;
    params.GIF_ImageIndex = index;
    params.IsNativePixelFormat = index == 1;
    px::TPxBitmap bitmap;
    std::unique_ptr<px::TPxMask> mask;
    int count = 0;
    px::DecodeGIFStream(s, bitmap, count, params, progress, /*Preview=*/index == 0, mask, false);
    Check(count >= 0 && count == params.ImageCount());
  }
  return 0;
}
