#include "app/qt_image.h"

#include <cstring>

namespace app {

QImage ToQImage(px::TPxBitmap& picture) {
  if (picture.IsEmpty()) return {};
  px::TPxBitmap converted;
  px::TPxBitmap* source = &picture;
  if (picture.PixelFormat() != px::px24RGB) {
    if (!converted.Allocate(picture.Width(), picture.Height(), px::px24RGB)) return {};
    converted.CopyAndConvertFormat(picture);
    source = &converted;
  }
  QImage image(source->Width(), source->Height(), QImage::Format_BGR888);
  for (int y = 0; y < source->Height(); ++y)
    std::memcpy(image.scanLine(y), source->Scanline(y), static_cast<size_t>(source->Width()) * 3);
  return image;
}

}  // namespace app
