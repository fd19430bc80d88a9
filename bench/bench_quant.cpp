// Quantizing a 6000 x 4000 photograph-like px24RGB picture to 256 colours (neural net)
// and to 16 colours (variance split): building the palette alone, and building it and
// mapping every pixel.
#include <benchmark/benchmark.h>

#include <array>
#include <climits>
#include <memory>

#include "imaging/buffer/pxbitmap.h"
#include "imaging/quant/quantizer.h"
#include "synthetic_photo.h"

namespace {

px::TPxBitmap& Photo() { return pxbench::SharedSyntheticPhoto(); }

// range(0): colours; range(1): 1 to map every pixel as well.
void BM_Quantize(benchmark::State& state) {
  px::TPxBitmap& photo = Photo();
  const int nCol = static_cast<int>(state.range(0));
  const bool map = state.range(1) != 0;
  const int w = photo.Width(), h = photo.Height();
  px::TPxQuantizer::TWay way = px::TPxQuantizer::qwNone;
  for (auto _ : state) {
    std::array<px::TRGB, 256> palette{};
    px::TPxQuantizer quantizer(photo, palette, nCol);
    way = quantizer.Way();
    uint64_t sum = 0;
    if (map)
      for (int y = 0; y < h; ++y) {
        const uint8_t* p = photo.Scanline(y);
        for (int x = 0; x < w; ++x, p += 3) sum += quantizer.ColorToIndex(px::TRGB{p[0], p[1], p[2]});
      }
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(palette);
  }
  state.SetLabel(way == px::TPxQuantizer::qwNeuralNet       ? "neural net"
                 : way == px::TPxQuantizer::qwVarianceSplit ? "variance split"
                                                            : "other");
  state.SetItemsProcessed(int64_t(state.iterations()) * w * h);
}

BENCHMARK(BM_Quantize)
    ->ArgNames({"colours", "map"})
    ->Args({256, 0})
    ->Args({256, 1})
    ->Args({16, 0})
    ->Args({16, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A 6000 x 4000 picture of 200 colours in runs (a GIF loaded as px24RGB, say): its exact
// colour list, and every pixel mapped to its index, as a palette writer does.
void BM_ExactListMapping(benchmark::State& state) {
  static const std::unique_ptr<px::TPxBitmap> few = [] {
    auto b = std::make_unique<px::TPxBitmap>();
    b->SetMinFileSize(INT64_MAX);
    b->Allocate(6000, 4000, px::px24RGB);
    for (int y = 0; y < b->Height(); ++y)
      for (int x = 0; x < b->Width(); ++x) {
        const int c = (x / 7 + y / 5) % 200;
        b->SetPixel24RGB(x, y, px::TRGB{uint8_t(c), uint8_t(255 - c), uint8_t(c * 3)});
      }
    return b;
  }();
  const int w = few->Width(), h = few->Height();
  for (auto _ : state) {
    std::array<px::TRGB, 256> palette{};
    px::TPxQuantizer quantizer(*few, palette, 256);
    uint64_t sum = 0;
    for (int y = 0; y < h; ++y) {
      const uint8_t* p = few->Scanline(y);
      for (int x = 0; x < w; ++x, p += 3) sum += quantizer.ColorToIndex(px::TRGB{p[0], p[1], p[2]});
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * w * h);
}

BENCHMARK(BM_ExactListMapping)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
