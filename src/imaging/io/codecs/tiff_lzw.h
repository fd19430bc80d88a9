#pragma once

// TIFF's LZW (TIFF 6.0 section 13): codes packed most significant bit first, clear 256,
// end of information 257, the code width growing one code early. It differs from GIF's
// LZW (least significant bit first), which lives in its own coder.

#include <cstdint>
#include <memory>
#include <span>

#include "imaging/io/params.h"
#include "platform/stream.h"

namespace px {

// The decoder hook: one row of LineSize bytes per call, the bytes decoded beyond it kept
// in Id for the next call. The end-of-information code, a code above the next free one,
// or the end of the data end the strip: the rest of the row is zeros. A table past 4096 entries, or a code right after a clear code that
// the table does not hold, fails (null). CompBuf must be the same bytes at every call of
// a strip; an empty CompBuf ends the strip.
const uint8_t* StandardTIFFLZWDecoder(std::span<const uint8_t> CompBuf, int LineSize,
                                      std::unique_ptr<TTIFFLZWContext>& Id, int FillOrder);

// The encoder hook: each strip is one code stream that starts with a clear code and, at
// the call with empty indata, ends with the last prefix, the end-of-information code and
// the bits padded to a byte. Output leaves in blocks of 254 bytes.
bool StandardTIFFLZWEncoder(std::span<const uint8_t> indata, TPxStream& outstream,
                            std::unique_ptr<TTIFFLZWContext>& id);

}  // namespace px
