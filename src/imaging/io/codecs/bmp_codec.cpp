// The BMP entry of the codec table.
#include "imaging/io/codecs/bmp_format.h"
#include "imaging/io/codecs/codec.h"

namespace px {

const TPxCodec& BMPCodec() {
  static const TPxCodec codec = [] {
    TPxCodec c;
    c.FileType = ioBMP;
    c.Read = [](TPxCodecContext& x) {
      DecodeBMPStream(x.Stream, x.Bitmap, 0, !x.Params.BMP_HandleTransparency, x.AlphaMask, false, x.Preview,
                      x.Progress, x.Params);
    };
    c.Write = [](TPxCodecContext& x) {
      EncodeBMPStream(x.Stream, x.Bitmap, x.Params, x.Params.BMP_HandleTransparency, x.Progress);
    };
    c.NamesFileAfterFinish = true;
    return c;
  }();
  return codec;
}

}  // namespace px
