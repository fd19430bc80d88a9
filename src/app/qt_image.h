#pragma once

#include <QImage>

#include "imaging/buffer/pxbitmap.h"

namespace app {

// A copy of a picture as a Qt image (24-bit colour; other formats are converted on the copy).
QImage ToQImage(px::TPxBitmap& picture);

}  // namespace app
