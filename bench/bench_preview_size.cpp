// The parameters form's live preview on a 6000 x 4000 photograph-like picture: the size
// computation (the picture encoded into a counting stream with the values on screen) for
// JPEG, PNG and TIFF LZW, and the whole preview of a JPEG (encode, decode, reduce for the
// result view) and of a 16-colour GIF (size, and the view's copy reduced to 16 colours).
#include <benchmark/benchmark.h>

#include <climits>
#include <memory>

#include "cli/preview_values.h"
#include "imaging/buffer/pxbitmap.h"
#include "imaging/io/params.h"
#include "synthetic_photo.h"

namespace {

constexpr int kW = 6000, kH = 4000;
constexpr int kDisplaySide = 800;  // as the form's views

px::TPxBitmap& Photo() { return pxbench::SharedSyntheticPhoto(); }

void Size(benchmark::State& state, int fileType, px::TIOTIFFCompression tiff) {
  px::TIOParamsVals params;
  params.TIFF_Compression = tiff;
  params.JPEG_Quality = 80;
  int64_t size = 0;
  for (auto _ : state) {
    size = app::EncodedSize(Photo(), params, fileType, nullptr);
    benchmark::DoNotOptimize(size);
  }
  state.counters["bytes"] = static_cast<double>(size);
}

void BM_SizeJPEG(benchmark::State& state) { Size(state, px::ioJPEG, px::ioTIFF_UNCOMPRESSED); }
void BM_SizePNG(benchmark::State& state) { Size(state, px::ioPNG, px::ioTIFF_UNCOMPRESSED); }
void BM_SizeTIFFLZW(benchmark::State& state) { Size(state, px::ioTIFF, px::ioTIFF_LZW); }

void BM_DisplayCopy(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(app::DisplayCopy(Photo(), kDisplaySide));
}

void Preview(benchmark::State& state, int fileType, int bits) {
  auto display = app::DisplayCopy(Photo(), kDisplaySide);
  px::TIOParamsVals params;
  params.BitsPerSample = bits;
  for (auto _ : state) {
    app::TPreviewOutcome outcome =
        app::ComputePreview(Photo(), *display, params, fileType, px::pxThreshold, kDisplaySide, nullptr);
    benchmark::DoNotOptimize(outcome.Size);
  }
}

void BM_PreviewJPEG(benchmark::State& state) { Preview(state, px::ioJPEG, 8); }
void BM_PreviewGIF16(benchmark::State& state) { Preview(state, px::ioGIF, 4); }

BENCHMARK(BM_SizeJPEG)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SizePNG)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SizeTIFFLZW)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DisplayCopy)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PreviewJPEG)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PreviewGIF16)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
