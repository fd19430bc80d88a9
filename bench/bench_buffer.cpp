// Fill, Assign and the raw stream round trip of a 6000 x 4000 px24RGB picture, in memory
// and in file storage, beside memcpy of the same size for reference.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "imaging/buffer/pxbitmap.h"
#include "platform/stream.h"

namespace {

// The picture is 6000 x 4000 at 24 bits per pixel, so each run moves tens of megabytes per
// iteration.
constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

enum Storage { kMemory = 0, kFile = 1 };

// Storage is taken from the benchmark argument: kMemory (0) or kFile (1).
std::unique_ptr<px::TPxBitmap> MakePicture(Storage storage) {
  auto b = std::make_unique<px::TPxBitmap>();
  // A threshold of one byte sends the picture to a temporary file; a huge one keeps it in memory.
  b->SetMinFileSize(storage == kFile ? 1 : INT64_MAX);
  // The threshold is set before Allocate, so the allocation is made under it.
  b->Allocate(kWidth, kHeight, px::px24RGB);
  return b;
}

// The row length is widened to 64 bits before it is multiplied by the height, so the byte count
// cannot overflow int for larger pictures.
int64_t PictureBytes(px::TPxBitmap& b) { return int64_t{b.RowLen()} * b.Height(); }

void BM_Memcpy(benchmark::State& state) {
  // The reference copy uses the library's row length for 6000 pixels at 24 bits, so it moves as
  // many bytes as one picture row block.
  const size_t bytes = size_t{px::PxRowLen(kWidth, 24, 32)} * kHeight;
  std::vector<uint8_t> src(bytes, 0x5A), dst(bytes, 0);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), bytes);
    // ClobberMemory makes the copied bytes count as observed, so the copy is not optimized away.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

void BM_Fill(benchmark::State& state) {
  // state.range(0) is the 0 or 1 registered with Arg and is cast back to Storage.
  auto b = MakePicture(Storage(state.range(0)));
  for (auto _ : state) {
    b->Fill(0x336699);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * PictureBytes(*b));
  // The label comes from the location actually reached, not from the argument requested.
  state.SetLabel(b->Location() == px::pxFile ? "file" : "memory");
}

void BM_Assign(benchmark::State& state) {
  auto src = MakePicture(Storage(state.range(0)));
  // Both pictures use the same storage, so Assign copies between like locations.
  auto dst = MakePicture(Storage(state.range(0)));
  // The source is filled once outside the loop, so only the copy is timed.
  src->Fill(0x336699);
  for (auto _ : state) {
    dst->Assign(*src);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * PictureBytes(*src));
  state.SetLabel(dst->Location() == px::pxFile ? "file" : "memory");
}

void BM_RawRoundTrip(benchmark::State& state) {
  auto src = MakePicture(Storage(state.range(0)));
  auto dst = MakePicture(Storage(state.range(0)));
  src->Fill(0x336699);
  for (auto _ : state) {
    // A new stream in each iteration starts empty, so its growth is part of the measured time.
    px::TPxMemoryStream stream;
    src->SaveRAWToBufferOrStream({}, &stream);
    // The stream is rewound before loading; without this the load would start reading at the end
    // of what was just saved.
    stream.SetPosition(0);
    // A refused load marks the run as failed instead of reporting a time for a copy that did not
    // happen.
    if (!dst->LoadRAWFromBufferOrStream({}, &stream)) state.SkipWithError("raw stream refused");
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * PictureBytes(*src));
  state.SetLabel(dst->Location() == px::pxFile ? "file" : "memory");
}

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);
// Each Arg registers a separate run, one for memory storage and one for file storage.
BENCHMARK(BM_Fill)->Arg(kMemory)->Arg(kFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Assign)->Arg(kMemory)->Arg(kFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawRoundTrip)->Arg(kMemory)->Arg(kFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
