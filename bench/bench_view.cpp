// Full repaints of a 1920 x 1080 view showing a 6000 x 4000 photograph: Update then Paint
// into the back buffer, over a solid and a soft-shadow background, at the fitting zoom,
// 100 % and 400 %, and one wheel zoom step.
#include <benchmark/benchmark.h>

#include <memory>

#include "imaging/view/imageview.h"
#include "synthetic_photo.h"

namespace {

// A window of fixed size that never shows scroll bars.
class BenchHost : public px::TImageViewHost {
 public:
  // The client and outer sizes are equal and every scroll-bar and Invalidate call does nothing, so
  // the view lays out on the full 1920 x 1080 and draws only when Paint is called.
  int ClientWidth() const override { return 1920; }
  int ClientHeight() const override { return 1080; }
  int OuterWidth() const override { return 1920; }
  int OuterHeight() const override { return 1080; }
  bool HasPaintTarget() const override { return true; }
  void Invalidate() override {}
  void ShowScrollBar(px::TPxScrollBarKind, bool) override {}
  void EnableScrollBar(px::TPxScrollBarKind, bool) override {}
  void SetScrollBarRange(px::TPxScrollBarKind, int, int, int) override {}
  void SetScrollBarPosition(px::TPxScrollBarKind, int) override {}
};

// Built on the first call and then shared by every benchmark case. The closing Update prepares the
// view once before any case changes zoom or background.
px::TImageView& View() {
  static BenchHost host;
  static std::unique_ptr<px::TImageView> view = [] {
    auto v = std::make_unique<px::TImageView>(&host);
    v->PxBitmap()->SetMinFileSize(INT64_MAX);
    v->PxBitmap()->Allocate(6000, 4000, px::px24RGB);
    pxbench::FillSyntheticPhoto(*v->PxBitmap());
    v->Update();
    return v;
  }();
  return *view;
}

// These are the values of the first argument; any value other than 0 or 1 takes the 400 % branch.
enum ZoomCase { kFit = 0, k100 = 1, k400 = 2 };

void BM_Repaint(benchmark::State& state) {
  px::TImageView& view = View();
  // The second argument picks the background: 0 for solid, 1 for soft shadow.
  view.SetBackgroundStyle(state.range(1) ? px::pxbsSoftShadow : px::pxbsSolid);
  switch (state.range(0)) {
    case kFit: view.Fit(); break;
    case k100: view.SetZoom(100); break;
    default: view.SetZoom(400); break;
  }
  // Set after the zoom call, so every case scrolls to the same point at its own zoom.
  view.SetViewXY(1000, 1000);
  for (auto _ : state) {
    view.Update();
    view.Paint();
    // ClobberMemory keeps the compiler from dropping the stores made into the back buffer.
    benchmark::ClobberMemory();
  }
  // kIsRate divides the iteration count by the elapsed seconds, which gives repaints per second.
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_WheelStep(benchmark::State& state) {
  px::TImageView& view = View();
  view.SetBackgroundStyle(px::pxbsSoftShadow);
  view.Fit();
  const double fit = view.Zoom();
  // The notch value is -120 or 120. The next line switches to 120 once the zoom exceeds 1.5 times
  // the fitting zoom and back to -120 once it falls below it; otherwise the direction is kept.
  // With a fitting zoom of 27, 120 is chosen above 40.5 and -120 below 27.
  int direction = -120;
  for (auto _ : state) {
    view.MouseWheel(direction, px::TPoint{});
    direction = view.Zoom() > fit * 1.5 ? 120 : view.Zoom() < fit ? -120 : direction;
    view.Paint();
    benchmark::ClobberMemory();
  }
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// ArgsProduct runs all 3 x 2 = 6 pairs of zoom case and background.
BENCHMARK(BM_Repaint)
    ->ArgNames({"zoom", "shadow"})
    ->ArgsProduct({{kFit, k100, k400}, {0, 1}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WheelStep)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
