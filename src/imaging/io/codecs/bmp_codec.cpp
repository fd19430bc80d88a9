// The BMP codec as the input/output object calls it.
#include "imaging/io/codecs/bmp_format.h"
#include "imaging/io/codecs/codec.h"

namespace px {

const TPxCodec& BMPCodec() {
  static const TPxCodec codec{
      ioBMP,
      [](TPxStream& stream, TPxBitmap& bitmap, TIOParamsVals& params, TProgressRec& progress, bool preview,
         std::unique_ptr<TPxMask>& alphaMask) {
        DecodeBMPStream(stream, bitmap, 0, !params.BMP_HandleTransparency, alphaMask, false, preview, progress,
                        params);
      },
      [](TPxStream& stream, TPxBitmap& bitmap, TIOParamsVals& params, TProgressRec& progress, const TPxMask*) {
        EncodeBMPStream(stream, bitmap, params, params.BMP_HandleTransparency, progress);
      },
  };
  return codec;
}

}  // namespace px
