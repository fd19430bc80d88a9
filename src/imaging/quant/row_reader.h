#pragma once

#include <cstdint>

#include "imaging/buffer/pxbitmap.h"

namespace px {

// Reads the rows of a picture for analysis. While it lives, row access only reads, so a
// file-backed picture does not write back every row it maps. A file-backed picture keeps
// just one mapped row, so Row's pointer is valid only until the next call.
class TRowReader {
 public:
  explicit TRowReader(TPxBitmap& picture) : fPicture(picture), fSavedAccess(picture.Access()) {
    picture.SetAccess(TPxDataAccess{pxdRead});
  }
  ~TRowReader() { fPicture.SetAccess(fSavedAccess); }
  TRowReader(const TRowReader&) = delete;
  TRowReader& operator=(const TRowReader&) = delete;

  // Whether every row pointer stays valid while the picture is left alone (everywhere
  // but in a temporary file).
  bool RowsStay() const { return fPicture.Location() != pxFile; }

  const uint8_t* Row(int y) {
    if (y != fY) {
      fRow = fPicture.Scanline(y);
      fY = y;
    }
    return fRow;
  }

 private:
  TPxBitmap& fPicture;
  TPxDataAccess fSavedAccess;
  const uint8_t* fRow = nullptr;
  int fY = -1;
};

}  // namespace px
