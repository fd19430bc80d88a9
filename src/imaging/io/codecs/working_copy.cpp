/*
 * Makes a writer's copy of a picture in another pixel format, with the source's storage threshold
 * set before allocation.
 */
#include "imaging/io/codecs/working_copy.h"

namespace px {

std::unique_ptr<TPxBitmap> MakeWorkingCopy(const TPxBitmap& source, TPxPixelFormat format) {
  auto copy = std::make_unique<TPxBitmap>();
  copy->SetMinFileSize(source.MinFileSize());
  if (!copy->Allocate(source.Width(), source.Height(), format)) return nullptr;
  copy->CopyAndConvertFormat(source);
  return copy;
}

}  // namespace px
