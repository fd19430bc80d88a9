// The JPEG entry of the codec table: loading with the default options and NativeFormat
// from the parameters; saving brings the markers in step, then encodes.
#include "imaging/io/codecs/codec.h"
#include "imaging/io/codecs/jpeg.h"

namespace px {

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
    c.StreamHeaderTag = "JFIF";
    c.ReadsFilesAhead = true;
    c.WritesRGBOnly = true;
    return c;
  }();
  return codec;
}

}  // namespace px
