#pragma once

#include <memory>

#include "imaging/buffer/pxbitmap.h"

namespace px {

// A writer's working copy of a picture in another pixel format. The rule, for every
// writer: the copy holds the source's pixels converted to format; it is stored where the
// source's storage threshold (MinFileSize) would store a picture of its size, so a huge
// picture goes to a temporary file as its source would; it never has an alpha channel
// (a writer that stores transparency gets it as a separate mask). Null when no storage
// can be had.
std::unique_ptr<TPxBitmap> MakeWorkingCopy(const TPxBitmap& source, TPxPixelFormat format);

}  // namespace px
