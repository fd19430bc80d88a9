/*
 * Turns a picture upright by building a second bitmap and switching it in. Transform first gathers
 * all source rows into one buffer, then fills each destination pixel from the source pixel that
 * TSourceMap names, bit by bit for 1-bit pixels and byte by byte otherwise. The alpha channel goes
 * through the same Transform, and the bitmap changes only when both transforms succeed.
 */
#include "imaging/io/codecs/orientation.h"

#include <cstring>
#include <vector>

namespace px {

namespace {

// Where destination pixel (x, y) comes from in a w x h source.
struct TSourceMap {
  // W and H are the source's size, so for 5 to 8 the destination is H wide. With orientation 6 and
  // a 4 x 3 source, destination (0, 0) reads source (0, 2), the bottom-left pixel, which is a
  // clockwise turn.
  int Orientation;
  int W, H;
  void operator()(int x, int y, int& sx, int& sy) const {
    switch (Orientation) {
      case 2: sx = W - 1 - x, sy = y; break;
      case 3: sx = W - 1 - x, sy = H - 1 - y; break;
      case 4: sx = x, sy = H - 1 - y; break;
      case 5: sx = y, sy = x; break;
      case 6: sx = y, sy = H - 1 - x; break;
      case 7: sx = W - 1 - y, sy = H - 1 - x; break;
      case 8: sx = W - 1 - y, sy = x; break;
      default: sx = x, sy = y; break;
    }
  }
};

// The transformed copy of one picture (no alpha), or false when it cannot be made.
bool Transform(TPxBitmap& source, int orientation, TPxBitmap& result) {
  const int w = source.Width(), h = source.Height();
  const TPxPixelFormat format = source.PixelFormat();
  const int bits = source.BitCount();
  if (bits != 1 && bits % 8 != 0) return false;
  const bool swap = orientation >= 5;
  if (!result.Allocate(swap ? h : w, swap ? w : h, format)) return false;
  if (format == px8p) {
    source.CopyPaletteTo(result);
    result.SetPaletteUsed(source.PaletteUsed());
  }
  // The source rows are gathered first: file-backed pictures hand out one row at a time.
  const size_t rowLen = static_cast<size_t>(source.RowLen());
  std::vector<uint8_t> pixels(rowLen * static_cast<size_t>(h));
  const TPxRowReader sourceRows = source.ReadRows();
  for (int y = 0; y < h; ++y) std::memcpy(pixels.data() + rowLen * y, sourceRows.Row(y), rowLen);

  const TSourceMap map{orientation, w, h};
  const int bytes = bits / 8;
  std::vector<uint8_t> row(static_cast<size_t>(result.RowLen()));
  const TPxRowWriter resultRows = result.WriteRows();
  for (int y = 0; y < result.Height(); ++y) {
    // The row is cleared because 1-bit pixels are ORed in, with bit 7 of each byte as the leftmost
    // pixel, so padding bits after the last pixel stay zero.
    std::fill(row.begin(), row.end(), 0);
    for (int x = 0; x < result.Width(); ++x) {
      int sx, sy;
      map(x, y, sx, sy);
      const uint8_t* s = pixels.data() + rowLen * sy;
      if (bits == 1) {
        if (s[sx >> 3] & (0x80 >> (sx & 7))) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
      } else {
        std::memcpy(row.data() + static_cast<size_t>(x) * bytes, s + static_cast<size_t>(sx) * bytes, bytes);
      }
    }
    std::memcpy(resultRows.Row(y), row.data(), row.size());
  }
  return true;
}

}  // namespace

bool ApplyOrientation(TPxBitmap& bitmap, int orientation) {
  // Orientation 1, values out of range and empty pictures succeed without being touched.
  if (orientation < 2 || orientation > 8 || bitmap.IsEmpty()) return true;
  TPxBitmap result;
  result.SetMinFileSize(bitmap.MinFileSize());
  if (!Transform(bitmap, orientation, result)) return false;
  if (bitmap.HasAlphaChannel()) {
    auto alpha = std::make_unique<TPxBitmap>();
    if (!Transform(*bitmap.AlphaChannel(), orientation, *alpha)) return false;
    alpha->SetFull(bitmap.AlphaChannel()->Full());
    result.SetAlphaChannel(std::move(alpha));
  }
  // This is reached only after both transforms succeeded, so a false return leaves bitmap as it
  // was.
  result.SwitchTo(bitmap);
  return true;
}

}  // namespace px
