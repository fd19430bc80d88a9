// GIF on a 6000 x 4000 photograph-like picture: the LZW coders alone on its 256-colour
// indexes, and the whole writer (quantizer included) and reader, in memory.
#include <benchmark/benchmark.h>

#include <array>
#include <climits>
#include <memory>
#include <vector>

#include "imaging/buffer/pxbitmap.h"
#include "imaging/io/codecs/gif_format.h"
#include "imaging/io/codecs/gif_lzw.h"
#include "imaging/quant/quantizer.h"
#include "synthetic_photo.h"

namespace {

// The index loops read the shared photo with these sizes, so they must match its dimensions.
constexpr int kW = 6000, kH = 4000;

// Every benchmark here uses the same shared photo, which is built only once.
px::TPxBitmap& Photo() { return pxbench::SharedSyntheticPhoto(); }

// The photograph's indexes in a 256-colour palette.
const std::vector<uint8_t>& Indexes() {
  // The static is built on the first call only, so neither the quantizing nor the mapping is timed
  // in the coder benchmarks.
  static const std::vector<uint8_t> indexes = [] {
    px::TPxBitmap& photo = Photo();
    std::array<px::TRGB, 256> palette{};
    // The quantizer builds a palette of up to 256 colours into palette, and ColorToIndex maps
    // pixels onto it.
    px::TPxQuantizer q(photo, palette, 256);
    std::vector<uint8_t> out(static_cast<size_t>(kW) * kH);
    for (int y = 0; y < kH; ++y) {
      // Each px24RGB scanline is read as an array of TRGB.
      const auto* p = reinterpret_cast<const px::TRGB*>(photo.Scanline(y));
      // The indexes are stored row by row: pixel (5, 2) goes to 2 * 6000 + 5 = 12005. With 256
      // colours every index fits in a byte.
      for (int x = 0; x < kW; ++x) out[static_cast<size_t>(y) * kW + x] = static_cast<uint8_t>(q.ColorToIndex(p[x]));
    }
    return out;
  }();
  return indexes;
}

const std::vector<uint8_t>& Encoded() {
  static const std::vector<uint8_t> data = [] {
    px::TPxMemoryStream s;
    // The encoder gets the same arguments as the timed encode, so the decoder reads the stream
    // that benchmark produces.
    px::StandardGIFLZWEncoder(s, kH, kW, false, Indexes(), 8);
    // The bytes are copied out so the stream can be dropped when the lambda returns.
    return std::vector<uint8_t>(s.Bytes().begin(), s.Bytes().end());
  }();
  return data;
}

void BM_GifLzwEncode(benchmark::State& state) {
  const auto& indexes = Indexes();
  for (auto _ : state) {
    px::TPxCountingStream s;
    px::StandardGIFLZWEncoder(s, kH, kW, false, indexes, 8);
    // Passing the size through DoNotOptimize keeps the encoding from being discarded.
    benchmark::DoNotOptimize(s.Size());
  }
  // Each pixel is one index byte, so an iteration counts 24,000,000 bytes.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kW * kH);
}

void BM_GifLzwDecode(benchmark::State& state) {
  const auto& data = Encoded();
  // The output buffer is allocated once, outside the timed loop.
  std::vector<uint8_t> out(static_cast<size_t>(kW) * kH);
  for (auto _ : state) {
    // A new stream in each iteration starts reading at the first coded byte.
    px::TPxMemoryStream s{std::span<const uint8_t>(data)};
    benchmark::DoNotOptimize(px::StandardGIFLZWDecoder(s, kH, kW, false, out));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kW * kH);
  // The compressed size is given in millions of bytes.
  state.counters["compressed MB"] = static_cast<double>(data.size()) / 1e6;
}

// Each iteration runs the whole writer, so quantizing the photo is included in its time.
void BM_GifWritePhoto(benchmark::State& state) {
  px::TPxBitmap& photo = Photo();
  for (auto _ : state) {
    px::TPxCountingStream s;
    px::TIOParamsVals params;
    bool aborted = false;
    px::TProgressRec progress;
    // Aborting points at a local flag that stays false and outlives the encode call.
    progress.Aborting = &aborted;
    px::EncodeGIFStream(s, photo, params, progress);
    benchmark::DoNotOptimize(s.Size());
  }
}

void BM_GifReadPhoto(benchmark::State& state) {
  // The GIF file is written once, on the first run, and is not timed.
  static const std::vector<uint8_t> file = [] {
    px::TPxMemoryStream s;
    px::TIOParamsVals params;
    bool aborted = false;
    px::TProgressRec progress;
    progress.Aborting = &aborted;
    px::EncodeGIFStream(s, Photo(), params, progress);
    return std::vector<uint8_t>(s.Bytes().begin(), s.Bytes().end());
  }();
  for (auto _ : state) {
    px::TPxMemoryStream s{std::span<const uint8_t>(file)};
    px::TPxBitmap picture;
    // The threshold keeps the loaded picture in memory, so file storage does not enter the read
    // time.
    picture.SetMinFileSize(INT64_MAX);
    px::TIOParamsVals params;
    bool aborted = false;
    px::TProgressRec progress;
    progress.Aborting = &aborted;
    std::unique_ptr<px::TPxMask> mask;
    px::LoadGIFStream(s, picture, params, progress, mask);
    benchmark::DoNotOptimize(picture.Scanline(0));
  }
}

BENCHMARK(BM_GifLzwEncode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GifLzwDecode)->Unit(benchmark::kMillisecond);
// Iterations(3) fixes the count, because each iteration quantizes and encodes the whole photo.
BENCHMARK(BM_GifWritePhoto)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_GifReadPhoto)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
