#pragma once

#include <cstdint>
#include <string>

#include "imaging/io/codecs/codec.h"

namespace px {

// Reads one PCX picture starting at the stream's position into bitmap and params.
// streamSize is the stream's total size: the data, and the 256-colour palette at their
// end, reach up to it. With preview only params are filled. Bad or short data set the
// progress record's abort flag (reason, when given, says why); nothing is raised.
void DecodePCXStream(TPxStream& stream, TPxBitmap& bitmap, TIOParamsVals& params, bool preview,
                     TProgressRec& progress, int64_t streamSize, std::string* reason = nullptr);

// Writes bitmap as PCX at the stream's position: 1, 4 or 8 bits by params'
// BitsPerSample and SamplesPerPixel (the latter limited to 3, in params), 24 bits for
// every other combination; run-length coded unless PCX_Compression is
// ioPCX_UNCOMPRESSED. Short writes set the abort flag.
void EncodePCXStream(TPxStream& stream, TPxBitmap& bitmap, TIOParamsVals& params, TProgressRec& progress);

}  // namespace px
