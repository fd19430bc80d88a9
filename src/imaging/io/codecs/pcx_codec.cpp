// The PCX entry of the codec table.
#include "imaging/io/codecs/codec.h"
#include "imaging/io/codecs/pcx.h"

namespace px {

const TPxCodec& PCXCodec() {
  static const TPxCodec codec = [] {
    TPxCodec c;
    c.FileType = ioPCX;
    c.Read = [](TPxCodecContext& x) {
      DecodePCXStream(x.Stream, x.Bitmap, x.Params, x.Preview, x.Progress, x.Stream.Size());
    };
    c.Write = [](TPxCodecContext& x) { EncodePCXStream(x.Stream, x.Bitmap, x.Params, x.Progress); };
    c.StreamHeaderTag = "PCX2";
    c.WritesRGBOnly = true;
    return c;
  }();
  return codec;
}

}  // namespace px
