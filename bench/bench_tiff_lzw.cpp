// TIFF's LZW coders alone on a 6000 x 4000 photograph-like picture, the way the TIFF
// writer feeds them: RGB rows after horizontal differencing (predictor 2), one code
// stream per strip of about 512 KB, coded a row per call.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/buffer/pxbitmap.h"
#include "imaging/io/codecs/tiff_lzw.h"
#include "synthetic_photo.h"

namespace {

// These sizes give 18,000-byte RGB rows.
constexpr int kW = 6000, kH = 4000;
constexpr size_t kRow = static_cast<size_t>(kW) * 3;
// Integer division gives 524288 / 18000 = 29 rows per strip, or 522,000 bytes. The 4000 rows then
// make 138 strips, the last one with 27 rows.
constexpr int kStripRows = static_cast<int>(524288 / kRow);

// The picture's rows as stored in the file: R, G, B, each sample minus its left neighbour.
const std::vector<uint8_t>& DifferencedRows() {
  // The static is built on the first call only, so neither filling nor differencing is timed.
  static const std::vector<uint8_t> rows = [] {
    px::TPxBitmap photo;
    photo.SetMinFileSize(INT64_MAX);
    photo.Allocate(kW, kH, px::px24RGB);
    pxbench::FillSyntheticPhoto(photo);
    std::vector<uint8_t> out(kRow * kH);
    for (int y = 0; y < kH; ++y) {
      const auto* p = reinterpret_cast<const px::TRGB*>(photo.Scanline(y));
      uint8_t* row = out.data() + kRow * y;
      // Samples are written in R, G, B order from the TRGB fields, whatever the bitmap's byte
      // order.
      for (int x = 0; x < kW; ++x) row[3 * x] = p[x].r, row[3 * x + 1] = p[x].g, row[3 * x + 2] = p[x].b;
      // The loop runs backwards from the last byte down to index 3, so each sample subtracts its
      // left neighbour's original value, not an already differenced one. The first pixel's three
      // bytes stay as they are. The subtraction wraps in a byte, so 10 - 20 gives 246.
      for (size_t i = kRow; i-- > 3;) row[i] = static_cast<uint8_t>(row[i] - row[i - 3]);
    }
    return out;
  }();
  return rows;
}

// Codes every strip into s; the strips' coded sizes go to sizes when given.
void EncodeStrips(px::TPxStream& s, std::vector<int64_t>* sizes) {
  const auto& rows = DifferencedRows();
  for (int y0 = 0; y0 < kH; y0 += kStripRows) {
    // The position at the start of each strip gives that strip's coded size once it is finished.
    const int64_t start = s.Position();
    // A null context makes each strip start a new code stream.
    std::unique_ptr<px::TTIFFLZWContext> id;
    for (int y = y0; y < std::min(kH, y0 + kStripRows); ++y)
      px::StandardTIFFLZWEncoder(std::span<const uint8_t>(rows.data() + kRow * y, kRow), s, id);
    // The call with an empty span follows each strip's last row and ends that strip's codes before
    // the next strip starts with a new context.
    px::StandardTIFFLZWEncoder({}, s, id);
    if (sizes) sizes->push_back(s.Position() - start);
  }
}

// Bytes holds all the strips one after another, and Sizes gives each strip's length, so the
// decoder can split Bytes again.
struct TCodedStrips {
  std::vector<uint8_t> Bytes;
  std::vector<int64_t> Sizes;
};

const TCodedStrips& Coded() {
  static const TCodedStrips coded = [] {
    TCodedStrips c;
    px::TPxMemoryStream s;
    EncodeStrips(s, &c.Sizes);
    c.Bytes.assign(s.Bytes().begin(), s.Bytes().end());
    return c;
  }();
  return coded;
}

void BM_TiffLzwEncode(benchmark::State& state) {
  // Building the rows before the loop keeps that one-time work out of the timed iterations.
  DifferencedRows();
  for (auto _ : state) {
    px::TPxCountingStream s;
    EncodeStrips(s, nullptr);
    benchmark::DoNotOptimize(s.Size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kRow) * kH);
  // Coded() runs after the timed loop, so its own encoding into a memory stream is not measured.
  state.counters["compressed MB"] = static_cast<double>(Coded().Bytes.size()) / 1e6;
}

void BM_TiffLzwDecode(benchmark::State& state) {
  const TCodedStrips& coded = Coded();
  std::vector<uint8_t> out(kRow * kH);
  for (auto _ : state) {
    size_t at = 0;
    int y = 0;
    // The strips are split off in order: at advances by each size, and y continues from strip to
    // strip.
    for (const int64_t size : coded.Sizes) {
      const std::span<const uint8_t> strip(coded.Bytes.data() + at, static_cast<size_t>(size));
      at += static_cast<size_t>(size);
      // Each strip is decoded with a new context, matching the new code stream it was encoded
      // with.
      std::unique_ptr<px::TTIFFLZWContext> id;
      // end stops at kH, so the last strip decodes only its 27 rows.
      for (int end = std::min(kH, y + kStripRows); y < end; ++y) {
        // A row is copied only when the decoder returns one; a null result leaves that part of out
        // as it was.
        const uint8_t* row = px::StandardTIFFLZWDecoder(strip, static_cast<int>(kRow), id, 1);
        if (row) std::memcpy(out.data() + kRow * y, row, kRow);
      }
      // The empty call after a strip's rows mirrors the empty call that ended the strip when it
      // was encoded.
      px::StandardTIFFLZWDecoder({}, static_cast<int>(kRow), id, 1);
    }
    benchmark::DoNotOptimize(out.data());
  }
  // The decoded rows are still differenced, so they are compared against DifferencedRows once,
  // after timing, and a mismatch marks the run as failed.
  if (out != DifferencedRows()) state.SkipWithError("the decoded rows differ from the coded ones");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kRow) * kH);
  state.counters["compressed MB"] = static_cast<double>(coded.Bytes.size()) / 1e6;
}

BENCHMARK(BM_TiffLzwEncode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TiffLzwDecode)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
