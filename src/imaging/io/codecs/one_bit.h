#pragma once

#include <array>
#include <memory>

#include "imaging/buffer/pxbitmap.h"
#include "platform/color.h"

namespace px {

// A px1g copy of a picture for the writers of 1-bit files, with the colours its two bits
// stand for. When the picture holds exactly two colours, bit 0 is the darker one (grey
// level (21 R + 71 G + 8 B) div 100; equal levels keep the order of first appearance,
// rows from the top, pixels from the left) and color0, color1 are the two colours. With
// any other number of colours the copy is the px1g conversion and the colours are black
// and white; a px1g picture is copied as it is, with black and white.
std::unique_ptr<TPxBitmap> MakeOneBitIfTwoColors(const TPxBitmap& source, TRGB& color0, TRGB& color1);
inline std::unique_ptr<TPxBitmap> MakeOneBitIfTwoColors(const TPxBitmap& source, std::array<TRGB, 2>& colors) {
  return MakeOneBitIfTwoColors(source, colors[0], colors[1]);
}

}  // namespace px
