#pragma once

// The TIFF codec: one page of a file (strips or tiles, every compression of TIFF 6.0
// this program knows) read into a picture, and a picture written as a one-page file.

#include <memory>

#include "imaging/buffer/pxbitmap.h"
#include "imaging/buffer/pxmask.h"
#include "imaging/io/codecs/codec.h"
#include "imaging/io/params.h"
#include "imaging/io/progress.h"
#include "platform/stream.h"

namespace px {

// Reads page Params.TIFF_ImageIndex (all offsets count from the stream's position) into
// Bitmap and Params; PageCountFound receives the number of pages. With ParamsOnly only
// the parameters are read. Unless IgnoreAlpha, a page with an alpha sample hands it back
// in AlphaMask (8 bits, 255 opaque; created when null). Problems set the abort flag and
// keep the parameters read so far; rows never decoded are black.
void DecodeTIFFStream(TPxBitmap& Bitmap, TPxStream& Stream, int& PageCountFound, TIOParamsVals& Params,
                      TProgressRec& Progress, std::unique_ptr<TPxMask>& AlphaMask, bool IgnoreAlpha,
                      bool ParamsOnly);

// Writes Bitmap as a complete one-page little-endian TIFF at the stream's position, by
// Params (compression, photometric, bits and samples). Returns 1; a short write sets the
// abort flag and leaves the directory unwritten.
int EncodeTIFFStream(TPxStream& Stream, TPxBitmap& Bitmap, TIOParamsVals& Params, TProgressRec& Progress);

}  // namespace px
