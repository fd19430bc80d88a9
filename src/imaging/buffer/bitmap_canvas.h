#pragma once

// A drawing surface over a px24RGB picture: print previews draw on it, and it lets the
// canvas drawing be checked without a window system.

#include "imaging/buffer/pxbitmap.h"
#include "platform/canvas.h"

namespace px {

class TPxBitmapCanvas : public TPxCanvas {
 public:
  // The picture must stay alive as long as the canvas; anything but a px24RGB picture
  // makes every operation do nothing (Read24 returns false).
  explicit TPxBitmapCanvas(TPxBitmap& bitmap, int pixelsPerInchX = 96, int pixelsPerInchY = 96);

  // Nearest neighbour: destination pixel (x, y) of dest takes source pixel
  // ((x - Left) * width div dest width, (y - Top) * height div dest height). Clipped to the
  // picture.
  void StretchDraw24(const TRect& dest, const uint8_t* pixels, int width, int height, int64_t stride) override;
  // Copies the part of area inside the picture; bytes for pixels outside it are left alone.
  bool Read24(const TRect& area, uint8_t* pixels, int64_t stride) override;
  // Inverts the outline pixels in a dash pattern of 4 on, 2 off, counted clockwise from the
  // top-left corner.
  void DashedInvertRect(const TRect& rect) override;
  int PixelsPerInchX() const override { return fPixelsPerInchX; }
  int PixelsPerInchY() const override { return fPixelsPerInchY; }
  int DeviceWidth() const override { return fBitmap.Width(); }
  int DeviceHeight() const override { return fBitmap.Height(); }

  void SetPixelsPerInch(int x, int y) {
    fPixelsPerInchX = x;
    fPixelsPerInchY = y;
  }
  TPxBitmap& Bitmap() { return fBitmap; }

 private:
  bool Usable() const { return fBitmap.PixelFormat() == px24RGB && !fBitmap.IsEmpty(); }

  TPxBitmap& fBitmap;
  int fPixelsPerInchX;
  int fPixelsPerInchY;
};

}  // namespace px
