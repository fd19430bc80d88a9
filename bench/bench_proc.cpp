// The processing operations on a 6000 x 4000 photograph-like picture in memory: HSLvar
// with a hue offset of 154 next to a plain per-pixel loop of the same double arithmetic,
// DisposeChannels, Rotate(90), Flip, one picture snapshot, and a whole press of Randomize
// (snapshot, DisposeChannels, snapshot, HSLvar) through a view's processing object.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "imaging/view/imageview.h"
#include "synthetic_photo.h"

namespace {

constexpr int kWidth = 6000, kHeight = 4000, kHue = 154;

// The photograph, made once; every benchmark starts from a copy of it.
px::TPxBitmap& Photo() {
  static std::unique_ptr<px::TPxBitmap> photo = [] {
    auto b = std::make_unique<px::TPxBitmap>();
    b->SetMinFileSize(INT64_MAX);
    b->Allocate(kWidth, kHeight, px::px24RGB);
    pxbench::FillSyntheticPhoto(*b);
    return b;
  }();
  return *photo;
}

std::unique_ptr<px::TPxBitmap> PhotoCopy() {
  auto b = std::make_unique<px::TPxBitmap>();
  b->SetMinFileSize(INT64_MAX);
  b->Assign(Photo());
  return b;
}

void Restore(px::TPxBitmap& b) {
  for (int y = 0; y < kHeight; ++y) std::memcpy(b.Scanline(y), Photo().Scanline(y), static_cast<size_t>(b.RowLen()));
}

// ---- the plain loop: the colour arithmetic of HSLvar, computed for every pixel ----

double Hue(double m1, double m2, double h) {
  if (h < 0)
    h = h + 1;
  else if (h > 1)
    h = h - 1;
  if (6 * h < 1) return m1 + (m2 - m1) * 6 * h;
  if (2 * h < 1) return m2;
  if (3 * h < 2) return m1 + (m2 - m1) * (2.0 / 3.0 - h) * 6;
  return m1;
}

uint8_t Byte(double v) { return static_cast<uint8_t>(std::clamp(std::nearbyint(v * 255), 0.0, 255.0)); }

void PlainHSLLoop(px::TPxBitmap& b, double dH, double dS, double dL) {
  for (int y = 0; y < b.Height(); ++y) {
    uint8_t* p = b.Scanline(y);
    for (int x = 0; x < b.Width(); ++x, p += 3) {
      const double r = p[2] / 255.0, g = p[1] / 255.0, bl = p[0] / 255.0;
      const double mx = std::max(std::max(r, g), bl), mn = std::min(std::min(r, g), bl);
      double l = (mx + mn) / 2, h = 0, s = 0;
      if (mx != mn) {
        s = l < 0.5 ? (mx - mn) / (mx + mn) : (mx - mn) / (2 - mx - mn);
        const double d = mx - mn;
        if (r == mx)
          h = (g - bl) / d;
        else if (g == mx)
          h = (bl - r) / d + 2;
        else
          h = (r - g) / d + 4;
        h = h / 6;
        if (h < 0) h = h + 1;
      }
      h = h + dH, s = s + dS, l = l + dL;
      if (h < 0)
        h = h + 1;
      else if (h > 1)
        h = h - 1;
      s = std::clamp(s, 0.0, 1.0);
      l = std::clamp(l, 0.0, 1.0);
      if (s == 0) {
        p[0] = p[1] = p[2] = Byte(l);
      } else {
        const double m2 = l <= 0.5 ? l * (1 + s) : l + s - l * s, m1 = 2 * l - m2;
        p[2] = Byte(Hue(m1, m2, h + 1.0 / 3.0));
        p[1] = Byte(Hue(m1, m2, h));
        p[0] = Byte(Hue(m1, m2, h - 1.0 / 3.0));
      }
    }
  }
}

// HSLvar must give the plain loop's bytes; a benchmark of a wrong answer means nothing.
void CheckSameBytes() {
  static bool checked = false;
  if (checked) return;
  checked = true;
  auto plain = PhotoCopy(), fast = PhotoCopy();
  PlainHSLLoop(*plain, kHue / 360.0, 0, 0);
  px::TImageProc proc;
  proc.SetAttachedPxBitmap(fast.get());
  proc.HSLvar(kHue, 0, 0);
  for (int y = 0; y < kHeight; ++y) {
    if (std::memcmp(plain->Scanline(y), fast->Scanline(y), kWidth * 3) != 0) {
      std::fprintf(stderr, "HSLvar differs from the plain loop in row %d\n", y);
      std::abort();
    }
  }
}

void BM_PlainHSLLoop(benchmark::State& state) {
  auto b = PhotoCopy();
  for (auto _ : state) {
    state.PauseTiming();
    Restore(*b);
    state.ResumeTiming();
    PlainHSLLoop(*b, kHue / 360.0, 0, 0);
  }
}

void BM_HSLvar(benchmark::State& state) {
  CheckSameBytes();
  auto b = PhotoCopy();
  px::TImageProc proc;  // no owner: no undo snapshot
  proc.SetAttachedPxBitmap(b.get());
  for (auto _ : state) {
    state.PauseTiming();
    Restore(*b);
    state.ResumeTiming();
    proc.HSLvar(kHue, 0, 0);
  }
}

void BM_DisposeChannels(benchmark::State& state) {
  auto b = PhotoCopy();
  px::TImageProc proc;
  proc.SetAttachedPxBitmap(b.get());
  for (auto _ : state) proc.DisposeChannels("GRB");
}

void BM_Rotate90(benchmark::State& state) {
  auto b = PhotoCopy();
  px::TImageProc proc;
  proc.SetAttachedPxBitmap(b.get());
  for (auto _ : state) proc.Rotate(90);
}

void BM_Flip(benchmark::State& state) {
  auto b = PhotoCopy();
  px::TImageProc proc;
  proc.SetAttachedPxBitmap(b.get());
  for (auto _ : state) proc.Flip(state.range(0) == 0 ? px::fdHorizontal : px::fdVertical);
}

// A picture snapshot: a copy into a delete-on-close temporary file; the previous one is
// dropped by the limit of 1.
void BM_Snapshot(benchmark::State& state) {
  auto b = PhotoCopy();
  px::TImageProc proc;
  proc.SetAttachedPxBitmap(b.get());
  proc.SetUndoLocation(px::pxMemory);
  for (auto _ : state) proc.SaveUndo(px::pxuImage);
}

// One press of Randomize as the program makes it: the view's processing object with
// AutoUndo takes a snapshot before DisposeChannels and another before HSLvar. The limit
// is 2 here (the program keeps 25) so the run does not fill the disk with snapshots; a
// full stack costs the same per press, one file made and one dropped per snapshot.
void BM_RandomizePress(benchmark::State& state) {
  px::TImageView view;
  view.PxBitmap()->SetMinFileSize(INT64_MAX);
  view.PxBitmap()->Assign(Photo());
  view.Update();
  px::TImageProc* proc = view.Proc();
  proc->SetUndoLocation(px::pxMemory);
  proc->SetAutoUndo(true);
  proc->SetUndoLimit(2);
  for (auto _ : state) {
    state.PauseTiming();
    Restore(*view.PxBitmap());
    state.ResumeTiming();
    proc->DisposeChannels("GRB");
    proc->HSLvar(kHue, 0, 0);
  }
}

BENCHMARK(BM_PlainHSLLoop)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HSLvar)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DisposeChannels)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Rotate90)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Flip)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Snapshot)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RandomizePress)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
