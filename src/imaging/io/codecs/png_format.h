#pragma once

// PNG reading and writing through libpng (zlib underneath).

#include "imaging/buffer/pxbitmap.h"
#include "imaging/buffer/pxmask.h"
#include "imaging/io/codecs/codec.h"
#include "imaging/io/params.h"
#include "imaging/io/progress.h"
#include "platform/stream.h"

namespace px {

// Reads one PNG from the stream's position into bitmap and params. A file with an alpha
// channel or a tRNS chunk (above 1 bit) gives the bitmap an alpha channel. With preview
// only params are filled. Bad data, a short stream or any library error set the abort
// flag and keep what was decoded (rows never reached are black); nothing is raised.
void DecodePNGStream(TPxStream& stream, TPxBitmap& bitmap, TIOParamsVals& params, bool preview, TProgressRec& progress);

// Writes bitmap as one PNG at the stream's position, by params (BitsPerSample,
// SamplesPerPixel, PNG_*). alphaMask is a copy of the alpha channel or null; a Full mask
// counts as none. Library errors raise EInvalidGraphic "Error on creating PNG"; a short
// write sets the abort flag and stops the rows.
void EncodePNGStream(TPxStream& stream, const TPxBitmap& bitmap, TIOParamsVals& params, const TPxMask* alphaMask,
                     TProgressRec& progress);

}  // namespace px
