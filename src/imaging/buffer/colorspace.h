#pragma once

#include <cstdint>
#include <filesystem>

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

// CMYK colour management, process-wide: on by default, CMYK and RGB convert through a
// transform between a CMYK profile and sRGB (Little CMS), set up on first use. With it
// off, or when the profile cannot be set up, the formulas serve.
struct TCMYKColorManagement {
  bool Enabled = true;
  // The CMYK profile; the default is the one a Debian package installs.
  std::filesystem::path Profile = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
};
TCMYKColorManagement& CMYKColorManagementSettings();

// Whether CMYK goes through the ICC transform now (on, and the profile set up).
bool CMYKColorManagementAvailable();

// One pixel, managed when available, else by the formulas.
TCMYK RGBToCMYK(TRGB rgb);
TRGB CMYKToRGB(TCMYK cmyk);
// Rows of n pixels of stored CMYK bytes (four a pixel, inverted inks), likewise.
void CMYKRowToRGB(const uint8_t* cmyk, TRGB* out, int n);
void RGBRowToCMYK(const TRGB* in, uint8_t* cmyk, int n);

// The formulas: RGB to CMYK m = max(R, G, B) (1 if 0), bytes R x 255 div m, G x 255 div m,
// B x 255 div m and m; CMYK to RGB R = b0 x b3 div 255 and so on.
TCMYK RGBToCMYKFormula(TRGB rgb);
TRGB CMYKToRGBFormula(TCMYK cmyk);
TCIELab RGBToLab(TRGB rgb);
TRGB LabToRGB(TCIELab lab);

}  // namespace px
