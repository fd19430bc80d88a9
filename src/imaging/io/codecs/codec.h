#pragma once

#include <functional>
#include <memory>

#include "imaging/buffer/pxbitmap.h"
#include "imaging/buffer/pxmask.h"
#include "imaging/io/params.h"
#include "imaging/io/progress.h"
#include "platform/stream.h"

namespace px {

// A built-in format's reader and writer as the input/output object calls them. Codecs
// never throw for bad data: they set the progress record's abort flag and return.
struct TPxCodec {
  int FileType = ioUnknown;
  // Reads one picture starting at the stream's position into bitmap and params. With
  // preview only params are filled. A reader that finds transparency hands it back in
  // alphaMask (8 bits, 255 opaque), which the caller turns into the alpha channel.
  std::function<void(TPxStream& stream, TPxBitmap& bitmap, TIOParamsVals& params, TProgressRec& progress,
                     bool preview, std::unique_ptr<TPxMask>& alphaMask)>
      Read;
  // Writes one picture at the stream's position. alphaMask is a copy of the picture's
  // alpha channel for the formats that store transparency, or null.
  std::function<void(TPxStream& stream, TPxBitmap& bitmap, TIOParamsVals& params, TProgressRec& progress,
                     const TPxMask* alphaMask)>
      Write;
};

// The codec of a built-in file type, or null when none is compiled in (codec_table.cpp
// lists them).
const TPxCodec* FindBuiltInCodec(int fileType);

}  // namespace px
