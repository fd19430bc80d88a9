// The PNG entry of the codec table.
#include "imaging/io/codecs/codec.h"
#include "imaging/io/codecs/peek.h"
#include "imaging/io/codecs/png_format.h"

namespace px {

namespace {

// The signature's first four bytes: 0x89 and "PNG".
bool IsPNG(TPxStream& stream) {
  const std::vector<uint8_t> head = PeekBytes(stream, 4);
  return stream.Size() > 8 && head.size() >= 4 && head[0] == 0x89 && StartsWith(head, 1, "PNG");
}

}  // namespace

const TPxCodec& PNGCodec() {
  static const TPxCodec codec = [] {
    TPxCodec c;
    c.FileType = ioPNG;
    c.Read = [](TPxCodecContext& x) { DecodePNGStream(x.Stream, x.Bitmap, x.Params, x.Preview, x.Progress); };
    c.Write = [](TPxCodecContext& x) { EncodePNGStream(x.Stream, x.Bitmap, x.Params, x.AlphaMask.get(), x.Progress); };
    c.Detect = IsPNG;
    c.WritesAlphaMask = true;
    c.ExchangesBackground = true;
    return c;
  }();
  return codec;
}

}  // namespace px
