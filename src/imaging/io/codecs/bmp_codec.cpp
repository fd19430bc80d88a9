// The BMP entry of the codec table.
#include "imaging/io/codecs/bmp_format.h"
#include "imaging/io/codecs/codec.h"
#include "imaging/io/codecs/peek.h"
#include "platform/byte_order.h"

namespace px {

namespace {

// "BM" at the start of more than a file header.
bool IsBMP(TPxStream& stream) {
  const std::vector<uint8_t> head = PeekBytes(stream, 2);
  return stream.Size() > kBMPFileHeaderSize && head.size() >= 2 && Load16(head.data(), true) == kBMPSignature;
}

}  // namespace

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
    c.Detect = IsBMP;
    c.NamesFileAfterFinish = true;
    return c;
  }();
  return codec;
}

}  // namespace px
