#pragma once

// Helpers of the geometry operations: new pictures stored like an existing one, handing
// a finished result over to the picture, and source rows that stay valid together.

#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/buffer/pxbitmap.h"
#include "imaging/buffer/pxmask.h"

namespace px {

// An empty picture with picture's storage preference, threshold, allocator, row
// alignment and dither method.
std::unique_ptr<TPxBitmap> NewPictureLike(TPxBitmap& picture);

// A copy of the width x height area of picture at (x, y): pixels, palette and, when
// picture has one, the alpha channel. The area must lie inside picture. nullptr when
// there is no room for it.
std::unique_ptr<TPxBitmap> CopyOfArea(TPxBitmap& picture, int x, int y, int width, int height);

// Copies the pixels of a width x height area of source at (sx, sy) to dest at (dx, dy)
// where the mask value at (mx, my) plus the same offset is not zero. Both pictures must
// have the same format (nothing happens otherwise); the area is cut to fit the pictures
// and the mask.
void CopyThroughMask(TPxBitmap& source, int sx, int sy, TPxBitmap& dest, int dx, int dy, const TPxMask& mask, int mx,
                     int my, int width, int height);

// Gives picture result's pixels (size, format, rows) and alpha as its alpha channel; picture
// keeps its palette, its settings and its Full flag when keepFull (else Full is cleared).
// Without alpha, picture's own alpha channel stays. result is left empty.
void ReplacePixels(TPxBitmap& picture, TPxBitmap& result, std::unique_ptr<TPxBitmap> alpha, bool keepFull);

// Mirrors a non-empty picture in place: each row reversed (horizontal), the rows in
// reverse order (vertical), or both (a half turn). Whole pixels move unchanged; a px1g
// row keeps pixel 0 at bit 0 and zero bits after its last pixel. False when a row of a
// file-backed picture cannot be had (rows before it are already mirrored).
bool MirrorInPlace(TPxBitmap& picture, bool horizontal, bool vertical);

// Read-only rows of a picture that stay valid together until this object goes: the
// working row of a file-backed picture is replaced by separately mapped rows, each
// fetched once on first use.
class TStableRows {
 public:
  explicit TStableRows(TPxBitmap& picture);
  ~TStableRows();
  TStableRows(const TStableRows&) = delete;
  TStableRows& operator=(const TStableRows&) = delete;

  // nullptr when the row cannot be had (a file row that cannot be read).
  const uint8_t* Row(int y) {
    const uint8_t* p = fRows[static_cast<size_t>(y)];
    return p ? p : Fetch(y);
  }

 private:
  const uint8_t* Fetch(int y);

  TPxBitmap& fPicture;
  bool fFile;
  std::vector<const uint8_t*> fRows;
  std::vector<int> fMapped;  // file rows in the order they were fetched
};

}  // namespace px
