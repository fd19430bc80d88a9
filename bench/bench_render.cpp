// Redraws of a 1920 x 1080 px24RGB view from a 6000 x 4000 photograph-like px24RGB
// picture with RenderToTPxBitmap, as a view paints: tables kept between frames, a solid
// background. At 100 % (a crop from the centre), at the zoom that fits the whole picture
// and at 400 %; the fitting zoom once more with the picture half transparent.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/buffer/pxbitmap.h"

namespace {

constexpr int kWidth = 6000, kHeight = 4000;
constexpr int kViewWidth = 1920, kViewHeight = 1080;

// Smooth gradients and shapes with a little noise, so neighbouring pixels differ as in a
// photograph.
std::unique_ptr<px::TPxBitmap> MakePhoto() {
  auto b = std::make_unique<px::TPxBitmap>();
  b->SetMinFileSize(INT64_MAX);
  b->Allocate(kWidth, kHeight, px::px24RGB);
  uint32_t seed = 12345;
  for (int y = 0; y < kHeight; ++y) {
    uint8_t* row = b->Scanline(y);
    for (int x = 0; x < kWidth; ++x) {
      seed = seed * 1664525u + 1013904223u;
      const int noise = static_cast<int>(seed >> 28) - 8;
      const double u = double(x) / kWidth, v = double(y) / kHeight;
      const int r = int(255 * u * (1 - 0.5 * v)) + noise;
      const int g = int(128 + 100 * std::sin(6 * u + 4 * v)) + noise;
      const int bl = int(255 * v * v) + noise;
      row[3 * x] = uint8_t(std::clamp(bl, 0, 255));
      row[3 * x + 1] = uint8_t(std::clamp(g, 0, 255));
      row[3 * x + 2] = uint8_t(std::clamp(r, 0, 255));
    }
  }
  return b;
}

px::TPxBitmap& Photo() {
  static std::unique_ptr<px::TPxBitmap> photo = MakePhoto();
  return *photo;
}

enum Zoom { kActualSize = 0, kFit = 1, kZoom400 = 2 };

struct Geometry {
  int xDst, yDst, dxDst, dyDst, xSrc, ySrc, dxSrc, dySrc;
};

Geometry ViewGeometry(Zoom zoom) {
  switch (zoom) {
    case kActualSize:
      return {0,          0,          kViewWidth, kViewHeight, (kWidth - kViewWidth) / 2, (kHeight - kViewHeight) / 2,
              kViewWidth, kViewHeight};
    case kFit: {
      const double scale = std::min(double(kViewWidth) / kWidth, double(kViewHeight) / kHeight);
      const int w = int(kWidth * scale), h = int(kHeight * scale);
      return {(kViewWidth - w) / 2, (kViewHeight - h) / 2, w, h, 0, 0, kWidth, kHeight};
    }
    case kZoom400:
    default: {
      const int w = kViewWidth / 4, h = kViewHeight / 4;
      return {0, 0, kViewWidth, kViewHeight, (kWidth - w) / 2, (kHeight - h) / 2, w, h};
    }
  }
}

void Redraw(benchmark::State& state, Zoom zoom, int transparency) {
  px::TPxBitmap& photo = Photo();
  px::TPxBitmap view;
  view.SetMinFileSize(INT64_MAX);
  view.Allocate(kViewWidth, kViewHeight, px::px24RGB);
  view.Fill(0x808080);
  const Geometry g = ViewGeometry(zoom);
  std::vector<uint8_t*> rows;
  std::vector<int32_t> xLut, yLut;
  for (auto _ : state) {
    photo.RenderToTPxBitmap(view, rows, xLut, yLut, nullptr, g.xDst, g.yDst, g.dxDst, g.dyDst, g.xSrc, g.ySrc, g.dxSrc,
                            g.dySrc, true, true, transparency, px::rfNone, false, px::pxlNormal);
    benchmark::ClobberMemory();
  }
  state.counters["redraws/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_RedrawActualSize(benchmark::State& state) { Redraw(state, kActualSize, 255); }
void BM_RedrawFit(benchmark::State& state) { Redraw(state, kFit, 255); }
void BM_Redraw400(benchmark::State& state) { Redraw(state, kZoom400, 255); }
void BM_RedrawFitHalfTransparent(benchmark::State& state) { Redraw(state, kFit, 128); }

BENCHMARK(BM_RedrawActualSize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RedrawFit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Redraw400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RedrawFitHalfTransparent)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
