/*
 * Converts single pixels by formula: CMYK to and from 24-bit colour by a ratio to the brightest
 * channel, and Lab to and from 24-bit colour through linear channels, XYZ and the cube-root curve.
 * Lab keeps L times 2.5 in an unsigned byte and truncates a and b into signed bytes. LabToRGB
 * takes each step in reverse order, and ToByte rounds and clamps the result.
 */
#include "imaging/buffer/colorspace.h"

#include <algorithm>
#include <cmath>

#include "platform/numeric.h"

namespace px {

namespace {

constexpr double kXn = 0.95047, kZn = 1.088883;

// Linearise and Delinearise are inverses of each other, with a straight segment near black and a
// power curve above it.
double Linearise(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
double Delinearise(double c) { return c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055; }

// Below the threshold F is linear, not a cube root. FInverse picks its branch by the cubed value,
// which keeps it matched to F.
double F(double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116.0; }
double FInverse(double f) {
  const double t = f * f * f;
  return t > 0.008856 ? t : (f - 16.0 / 116.0) / 7.787;
}

// Rounding and then clamping puts matrix results that fall outside the range at 0 or 255.
uint8_t ToByte(double v) { return static_cast<uint8_t>(std::clamp<int64_t>(Round(v * 255.0), 0, 255)); }

}  // namespace

TCMYK RGBToCMYKFormula(TRGB rgb) {
  int m = std::max({rgb.r, rgb.g, rgb.b});
  // Black would divide by zero, so m becomes 1 and (0,0,0) gives bytes 0, 0, 0, 1. Example: (100,
  // 50, 0) has m = 100 and gives 255, 127, 0, 100.
  if (m == 0) m = 1;
  return TCMYK{static_cast<uint8_t>(rgb.r * 255 / m), static_cast<uint8_t>(rgb.g * 255 / m),
               static_cast<uint8_t>(rgb.b * 255 / m), static_cast<uint8_t>(m)};
}

TRGB CMYKToRGBFormula(TCMYK p) {
  return TRGB{static_cast<uint8_t>(p.y * p.k / 255), static_cast<uint8_t>(p.m * p.k / 255),
              static_cast<uint8_t>(p.c * p.k / 255)};
}

TCIELab RGBToLab(TRGB rgb) {
  const double r = Linearise(rgb.r / 255.0), g = Linearise(rgb.g / 255.0), b = Linearise(rgb.b / 255.0);
  const double x = (0.412453 * r + 0.35758 * g + 0.180423 * b) / kXn;
  const double y = 0.212671 * r + 0.71516 * g + 0.072169 * b;
  const double z = (0.019334 * r + 0.119193 * g + 0.950227 * b) / kZn;
  const double l = y > 0.008856 ? 116.0 * std::cbrt(y) - 16.0 : 903.3 * y;
  const double a = 500.0 * (F(x) - F(y));
  const double bb = 200.0 * (F(y) - F(z));
  // L tops out at 100, so 2.5 L is at most 250 and fits the unsigned byte.
  return TCIELab{static_cast<uint8_t>(Trunc(2.5 * l)), static_cast<int8_t>(Trunc(a)), static_cast<int8_t>(Trunc(bb))};
}

// The inverse of RGBToLab (to within the truncation of the stored bytes).
TRGB LabToRGB(TCIELab lab) {
  const double l = lab.l / 2.5;
  const double fy = (l + 16.0) / 116.0;
  const double y = l > 903.3 * 0.008856 ? fy * fy * fy : l / 903.3;
  const double x = FInverse(fy + lab.a / 500.0) * kXn;
  const double z = FInverse(fy - lab.b / 200.0) * kZn;
  const double r = 3.240479 * x - 1.537150 * y - 0.498535 * z;
  const double g = -0.969256 * x + 1.875992 * y + 0.041556 * z;
  const double b = 0.055648 * x - 0.204043 * y + 1.057311 * z;
  // Negative linear values are raised to 0 before delinearising, because the power curve cannot
  // take them.
  return TRGB{ToByte(Delinearise(std::max(b, 0.0))), ToByte(Delinearise(std::max(g, 0.0))),
              ToByte(Delinearise(std::max(r, 0.0)))};
}

}  // namespace px
