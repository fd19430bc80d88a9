#pragma once

#include <cstdint>
#include <vector>

#include "platform/color.h"

namespace px {

class TPxBitmap;

// Palette by variance splitting. Colours are counted in cells of 5 bits a channel
// (32 x 32 x 32). Starting from one box over all cells, the box with the largest
// variance is cut in two along the channel whose cut leaves the least variance, until
// there are N boxes or nothing can be cut. A box's colour is its mean, and a colour maps
// to the box holding its cell.
class TVarianceSplit {
 public:
  // Builds at most nCol (at least 1) boxes from a px24RGB picture.
  TVarianceSplit(const TPxBitmap& picture, int nCol);

  int BoxCount() const { return static_cast<int>(fColors.size()); }
  // Box i's colour: each channel round(mean of the cell values) x 8.
  TRGB Color(int i) const { return fColors[i]; }
  // The box holding c's cell, 0 for a cell of no box.
  int Map(TRGB c) const { return fTable[CellOf(c)]; }

  // The box number of each cell, for callers that look up inline.
  const uint16_t* Table() const { return fTable.data(); }

  static int CellOf(TRGB c) { return (c.r >> 3) << 10 | (c.g >> 3) << 5 | (c.b >> 3); }

 private:
  std::vector<TRGB> fColors;
  std::vector<uint16_t> fTable;  // box number per cell
};

}  // namespace px
