#pragma once

#include <cstdint>

namespace px {

// Resampling kernels for scaled drawing, in stored order.
enum TResampleFilter : uint8_t {
  rfNone,
  rfTriangle,
  rfHermite,
  rfBell,
  rfBSpline,
  rfLanczos3,
  rfMitchell,
  rfNearest,
  rfLinear,
  rfFastLinear,
  rfBilinear,
  rfBicubic,
  rfProjectBW,
  rfProjectWB
};

// Blend operations of a drawn picture over what lies beneath, in stored order. Operations
// from pxlOverlay on draw as pxlNormal.
enum TPxRenderOperation : uint8_t {
  pxlNormal,
  pxlAdd,
  pxlSub,
  pxlDiv,
  pxlMul,
  pxlOR,
  pxlAND,
  pxlXOR,
  pxlMAX,
  pxlMIN,
  pxlAverage,
  pxlScreen,
  pxlNegation,
  pxlExclusion,
  pxlOverlay,
  pxlHardLight,
  pxlSoftLight,
  pxlXFader,
  pxlColorEdge,
  pxlColorBurn,
  pxlInverseColorDodge,
  pxlInverseColorBurn,
  pxlSoftDodge,
  pxlSoftBurn,
  pxlReflect,
  pxlGlow,
  pxlFreeze,
  pxlEat,
  pxlSubtractive,
  pxlInterpolation,
  pxlStamp,
  pxlRed,
  pxlGreen,
  pxlBlue,
  pxlHue,
  pxlSaturation,
  pxlColor,
  pxlLuminosity,
  pxlStereoBW,
  pxlStereoColor,
  pxlStereoColorDubois,
  pxlStereoEven,
  pxlStereoOdd
};

}  // namespace px
