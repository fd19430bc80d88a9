/*
 * Turns page, margin and picture measures into a printed rectangle: the size mode gives the width
 * and height in inches, the position puts them inside the area within the margins, and each is
 * then multiplied by the device resolution and truncated. VerticalPosOf and HorizontalPosOf read
 * the dialog's nine positions as three rows of three, top row first.
 */
#include "imaging/print/placement.h"

#include <algorithm>

#include "platform/numeric.h"

namespace px {

namespace {
// Trunc, kept inside the range device coordinates can hold.
int ToDevice(double v) {
  return static_cast<int>(std::clamp<int64_t>(Trunc(v), -(int64_t{1} << 30), int64_t{1} << 30));
}
}  // namespace

TPrintPlacement ComputePrintPlacement(const TPrintPlacementInput& in) {
  const double availW = in.PageWidth - (in.MarginLeft + in.MarginRight);
  const double availH = in.PageHeight - (in.MarginTop + in.MarginBottom);
  const double dx = in.DeviceDpiX, dy = in.DeviceDpiY;
  TPrintPlacement p;
  switch (in.Size) {
    case pxsNORMAL: {
      // A picture without a usable resolution prints one pixel per device dot.
      const double px = in.PictureDpiX > 1 ? in.PictureDpiX : dx;
      const double py = in.PictureDpiY > 1 ? in.PictureDpiY : dy;
      // For example, 1200 pixels at 300 dpi print 4 inches wide.
      p.Width = in.PictureWidth / px;
      p.Height = in.PictureHeight / py;
      break;
    }
    case pxsFITTOPAGE: {
      // Only the aspect ratio counts: 3000x2000 pixels at 300 device dpi give 10x6.67 inches, and
      // in a 7.5x10 area s = min(1.5, 0.75) = 0.75, so the picture prints 7.5x5.
      const double w0 = in.PictureWidth / dx, h0 = in.PictureHeight / dy;
      const double s = std::min(availH / h0, availW / w0);
      p.Width = w0 * s;
      p.Height = h0 * s;
      break;
    }
    // Fills the area, ignoring the picture's proportions.
    case pxsFITTOPAGESTRETCH:
      p.Width = availW;
      p.Height = availH;
      break;
    case pxsSPECIFIEDSIZE:
      p.Width = in.SpecWidth;
      p.Height = in.SpecHeight;
      break;
  }
  p.X = in.HorizontalPos == pxhpLEFT     ? in.MarginLeft
        : in.HorizontalPos == pxhpCENTER ? in.MarginLeft + (availW - p.Width) / 2
                                         : in.MarginLeft + availW - p.Width;
  p.Y = in.VerticalPos == pxvpTOP      ? in.MarginTop
        : in.VerticalPos == pxvpCENTER ? in.MarginTop + (availH - p.Height) / 2
                                       : in.MarginTop + availH - p.Height;
  const int left = ToDevice(p.X * dx), top = ToDevice(p.Y * dy);
  p.Device = TRect{left, top, left + ToDevice(p.Width * dx), top + ToDevice(p.Height * dy)};
  return p;
}

TPxVerticalPos VerticalPosOf(TIOPrintPreviewPosition position) {
  return position >= ppBottomLeft ? pxvpBOTTOM : position <= ppTopRight ? pxvpTOP : pxvpCENTER;
}

TPxHorizontalPos HorizontalPosOf(TIOPrintPreviewPosition position) {
  const int column = position % 3;
  return column == 0 ? pxhpLEFT : column == 2 ? pxhpRIGHT : pxhpCENTER;
}

}  // namespace px
