// Fuzz entry point for the JPEG reader, with its metadata: any bytes must read parameters
// only, then load (widened or native, turned by the EXIF orientation, or as the EXIF
// thumbnail) into a consistent picture or stop with the abort flag, all within bounds.
// A loaded file's markers are then prepared and written again.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "imaging/io/codecs/jpeg_format.h"
#include "platform/exceptions.h"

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
  px::TJPEGDecodeOptions previewOnly;
  previewOnly.Preview = true;
  {
    px::TPxMemoryStream s(input);
    px::DecodeJPEGStream(s, untouched, preview, progress, previewOnly);
    Check(untouched.IsEmpty());
  }
  if (aborted || int64_t{preview.Width} * preview.Height > kMaxPixels) return 0;

  for (int variant = 0; variant < 3; ++variant) {
    aborted = false;
    px::TPxMemoryStream s(input);
    px::TIOParamsVals params;
    px::TJPEGDecodeOptions options;
    options.NativeFormat = variant == 1;
    if (variant == 1) params.JPEG_Scale = px::ioJPEG_QUARTER;
    params.SetEnableAdjustOrientation(variant == 2);
    params.SetGetThumbnail(variant == 2);
    px::TPxBitmap bitmap;
    const int rows = px::DecodeJPEGStream(s, bitmap, params, progress, options);
    // Rows count in the stored orientation; the picture may have been turned since.
    Check(rows >= 0 && rows <= std::max(bitmap.Width(), bitmap.Height()));
    if (bitmap.IsEmpty()) continue;
    for (int y = 0; y < bitmap.Height(); ++y) (void)bitmap.PixelAsRGB(bitmap.Width() - 1, y);
    if (variant != 0 || aborted) continue;
    // Saving again rebuilds the EXIF, IPTC and XMP markers from what was read.
    px::TPxMemoryStream out;
    px::TProgressRec writeProgress;
    bool writeAborted = false;
    writeProgress.Aborting = &writeAborted;
    try {
      px::PrepareJPEGMarkers(params);
      px::EncodeJPEGStream(out, bitmap, params, writeProgress);
    } catch (const px::EPxJpegException&) {
      // A marker the file held that the library will not write back (too long).
    }
  }
  return 0;
}
