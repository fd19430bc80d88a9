#pragma once

#include <QImage>

#include "imaging/buffer/pxbitmap.h"

namespace app {

// A Qt image of the given size, or the program's error when Qt cannot hold one that
// large or its memory cannot be had.
QImage CheckedQImage(int width, int height, QImage::Format format);

// A copy of a picture as a Qt image (24-bit colour; other formats are converted on the
// copy). Raises the program's error when the copy cannot be made; an empty picture gives
// a null image.
QImage ToQImage(px::TPxBitmap& picture);

}  // namespace app
