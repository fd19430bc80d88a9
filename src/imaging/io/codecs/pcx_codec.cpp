// The PCX entry of the codec table.
#include "imaging/io/codecs/codec.h"
#include "imaging/io/codecs/pcx_format.h"
#include "imaging/io/codecs/peek.h"

namespace px {

namespace {

// "PCX" and a zero byte, or the manufacturer byte and a version up to 5 at the start of
// more than a header.
bool IsPCX(TPxStream& stream) {
  const int64_t size = stream.Size();
  const std::vector<uint8_t> head = PeekBytes(stream, 4);
  if (size > 4 && PeekedText(head, 4) == "PCX") return true;
  return size > kPCXHeaderSize && head.size() >= 2 && head[0] == kPCXManufacturer && head[1] <= 5;
}

}  // namespace

const TPxCodec& PCXCodec() {
  static const TPxCodec codec = [] {
    TPxCodec c;
    c.FileType = ioPCX;
    c.Read = [](TPxCodecContext& x) {
      DecodePCXStream(x.Stream, x.Bitmap, x.Params, x.Preview, x.Progress, x.Stream.Size());
    };
    c.Write = [](TPxCodecContext& x) { EncodePCXStream(x.Stream, x.Bitmap, x.Params, x.Progress); };
    c.Detect = IsPCX;
    c.StreamHeaderTag = "PCX2";
    c.WritesRGBOnly = true;
    return c;
  }();
  return codec;
}

}  // namespace px
