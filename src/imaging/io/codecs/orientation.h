#pragma once

// Turning a picture read from a file upright by the EXIF / TIFF orientation tag.

#include "imaging/buffer/pxbitmap.h"

namespace px {

// Rotates and mirrors bitmap (and its alpha channel) so that a picture stored with the
// given orientation (1 to 8, as EXIF and TIFF define them) shows upright: 2 mirrors
// horizontally, 3 turns by 180 degrees, 4 mirrors vertically, 5 transposes, 6 turns 90
// degrees clockwise, 7 transverses, 8 turns 90 degrees anticlockwise. Other values, and
// pixel formats below 8 bits other than px1g, leave the picture as it is. False when
// the new picture could not be allocated (the picture is then unchanged).
bool ApplyOrientation(TPxBitmap& bitmap, int orientation);

}  // namespace px
