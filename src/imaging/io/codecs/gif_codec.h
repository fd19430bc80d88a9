#pragma once

// The GIF codec: one frame read into a picture, a picture written as a one-frame file,
// and the load that composes a frame of an animation on its logical screen.

#include <memory>
#include <string>

#include "imaging/buffer/pxbitmap.h"
#include "imaging/buffer/pxmask.h"
#include "imaging/io/codecs/codec.h"
#include "imaging/io/params.h"
#include "imaging/io/progress.h"
#include "platform/stream.h"

namespace px {

// Decodes frame Params.GIF_ImageIndex into Bitmap (px1g for a black-and-white table, px8p
// with IsNativePixelFormat, else px24RGB) and fills the GIF fields of Params; counts the
// image descriptors of the whole file into ImageCountFound. With Preview only Params are
// filled. Unless IgnoreAlpha, a frame with transparent pixels hands back an 8-bit
// AlphaMask (created when null; reset when the transparent index never occurs). Bad data
// sets the abort flag and, when Reason is given, says why there. Pixels the data never
// reaches are black.
void DecodeGIFStream(TPxStream& Stream, TPxBitmap& Bitmap, int& ImageCountFound, TIOParamsVals& Params,
                     TProgressRec& Progress, bool Preview, std::unique_ptr<TPxMask>& AlphaMask, bool IgnoreAlpha,
                     std::string* Reason = nullptr);

// Writes Bitmap as a one-frame GIF of Params.BitsPerSample bits (1 to 8) with a global
// colour table from the quantizer; an alpha channel becomes the last table index.
// Failures set the abort flag (and Reason when given).
void EncodeGIFStream(TPxStream& Stream, TPxBitmap& Bitmap, TIOParamsVals& Params, TProgressRec& Progress,
                     std::string* Reason = nullptr);

// The load of the input/output object: frame Params.GIF_ImageIndex into Bitmap. A file of
// one frame gives the frame at its own size; a file of several gives the frame composed
// (with the earlier ones) on a canvas of the logical-screen size, transparent where no
// frame covers it. Transparency comes back in AlphaMask. Returns the number of frames.
int LoadGIFStream(TPxStream& Stream, TPxBitmap& Bitmap, TIOParamsVals& Params, TProgressRec& Progress,
                  std::unique_ptr<TPxMask>& AlphaMask, std::string* Reason = nullptr);

}  // namespace px
