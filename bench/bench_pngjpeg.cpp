// JPEG and PNG on a 6000 x 4000 photograph-like picture, in memory: the codecs' own cost
// next to the library's (a bare libjpeg decode and encode of the same data, straight
// into and out of row buffers), without files or process start-up.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <jpeglib.h>

#include <climits>
#include <memory>
#include <vector>

#include "imaging/buffer/pxbitmap.h"
#include "imaging/io/codecs/jpeg_format.h"
#include "imaging/io/codecs/png_format.h"
#include "synthetic_photo.h"

namespace {

// At these sizes one BGR row is 18,000 bytes and the whole picture is 72,000,000 bytes.
constexpr int kW = 6000, kH = 4000;

px::TPxBitmap& Photo() { return pxbench::SharedSyntheticPhoto(); }

// TRun keeps the abort flag next to the progress record, whose Aborting pointer the constructor
// aims at that flag.
struct TRun {
  bool aborting = false;
  px::TProgressRec progress;
  TRun() { progress.Aborting = &aborting; }
};

// The timed encode benchmarks call this, so their time also includes the stream's growth and the
// final copy into a vector.
std::vector<uint8_t> Encoded(bool png) {
  px::TPxMemoryStream out;
  px::TIOParamsVals params;
  TRun run;
  if (png)
    px::EncodePNGStream(out, Photo(), params, nullptr, run.progress);
  else
    px::EncodeJPEGStream(out, Photo(), params, run.progress);
  return {out.Bytes().begin(), out.Bytes().end()};
}

const std::vector<uint8_t>& JPEGFile() {
  // The static is encoded on the first call only; the decode benchmarks reuse the same bytes.
  static const std::vector<uint8_t> file = Encoded(false);
  return file;
}

const std::vector<uint8_t>& PNGFile() {
  static const std::vector<uint8_t> file = Encoded(true);
  return file;
}

void BM_JPEGDecode(benchmark::State& state) {
  const std::vector<uint8_t>& file = JPEGFile();
  for (auto _ : state) {
    px::TPxMemoryStream in(std::span<const uint8_t>(file.data(), file.size()));
    px::TPxBitmap bitmap;
    // The threshold keeps the decoded picture in memory, out of file storage.
    bitmap.SetMinFileSize(INT64_MAX);
    px::TIOParamsVals params;
    TRun run;
    px::DecodeJPEGStream(in, bitmap, params, run.progress);
    // Reading the last scanline keeps the decode from being discarded.
    benchmark::DoNotOptimize(bitmap.Scanline(kH - 1));
  }
}
BENCHMARK(BM_JPEGDecode)->Unit(benchmark::kMillisecond);

// The library alone: the same file decoded into one reused row (0), or into a new block
// for the whole picture (1), which costs its pages.
void BM_JPEGDecodeLibraryOnly(benchmark::State& state) {
  const std::vector<uint8_t>& file = JPEGFile();
  // A single 18,000-byte row is reused for every scanline when no whole-picture block is
  // requested.
  std::vector<uint8_t> row(kW * 3);
  for (auto _ : state) {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, file.data(), file.size());
    // TRUE makes the header read fail unless the data holds an image.
    jpeg_read_header(&cinfo, TRUE);
    // JCS_EXT_BGR has libjpeg write blue first, the byte order the px24RGB rows use, so no
    // conversion is counted.
    cinfo.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&cinfo);
    JSAMPROW rows[1] = {row.data()};
    std::unique_ptr<uint8_t[]> picture;
    // With a nonzero argument, each iteration allocates a new 72,000,000-byte block.
    if (state.range(0)) picture.reset(new uint8_t[size_t{kW} * 3 * kH]);
    while (cinfo.output_scanline < cinfo.output_height) {
      // Each scanline goes to its own place in the block: scanline 10 starts at 10 * 18,000 =
      // 180,000.
      if (picture) rows[0] = picture.get() + size_t{cinfo.output_scanline} * kW * 3;
      jpeg_read_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    benchmark::DoNotOptimize(row.data());
  }
}
BENCHMARK(BM_JPEGDecodeLibraryOnly)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_JPEGEncode(benchmark::State& state) {
  // The time includes the stream growth and the vector copy made in Encoded.
  for (auto _ : state) benchmark::DoNotOptimize(Encoded(false).size());
}
BENCHMARK(BM_JPEGEncode)->Unit(benchmark::kMillisecond);

// The library alone: quality 80, 2 x 2 sampling, the picture's rows handed over as they are.
void BM_JPEGEncodeLibraryOnly(benchmark::State& state) {
  px::TPxBitmap& photo = Photo();
  for (auto _ : state) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // jpeg_mem_dest allocates and grows the output buffer itself and reports its final length
    // through size.
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = kW;
    cinfo.image_height = kH;
    cinfo.input_components = 3;
    // Three BGR components match the photo's rows, so the scanlines can be handed over without
    // conversion.
    cinfo.in_color_space = JCS_EXT_BGR;
    // jpeg_set_defaults reads in_color_space, so the colour space must be set before it is called.
    jpeg_set_defaults(&cinfo);
    // TRUE limits the quantization tables to baseline values.
    jpeg_set_quality(&cinfo, 80, TRUE);
    // TRUE writes complete Huffman and quantization tables into the output.
    jpeg_start_compress(&cinfo, TRUE);
    for (int y = 0; y < kH; ++y) {
      JSAMPROW rows[1] = {photo.Scanline(y)};
      jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    benchmark::DoNotOptimize(size);
    // The buffer from jpeg_mem_dest is released with free after the compressor is destroyed.
    free(out);
  }
}
BENCHMARK(BM_JPEGEncodeLibraryOnly)->Unit(benchmark::kMillisecond);

void BM_PNGDecode(benchmark::State& state) {
  const std::vector<uint8_t>& file = PNGFile();
  for (auto _ : state) {
    px::TPxMemoryStream in(std::span<const uint8_t>(file.data(), file.size()));
    px::TPxBitmap bitmap;
    bitmap.SetMinFileSize(INT64_MAX);
    px::TIOParamsVals params;
    TRun run;
    px::DecodePNGStream(in, bitmap, params, false, run.progress);
    benchmark::DoNotOptimize(bitmap.Scanline(kH - 1));
  }
}
BENCHMARK(BM_PNGDecode)->Unit(benchmark::kMillisecond);

void BM_PNGEncode(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Encoded(true).size());
}
// Two iterations are enough, since each one encodes the whole PNG.
BENCHMARK(BM_PNGEncode)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
