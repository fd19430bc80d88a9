// The TGA entry of the codec table.
#include "imaging/io/codecs/codec.h"
#include "imaging/io/codecs/tga.h"

namespace px {

const TPxCodec& TGACodec() {
  static const TPxCodec codec = [] {
    TPxCodec c;
    c.FileType = ioTGA;
    c.Read = [](TPxCodecContext& x) {
      DecodeTGAStream(x.Stream, x.Bitmap, x.Params, false, x.AlphaMask, x.Preview, x.Progress);
    };
    c.Write = [](TPxCodecContext& x) {
      EncodeTGAStream(x.Stream, x.Bitmap, x.Params, x.AlphaMask.get(), x.Progress);
    };
    c.WritesRGBOnly = true;
    c.WritesAlphaMask = true;
    return c;
  }();
  return codec;
}

}  // namespace px
