// The JPEG entry of the codec table: loading with the default options and NativeFormat
// from the parameters; saving brings the markers in step, then encodes.
#include "imaging/io/codecs/codec.h"
#include "imaging/io/codecs/jpeg_format.h"
#include "imaging/io/codecs/peek.h"

namespace px {

namespace {

constexpr size_t kJPEGScanLength = 150;  // offsets at which a start of image is looked for

// A start-of-image marker and the next marker's 0xFF anywhere in the first 150 bytes
// (files may carry other data in front).
bool IsJPEGWithin150(TPxStream& stream) {
  const std::vector<uint8_t> b = PeekBytes(stream, kJPEGScanLength + 2);
  for (size_t i = 0; i + 2 < b.size() && i < kJPEGScanLength; ++i)
    if (b[i] == 0xFF && b[i + 1] == 0xD8 && b[i + 2] == 0xFF) return true;
  return false;
}

}  // namespace

const TPxCodec& JPEGCodec() {
  static const TPxCodec codec = [] {
    TPxCodec c;
    c.FileType = ioJPEG;
    c.Read = [](TPxCodecContext& x) {
      TJPEGDecodeOptions options;
      options.NativeFormat = x.Params.IsNativePixelFormat;
      options.Preview = x.Preview;
      DecodeJPEGStream(x.Stream, x.Bitmap, x.Params, x.Progress, options);
    };
    c.Write = [](TPxCodecContext& x) {
      PrepareJPEGMarkers(x.Params);
      EncodeJPEGStream(x.Stream, x.Bitmap, x.Params, x.Progress);
    };
    c.Detect = IsJPEGWithin150;
    c.DetectsWeakly = true;
    c.StreamHeaderTag = "JFIF";
    c.ReadsFilesAhead = true;
    c.WritesRGBOnly = true;
    return c;
  }();
  return codec;
}

}  // namespace px
