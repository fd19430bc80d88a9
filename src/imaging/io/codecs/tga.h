#pragma once

#include <memory>
#include <string>

#include "imaging/io/codecs/codec.h"

namespace px {

// Reads one TGA picture whose data start at the stream's position; the version 2.0
// footer is looked for at the end of the stream. When the file carries alpha and
// ignoreAlpha is false, alphaMask (created when empty) receives it; a mask whose values
// are all 0 is dropped. With preview only params are filled. Bad or short data set the
// progress record's abort flag (reason, when given, says why); nothing is raised.
void DecodeTGAStream(TPxStream& stream, TPxBitmap& bitmap, TIOParamsVals& params, bool ignoreAlpha,
                     std::unique_ptr<TPxMask>& alphaMask, bool preview, TProgressRec& progress,
                     std::string* reason = nullptr);

// Writes bitmap as a version 2.0 TGA at the stream's position: 1, 4 or 8 bits (grey or
// colour-mapped) with SamplesPerPixel 1, otherwise 24 bits, or 32 when alphaMask (a copy
// of the alpha channel) is given. Short writes set the abort flag.
void EncodeTGAStream(TPxStream& stream, TPxBitmap& bitmap, TIOParamsVals& params, const TPxMask* alphaMask,
                     TProgressRec& progress);

}  // namespace px
