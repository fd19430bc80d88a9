// The TIFF entry of the codec table.
#include "imaging/io/codecs/codec.h"
#include "imaging/io/codecs/tiff.h"

namespace px {

const TPxCodec& TIFFCodec() {
  static const TPxCodec codec = [] {
    TPxCodec c;
    c.FileType = ioTIFF;
    c.Read = [](TPxCodecContext& x) {
      int pages = 0;
      DecodeTIFFStream(x.Bitmap, x.Stream, pages, x.Params, x.Progress, x.AlphaMask, false, x.Preview);
    };
    c.Write = [](TPxCodecContext& x) { EncodeTIFFStream(x.Stream, x.Bitmap, x.Params, x.Progress); };
    c.StreamHeaderTag = "TIFF";
    c.ReadsFilesAhead = true;
    c.ReadsStreamsAhead = true;
    return c;
  }();
  return codec;
}

}  // namespace px
