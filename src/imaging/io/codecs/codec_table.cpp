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

std::span<const TPxCodec* const> BuiltInCodecs() {
  static const TPxCodec* const kCodecs[] = {
      &BMPCodec(), &GIFCodec(), &PCXCodec(), &TGACodec(), &PNGCodec(), &JPEGCodec(), &TIFFCodec(),
  };
  return kCodecs;
}

const TPxCodec* FindBuiltInCodec(int fileType) {
  for (const TPxCodec* codec : BuiltInCodecs())
    if (codec->FileType == fileType) return codec;
  return nullptr;
}

}  // namespace px
