// The CCITT bilevel coders on a 6000 x 4000 text-like page (about 500 dpi A4): encoding
// and decoding a row at a time with T.4 one-dimensional, T.4 two-dimensional and T.6.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "imaging/io/codecs/ccitt.h"

namespace {

constexpr int kW = 6000, kH = 4000;
constexpr int kRowBytes = (kW + 7) / 8;

// Lines of "glyphs": random 5 x 7 dot patterns drawn 5 pixels to a dot, with word gaps,
// margins and line spacing, so runs and their vertical coherence resemble a printed page.
const std::vector<uint8_t>& Page() {
  static const std::vector<uint8_t> page = [] {
    std::vector<uint8_t> p(static_cast<size_t>(kRowBytes) * kH, 0);
    std::mt19937 rng(1234);
    auto set = [&](int x, int y) {
      p[static_cast<size_t>(y) * kRowBytes + (x >> 3)] |= static_cast<uint8_t>(0x80 >> (x & 7));
    };
    for (int top = 300; top + 40 < kH - 300; top += 60) {
      for (int left = 400; left + 30 < kW - 400; left += 30) {
        if (rng() % 7 == 0) continue;  // a space between words
        const uint32_t glyph = static_cast<uint32_t>(rng());
        for (int gy = 0; gy < 7; ++gy)
          for (int gx = 0; gx < 5; ++gx)
            if ((glyph >> ((gy * 5 + gx) % 32)) & 1)
              for (int y = top + gy * 5; y < top + gy * 5 + 5; ++y)
                for (int x = left + gx * 5; x < left + gx * 5 + 5; ++x) set(x, y);
      }
    }
    return p;
  }();
  return page;
}

struct TSetup {
  px::TCCITTScheme Scheme;
  bool TwoD;
};
constexpr TSetup kSetups[] = {{px::ccittT4, false}, {px::ccittT4, true}, {px::ccittT6, false}};

std::vector<uint8_t> EncodePage(const TSetup& s) {
  const auto& page = Page();
  px::TCCITTEncoder enc(kW, s.Scheme, s.TwoD, false);
  std::vector<uint8_t> out;
  for (int y = 0; y < kH; ++y)
    enc.EncodeRow(std::span(page).subspan(static_cast<size_t>(y) * kRowBytes, kRowBytes), out);
  enc.Finish(out);
  return out;
}

void BM_CCITTEncode(benchmark::State& state) {
  const TSetup& s = kSetups[state.range(0)];
  size_t bytes = 0;
  for (auto _ : state) {
    const auto out = EncodePage(s);
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kRowBytes * kH);
  state.counters["compressed MB"] = static_cast<double>(bytes) / 1e6;
}

void BM_CCITTDecode(benchmark::State& state) {
  const TSetup& s = kSetups[state.range(0)];
  const auto data = EncodePage(s);
  std::vector<uint8_t> row(kRowBytes);
  for (auto _ : state) {
    px::TCCITTDecoder dec(data, kW, s.Scheme, s.TwoD ? 1 : 0, false);
    for (int y = 0; y < kH; ++y) benchmark::DoNotOptimize(dec.DecodeRow(row));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kRowBytes * kH);
}

// 0: T.4 one-dimensional, 1: T.4 two-dimensional, 2: T.6.
BENCHMARK(BM_CCITTEncode)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CCITTDecode)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
