/*
 * Makes Qt images for the imaging code, turning a failed allocation into the program's exception.
 * It also copies a picture into a 24-bit Qt image, converting any other pixel format on a
 * temporary copy first.
 */
#include "app/qt_image.h"

#include <cstring>
#include <string>

#include "platform/exceptions.h"

namespace app {

namespace {

[[noreturn]] void TooLarge(int width, int height) {
  throw px::Exception("Not enough memory for a picture of " + std::to_string(width) + " x " + std::to_string(height) +
                      " pixels");
}

}  // namespace

QImage CheckedQImage(int width, int height, QImage::Format format) {
  QImage image(width, height, format);
  // Qt gives a null image instead of failing when the size is too large or memory runs out.
  if (image.isNull() || !image.bits()) TooLarge(width, height);
  return image;
}

QImage ToQImage(px::TPxBitmap& picture) {
  if (picture.IsEmpty()) return {};
  px::TPxBitmap converted;
  px::TPxBitmap* source = &picture;
  if (picture.PixelFormat() != px::px24RGB) {
    if (!converted.Allocate(picture.Width(), picture.Height(), px::px24RGB))
      TooLarge(picture.Width(), picture.Height());
    converted.CopyAndConvertFormat(picture);
    source = &converted;
  }
  QImage image = CheckedQImage(source->Width(), source->Height(), QImage::Format_BGR888);
  const px::TPxRowReader rows = source->ReadRows();
  // Copied row by row because Qt pads each scan line to 32 bits: a 5-pixel row is 15 bytes of
  // pixels in a 16-byte line.
  for (int y = 0; y < source->Height(); ++y)
    std::memcpy(image.scanLine(y), rows.Row(y), static_cast<size_t>(source->Width()) * 3);
  return image;
}

}  // namespace app
