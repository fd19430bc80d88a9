#pragma once

// A picture made from a file: what a TPxBitmap constructor taking a file name and I/O
// parameters does. It lives here because reading a file belongs to this layer, which
// the picture buffer beneath it cannot call.

#include <filesystem>
#include <memory>

#include "imaging/buffer/pxbitmap.h"
#include "imaging/io/params.h"

namespace px {

// A new picture read from the file through the format of its extension. With ioParams,
// they are the reading options, and afterwards they hold the file's parameters. A file
// that gives no picture gives an empty one; a file that cannot be opened raises.
std::unique_ptr<TPxBitmap> CreatePxBitmapFromFile(const std::filesystem::path& fileName,
                                                  TIOParamsVals* ioParams = nullptr);

}  // namespace px
