/*
 * Reads a file into a new picture by attaching it to a TImageIO, which loads straight into the
 * attached bitmap.
 */
#include "imaging/io/bitmap_file.h"

#include "imaging/io/imageio.h"

namespace px {

std::unique_ptr<TPxBitmap> CreatePxBitmapFromFile(const std::filesystem::path& fileName, TIOParamsVals* ioParams) {
  auto bitmap = std::make_unique<TPxBitmap>();
  TImageIO io;
  io.SetAttachedPxBitmap(bitmap.get());
  if (ioParams) io.Params().Assign(*ioParams);
  io.LoadFromFile(fileName);
  // Copied back after loading, so the caller's parameters now describe the file just read.
  if (ioParams) ioParams->Assign(io.Params());
  return bitmap;
}

}  // namespace px
