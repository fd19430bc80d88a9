// The TIFF entry of the codec table: the page reader (parameters only in preview) and
// the one-page writer.
#include "imaging/io/codecs/tiff.h"

namespace px {

TPxCodec MakeTIFFCodec() {
  TPxCodec codec;
  codec.FileType = ioTIFF;
  codec.Read = [](TPxStream& stream, TPxBitmap& bitmap, TIOParamsVals& params, TProgressRec& progress, bool preview,
                  std::unique_ptr<TPxMask>& alphaMask) {
    int pages = 0;
    DecodeTIFFStream(bitmap, stream, pages, params, progress, alphaMask, false, preview);
  };
  codec.Write = [](TPxStream& stream, TPxBitmap& bitmap, TIOParamsVals& params, TProgressRec& progress,
                   const TPxMask*) { EncodeTIFFStream(stream, bitmap, params, progress); };
  return codec;
}

const TPxCodec& TIFFCodec() {
  static const TPxCodec codec = MakeTIFFCodec();
  return codec;
}

}  // namespace px
