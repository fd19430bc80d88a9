// The PNG entry of the codec table.
#include "imaging/io/codecs/codec.h"
#include "imaging/io/codecs/png.h"

namespace px {

const TPxCodec& PNGCodec() {
  static const TPxCodec codec = [] {
    TPxCodec c;
    c.FileType = ioPNG;
    c.Read = [](TPxCodecContext& x) { DecodePNGStream(x.Stream, x.Bitmap, x.Params, x.Preview, x.Progress); };
    c.Write = [](TPxCodecContext& x) {
      EncodePNGStream(x.Stream, x.Bitmap, x.Params, x.AlphaMask.get(), x.Progress);
    };
    c.WritesAlphaMask = true;
    c.ExchangesBackground = true;
    return c;
  }();
  return codec;
}

}  // namespace px
