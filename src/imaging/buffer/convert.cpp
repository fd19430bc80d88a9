// Pixel format conversion of TPxBitmap.
#include "imaging/buffer/pxbitmap.h"

namespace px {

bool TPxBitmap::IsGrayScale() {
  switch (fPixelFormat) {
    case px8p:
      for (int i = 0; i < fRGBPaletteLen; ++i) {
        const TRGB c = fRGBPalette[i];
        if (c.r != c.g || c.g != c.b) return false;
      }
      return true;
    case px24RGB:
    case px48RGB:
    case px32RGB:
      for (int y = 0; y < fHeight; ++y) {
        const uint8_t* p = Scanline(y);
        if (fPixelFormat == px48RGB) {
          const auto* w = reinterpret_cast<const uint16_t*>(p);
          for (int x = 0; x < fWidth; ++x, w += 3)
            if (w[0] != w[1] || w[1] != w[2]) return false;
        } else {
          const int step = fPixelFormat == px24RGB ? 3 : 4;
          for (int x = 0; x < fWidth; ++x, p += step)
            if (p[0] != p[1] || p[1] != p[2]) return false;
        }
      }
      return true;
    default:
      return true;
  }
}

}  // namespace px
