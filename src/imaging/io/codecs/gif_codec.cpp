// The GIF entry of the codec table: loading composes the frame on the logical screen
// (parameters only in preview).
#include "imaging/io/codecs/codec.h"
#include "imaging/io/codecs/gif_format.h"
#include "imaging/io/codecs/peek.h"

namespace px {

namespace {

// "GIF" at the start of more than a logical screen descriptor.
bool IsGIF(TPxStream& stream) { return stream.Size() > kGIFScreenSize && StartsWith(PeekBytes(stream, 3), 0, "GIF"); }

}  // namespace

const TPxCodec& GIFCodec() {
  static const TPxCodec codec = [] {
    TPxCodec c;
    c.FileType = ioGIF;
    c.Read = [](TPxCodecContext& x) {
      if (x.Preview) {
        int count = 0;
        DecodeGIFStream(x.Stream, x.Bitmap, count, x.Params, x.Progress, true, x.AlphaMask, true);
      } else {
        LoadGIFStream(x.Stream, x.Bitmap, x.Params, x.Progress, x.AlphaMask);
      }
    };
    c.Detect = IsGIF;
    c.Write = [](TPxCodecContext& x) { EncodeGIFStream(x.Stream, x.Bitmap, x.Params, x.Progress); };
    // The transparent colour when the file has one, else its background colour.
    c.LoadedBackground = [](const TIOParamsVals& p) {
      const TRGB c = p.GIF_FlagTranspColor ? p.GIF_TranspColor : p.GIF_Background;
      return RGBToColor(c.r, c.g, c.b);
    };
    return c;
  }();
  return codec;
}

}  // namespace px
