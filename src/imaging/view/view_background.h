#pragma once

#include <cstdint>
#include <vector>

#include "imaging/buffer/pxbitmap.h"
#include "platform/color.h"
#include "platform/geometry.h"

namespace px {

// How the view fills the area around (and under) the picture.
enum TPxBackgroundStyle : uint8_t {
  pxbsSolid,
  pxbsHorizontal,
  pxbsVertical,
  pxbsFDiagonal,
  pxbsBDiagonal,
  pxbsCross,
  pxbsDiagCross,
  pxbsChessboard,
  pxbsDiagonals,
  pxbsCropped,
  pxbsCropShadow,
  pxbsGradient,
  pxbsSoftShadow,
  pxbsPhotoLike
};

// Weights of the 8-bit Gaussian blur: w(k) for k = -reach..reach, 16-bit fixed point.
struct TGaussianWeights {
  int reach = 0;
  std::vector<int> w;  // index k + reach
  int operator()(int k) const { return w[k + reach]; }
};
TGaussianWeights GaussianWeights(double radius);

// Blurs a px8g picture in place: each row, then each column; samples beyond the ends
// repeat the first and last sample.
void GaussianBlur8(TPxBitmap& mask, double radius);

// The soft-shadow mask value at mask pixel (x, y) for a picture rectangle of w x h,
// exactly as blurring the (w + 11) x (h + 11) mask would give it.
class TSoftShadowMask {
 public:
  TSoftShadowMask(int w, int h);
  int Width() const { return static_cast<int>(fRow.size()); }
  int Height() const { return static_cast<int>(fColumn.size()); }
  uint8_t operator()(int x, int y) const {
    return static_cast<uint8_t>((32768 + static_cast<int64_t>(fRow[x]) * fColumn[y]) >> 16);
  }

 private:
  std::vector<int> fRow;     // a blurred row through the rectangle
  std::vector<int> fColumn;  // column weight sums over the rectangle's rows
};

// Draws a background style into a px24RGB picture around (and under) the picture
// rectangle r (right and bottom exclusive). clip, when given, limits the drawing (its
// right and bottom edges included).
void DrawViewBackground(TPxBitmap& dest, TPxBackgroundStyle style, TColor background, TColor gradientEnd,
                        const TRect& r, const TRect* clip, TPoint edge3D);

}  // namespace px
