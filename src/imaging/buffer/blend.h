#pragma once

// Per-channel blend operations of a drawn picture over what lies beneath it, and the
// weighted mix that puts their result on the destination.

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "imaging/buffer/render_types.h"

namespace px {

// The operations with a formula of their own; pxlOverlay and later draw as pxlNormal.
constexpr TPxRenderOperation EffectiveOperation(TPxRenderOperation op) { return op <= pxlExclusion ? op : pxlNormal; }

// The value x that operation op gives for the layer value s over the value d beneath
// (both 0..255). The result is always 0..255.
constexpr int BlendChannel(TPxRenderOperation op, int s, int d) {
  switch (EffectiveOperation(op)) {
    case pxlAdd: return std::min(s + d, 255);
    case pxlSub: return d > s ? d - s : s - d;
    case pxlDiv: return std::min(d / std::max(s, 1), 255);
    case pxlMul: return s * d / 256;
    case pxlOR: return d | s;
    case pxlAND: return d & s;
    case pxlXOR: return d ^ s;
    case pxlMAX: return std::max(d, s);
    case pxlMIN: return std::min(d, s);
    case pxlAverage: return (s + d) / 2;
    case pxlScreen: {
      // Trunc(255 - (255 - d)(255 - s) / 255) on a non-negative value: 255 minus the
      // quotient rounded up.
      const int p = (255 - d) * (255 - s);
      return 255 - (p + 254) / 255;
    }
    case pxlNegation: {
      const int t = 255 - s - d;
      return 255 - (t < 0 ? -t : t);
    }
    case pxlExclusion: return std::clamp(d + s - s * d / 128, 0, 255);
    default: return s;
  }
}

// A 256 x 256 table of BlendChannel for op, indexed [s * 256 + d]; nullptr for pxlNormal
// (x = s needs no table). Built once per operation on first use.
const uint8_t* BlendTable(TPxRenderOperation op);

// d moved towards x by the weight t (0..255): d + floor(t (x - d) / 256). The arithmetic
// shift floors negative products, which a division would round towards zero.
constexpr uint8_t WeightedMix(int d, int x, int t) { return static_cast<uint8_t>(d + ((t * (x - d)) >> 8)); }

}  // namespace px
