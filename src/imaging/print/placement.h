#pragma once

// Where a picture goes on a printed page: the available area inside the margins, the
// picture's size in inches for the four size modes, its position for the nine positions,
// and the rectangle in device pixels. All lengths are inches. Nothing is clamped: margins
// wider than the page give a negative area, and the formulas follow it.

#include <cstdint>

#include "imaging/io/print_settings.h"
#include "platform/geometry.h"

namespace px {

enum TPxVerticalPos : uint8_t { pxvpTOP, pxvpCENTER, pxvpBOTTOM };
enum TPxHorizontalPos : uint8_t { pxhpLEFT, pxhpCENTER, pxhpRIGHT };
enum TPxSize : uint8_t { pxsNORMAL, pxsFITTOPAGE, pxsFITTOPAGESTRETCH, pxsSPECIFIEDSIZE };

struct TPrintPlacementInput {
  double PageWidth = 0, PageHeight = 0;  // inches
  int DeviceDpiX = 0, DeviceDpiY = 0;
  int PictureWidth = 0, PictureHeight = 0;  // pixels
  int PictureDpiX = 0, PictureDpiY = 0;
  double MarginLeft = 0, MarginTop = 0, MarginRight = 0, MarginBottom = 0;
  TPxVerticalPos VerticalPos = pxvpCENTER;
  TPxHorizontalPos HorizontalPos = pxhpCENTER;
  TPxSize Size = pxsFITTOPAGE;
  double SpecWidth = 0, SpecHeight = 0;
};

struct TPrintPlacement {
  double X = 0, Y = 0, Width = 0, Height = 0;  // inches from the page's top-left corner
  TRect Device;                                // Trunc of each times the device resolution
};

TPrintPlacement ComputePrintPlacement(const TPrintPlacementInput& in);

// The dialog's settings as the placement's enumerations.
TPxVerticalPos VerticalPosOf(TIOPrintPreviewPosition position);
TPxHorizontalPos HorizontalPosOf(TIOPrintPreviewPosition position);
inline TPxSize SizeOf(TIOPrintPreviewSize size) { return static_cast<TPxSize>(size); }

}  // namespace px
