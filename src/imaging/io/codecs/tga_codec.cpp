// The TGA entry of the codec table.
#include "imaging/io/codecs/codec.h"
#include "imaging/io/codecs/peek.h"
#include "imaging/io/codecs/tga_format.h"
#include "platform/byte_order.h"

namespace px {

namespace {

// An 18-byte header with plausible type, depth, colour-map type and size (TGA has no
// signature, so this test runs after every other).
bool IsTGAHeader(TPxStream& stream) {
  const std::vector<uint8_t> h = PeekBytes(stream, 18);
  if (h.size() < 18) return false;
  const uint8_t type = h[2], depth = h[16], mapType = h[1];
  if (type != 1 && type != 2 && type != 3 && type != 9 && type != 10 && type != 11) return false;
  if (depth != 1 && depth != 4 && depth != 8 && depth != 16 && depth != 24 && depth != 32) return false;
  if (mapType > 1) return false;
  if (Load16(h.data() + 12, true) == 0 || Load16(h.data() + 14, true) == 0) return false;
  // "P2".."P6" followed by a blank, '#' or a line feed starts a portable pixmap.
  const bool pixmap = h[0] == 0x50 && h[1] >= 0x32 && h[1] <= 0x36 && (h[2] == 0x20 || h[2] == 0x23 || h[2] == 0x0A);
  return !pixmap;
}

}  // namespace

const TPxCodec& TGACodec() {
  static const TPxCodec codec = [] {
    TPxCodec c;
    c.FileType = ioTGA;
    c.Read = [](TPxCodecContext& x) {
      DecodeTGAStream(x.Stream, x.Bitmap, x.Params, false, x.AlphaMask, x.Preview, x.Progress);
    };
    c.Write = [](TPxCodecContext& x) { EncodeTGAStream(x.Stream, x.Bitmap, x.Params, x.AlphaMask.get(), x.Progress); };
    c.Detect = IsTGAHeader;
    c.DetectsWeakly = true;
    c.WritesRGBOnly = true;
    c.WritesAlphaMask = true;
    return c;
  }();
  return codec;
}

}  // namespace px
