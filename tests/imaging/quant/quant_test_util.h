#pragma once

// Shared pieces of the quantizer tests: a fixture that restores the two process-wide
// quantizer settings and gives file-backed pictures a private folder, and small picture
// builders.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <ostream>
#include <random>
#include <vector>

#include "imaging/buffer/pxbitmap.h"
#include "imaging/buffer/settings.h"
#include "imaging/quant/quantizer.h"
#include "temp_folder.h"

namespace px {
inline void PrintTo(const TRGB& c, std::ostream* os) {
  *os << "(r " << int(c.r) << ", g " << int(c.g) << ", b " << int(c.b) << ")";
}
}  // namespace px

namespace pxtest {

using px::TPxQuantizer;
using px::TRGB;

constexpr TRGB kUntouched{1, 2, 3};  // fills palettes so entries left alone show

class QuantTest : public testing::Test {
 protected:
  void SetUp() override {
    fMethod = px::QuantizerMethodSetting();
    fQuality = px::QuantizerQualitySetting();
    fStorage = px::PxBitmapSettings();
    px::PxBitmapSettings().TempDirectory = fTemp.Path();
  }
  void TearDown() override {
    px::QuantizerMethodSetting() = fMethod;
    px::QuantizerQualitySetting() = fQuality;
    px::PxBitmapSettings() = fStorage;
  }

  static std::array<TRGB, 256> FreshPalette() {
    std::array<TRGB, 256> p;
    p.fill(kUntouched);
    return p;
  }

 private:
  int fMethod = -1, fQuality = -1;
  px::TPxBitmapSettings fStorage;
  TempFolder fTemp;
};

// A px24RGB picture in memory (or in a temporary file) with pixel (x, y) = colour(x, y).
inline std::unique_ptr<px::TPxBitmap> MakeRGB(int w, int h, const std::function<TRGB(int, int)>& colour,
                                              px::TPxLocation location = px::pxMemory) {
  auto b = std::make_unique<px::TPxBitmap>();
  b->SetMinFileSize(location == px::pxFile ? 1 : std::numeric_limits<int64_t>::max());
  EXPECT_TRUE(b->Allocate(w, h, px::px24RGB));
  EXPECT_EQ(b->Location(), location);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b->SetPixel24RGB(x, y, colour(x, y));
  return b;
}

// Like a photograph: smooth gradients, a bright disc and a dark band, and noise, so it has
// thousands of distinct colours spread over the whole colour cube.
inline std::unique_ptr<px::TPxBitmap> MakePhotoLike(int w, int h, uint32_t seed = 7,
                                                    px::TPxLocation location = px::pxMemory) {
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int> noise(-6, 6);
  return MakeRGB(
      w, h,
      [&](int x, int y) {
        const double u = (x + 0.5) / w, v = (y + 0.5) / h;
        double r = 40 + 170 * u, g = 60 + 120 * v + 30 * std::sin(9 * u), b = 200 - 150 * u * v;
        const double du = u - 0.7, dv = v - 0.3;
        if (du * du + dv * dv < 0.02) r = 250, g = 225 - 800 * (du * du + dv * dv), b = 120;
        if (v > 0.8 && v < 0.9) r *= 0.3, g *= 0.4, b *= 0.35;
        auto byte = [&](double c) { return static_cast<uint8_t>(std::clamp(c + noise(gen), 0.0, 255.0)); };
        const uint8_t rb = byte(r), gb = byte(g), bb = byte(b);
        return TRGB{bb, gb, rb};
      },
      location);
}

// Every pixel of the picture, rows from the top.
inline std::vector<TRGB> PixelsOf(px::TPxBitmap& b) {
  std::vector<TRGB> pixels;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) pixels.push_back(b.Pixel24RGB(x, y));
  return pixels;
}

}  // namespace pxtest
