#pragma once

// GIF's variable-length LZW (GIF89a appendix F): codes packed least significant bit
// first, the width growing when the next free code reaches 2^width, at most 12 bits.
// It differs from TIFF's LZW (most significant bit first, width switching one code
// early), which lives in its own coder.

#include <cstdint>
#include <span>
#include <string>

#include "platform/stream.h"

namespace px {

struct TGIFLZWResult {
  bool Ok = false;
  int64_t Stored = 0;  // indexes stored, in coding order
  std::string Reason;  // why decoding failed
};

// Decodes the concatenated data of one frame's sub-blocks (without the code-size byte)
// into width x height indexes of out, row by row, interlaced data in its four passes.
// Bytes beyond the last row are dropped. out must hold width x height bytes; what the
// data does not reach is left as it was.
//
// The minimum code size must be 2 to 9. Decoding ends well at the end code or when the
// data runs out. It fails on a code above the next free one, on a clear code followed
// by the end code before the data's end, and on a code other than clear once the table
// holds 4096 entries, unless the data ends with that code.
TGIFLZWResult DecodeGIFLZW(std::span<const uint8_t> data, int minCodeSize, int width, int height, bool interlaced,
                           std::span<uint8_t> out);

// The decoder hook: reads the code-size byte and all sub-blocks at the stream's position
// (up to a zero length or the stream's end), then decodes them as above. Returns the
// indexes stored; on failure -1, with the stream back where it was.
int64_t StandardGIFLZWDecoder(TPxStream& Stream, int Height, int Width, bool Interlaced, std::span<uint8_t> FData);

// The encoder hook: the code-size byte (BitsPerPixel, at least 2), the codes in
// sub-blocks of 254 bytes and the zero terminator. Rows are taken in interlaced order
// when asked. Indexes are taken modulo 2^code size, so the stream stays valid whatever
// FData holds. False when the stream took fewer bytes than given.
bool StandardGIFLZWEncoder(TPxStream& Stream, int Height, int Width, bool Interlaced, std::span<const uint8_t> FData,
                           int BitsPerPixel);

}  // namespace px
