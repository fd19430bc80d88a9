#pragma once

// A deterministic stand-in for a photograph: a sky and a landscape of smooth gradients,
// a sun, clouds, hills, a house and trees, with per-pixel sensor noise. It has hundreds of
// thousands of distinct colours, like a real photograph, and needs no file.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

#include "imaging/buffer/pxbitmap.h"

namespace pxbench {

inline uint8_t ToByte(float v) { return static_cast<uint8_t>(std::clamp(v, 0.0f, 255.0f)); }

// Fills an allocated px24RGB picture.
inline void FillSyntheticPhoto(px::TPxBitmap& picture, uint32_t seed = 12345) {
  const int w = picture.Width(), h = picture.Height();
  uint32_t state = seed | 1;
  auto noise = [&state]() {  // xorshift32, roughly triangular in -8..8
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return static_cast<float>(static_cast<int>(state & 15) + static_cast<int>((state >> 4) & 15) - 15) * 0.5f;
  };
  for (int y = 0; y < h; ++y) {
    uint8_t* row = picture.Scanline(y);
    const float v = (y + 0.5f) / h;
    for (int x = 0; x < w; ++x) {
      const float u = (x + 0.5f) / w;
      const float horizon = 0.55f + 0.05f * std::sin(u * 6.0f) + 0.02f * std::sin(u * 23.0f + 1.0f);
      float r, g, b;
      if (v < horizon) {
        const float t = v / horizon;
        r = 70 + 120 * t;
        g = 120 + 90 * t;
        b = 215 - 25 * t;
        const float cloud = std::sin(u * 9 + std::sin(v * 7) * 2) * std::cos(v * 13 + u * 3);
        if (cloud > 0.3f) {
          const float k = std::min((cloud - 0.3f) * 2.5f, 1.0f);
          r += (235 - r) * k;
          g += (238 - g) * k;
          b += (242 - b) * k;
        }
        const float du = (u - 0.8f) * 1.5f, dv = v - 0.18f, sun = du * du + dv * dv;
        if (sun < 0.004f) {
          r = 255;
          g = 240 - 4000 * sun;
          b = 170 - 9000 * sun;
        } else if (sun < 0.03f) {
          const float k = (0.03f - sun) / 0.026f;
          r += (255 - r) * k * 0.6f;
          g += (230 - g) * k * 0.5f;
          b += (160 - b) * k * 0.3f;
        }
      } else {
        const float t = (v - horizon) / (1 - horizon);
        r = 80 + 50 * std::sin(u * 11 + t * 5) + 40 * t;
        g = 115 + 45 * std::cos(u * 7 - t * 9) - 20 * t;
        b = 45 + 25 * t + 15 * std::sin(u * 31 + t * 17);
        // A house: wall with a light gradient, a darker roof.
        if (u > 0.2f && u < 0.38f && v > horizon - 0.2f && v < horizon + 0.1f) {
          r = 185 - 60 * (u - 0.2f);
          g = 160 - 40 * (v - horizon);
          b = 140;
        }
        if (u > 0.18f && u < 0.4f && v > horizon - 0.28f && v <= horizon - 0.2f) {
          r = 120 + 80 * (u - 0.18f);
          g = 45;
          b = 40;
        }
      }
      // Trees: dark green discs shaded from the top left.
      for (int k = 0; k < 5; ++k) {
        const float cu = 0.5f + 0.08f * k, cv = 0.52f + 0.03f * (k % 2), rad = 0.05f + 0.01f * (k % 3);
        const float du = (u - cu) * 1.5f, dv = v - cv, d2 = du * du + dv * dv;
        if (d2 < rad * rad) {
          const float shade = 0.6f + 0.4f * (1 - std::sqrt(d2) / rad) - 2 * (du + dv);
          r = 35 * shade;
          g = 95 * shade + 10 * k;
          b = 30 * shade;
        }
      }
      row[3 * x] = ToByte(b + noise());
      row[3 * x + 1] = ToByte(g + noise());
      row[3 * x + 2] = ToByte(r + noise());
    }
  }
}

// The 6000 x 4000 stand-in the whole-picture benchmarks share, made once and kept in
// memory so that file storage does not enter the figures.
inline px::TPxBitmap& SharedSyntheticPhoto() {
  static const std::unique_ptr<px::TPxBitmap> photo = [] {
    auto b = std::make_unique<px::TPxBitmap>();
    b->SetMinFileSize(INT64_MAX);
    b->Allocate(6000, 4000, px::px24RGB);
    FillSyntheticPhoto(*b);
    return b;
  }();
  return *photo;
}

}  // namespace pxbench
