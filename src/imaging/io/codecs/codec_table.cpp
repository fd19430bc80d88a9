// The built-in codecs: one factory declaration and one list entry per codec, one per
// line. Each codec's factory lives in its own files.
#include "imaging/io/codecs/codec.h"

namespace px {

const TPxCodec& BMPCodec();
const TPxCodec& GIFCodec();
const TPxCodec& PCXCodec();
const TPxCodec& TGACodec();
const TPxCodec& PNGCodec();
const TPxCodec& JPEGCodec();
const TPxCodec& TIFFCodec();

const TPxCodec* FindBuiltInCodec(int fileType) {
  static const TPxCodec* const kCodecs[] = {
      &BMPCodec(),
      &GIFCodec(),
      &PCXCodec(),
      &TGACodec(),
      &PNGCodec(),
      &JPEGCodec(),
      &TIFFCodec(),
  };
  for (const TPxCodec* codec : kCodecs)
    if (codec->FileType == fileType) return codec;
  return nullptr;
}

}  // namespace px
