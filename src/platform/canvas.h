#pragma once

#include <cstdint>

#include "platform/geometry.h"

namespace px {

// A drawing surface (a window, a printer page, a picture) with the few operations the
// imaging library draws through.
class TPxCanvas {
 public:
  virtual ~TPxCanvas() = default;

  // Stretches a 24-bit picture (rows top to bottom, bytes blue, green, red, rows stride
  // bytes apart) into dest, in one transfer.
  virtual void StretchDraw24(const TRect& dest, const uint8_t* pixels, int width, int height, int64_t stride) = 0;
  // Reads the surface's pixels of area into a 24-bit block laid out as above, so that a
  // picture can be blended over what is there. False when the surface cannot be read.
  virtual bool Read24(const TRect& area, uint8_t* pixels, int64_t stride) = 0;
  // A dashed one-pixel rectangle that inverts the pixels under it (inclusive-exclusive).
  virtual void DashedInvertRect(const TRect& rect) = 0;
  // Device resolution.
  virtual int PixelsPerInchX() const = 0;
  virtual int PixelsPerInchY() const = 0;
  // The drawable area in device pixels (a printer's printable page); 0 when unknown.
  virtual int DeviceWidth() const { return 0; }
  virtual int DeviceHeight() const { return 0; }
};

}  // namespace px
