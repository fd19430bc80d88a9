#pragma once

#include <cstdint>

#include "platform/color.h"

namespace px {

// Four stored bytes of a CMYK pixel: inverted cyan, magenta, yellow and black (255 = no ink).
struct TCMYK {
  uint8_t c = 255, m = 255, y = 255, k = 255;
  friend bool operator==(const TCMYK&, const TCMYK&) = default;
};

// Three stored bytes of a Lab pixel: Trunc(2.5 L) unsigned, then a and b signed.
struct TCIELab {
  uint8_t l = 0;
  int8_t a = 0, b = 0;
  friend bool operator==(const TCIELab&, const TCIELab&) = default;
};

// Grey level (21 R + 71 G + 8 B) div 100.
inline uint8_t GrayLevel(uint8_t r, uint8_t g, uint8_t b) {
  return static_cast<uint8_t>((21 * r + 71 * g + 8 * b) / 100);
}

// Whether CMYK goes through an ICC transform. No CMYK profile ships with the system, so
// the formulas below are used; an ICC transform can plug in here later.
bool CMYKColorManagementAvailable();

TCMYK RGBToCMYK(TRGB rgb);
TRGB CMYKToRGB(TCMYK cmyk);
TCIELab RGBToLab(TRGB rgb);
TRGB LabToRGB(TCIELab lab);

}  // namespace px
