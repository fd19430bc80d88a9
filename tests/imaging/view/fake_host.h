#pragma once

// A window for the view without a widget toolkit: it records what the view asks of it.
// Shown scroll bars take their thickness from the client area, as a real window's do.

#include <array>

#include "imaging/view/view_host.h"

namespace pxtest {

class FakeHost : public px::TImageViewHost {
 public:
  FakeHost(int outerWidth, int outerHeight, int border = 0)
      : fOuterW(outerWidth), fOuterH(outerHeight), fBorder(border) {}

  static constexpr int kBar = 17;

  int ClientWidth() const override { return fOuterW - 2 * fBorder - (bar[px::pxsbVertical].shown ? kBar : 0); }
  int ClientHeight() const override { return fOuterH - 2 * fBorder - (bar[px::pxsbHorizontal].shown ? kBar : 0); }
  int OuterWidth() const override { return fOuterW; }
  int OuterHeight() const override { return fOuterH; }
  bool HasPaintTarget() const override { return true; }
  void Invalidate() override { ++invalidations; }
  void ShowScrollBar(px::TPxScrollBarKind b, bool show) override { bar[b].shown = show; }
  void EnableScrollBar(px::TPxScrollBarKind b, bool enable) override { bar[b].enabled = enable; }
  void SetScrollBarRange(px::TPxScrollBarKind b, int min, int max, int page) override {
    bar[b].min = min, bar[b].max = max, bar[b].page = page;
  }
  void SetScrollBarPosition(px::TPxScrollBarKind b, int position) override { bar[b].position = position; }

  void Resize(int outerWidth, int outerHeight) { fOuterW = outerWidth, fOuterH = outerHeight; }

  struct Bar {
    bool shown = false, enabled = false;
    int min = 0, max = 0, page = 0, position = 0;
  };
  std::array<Bar, 2> bar{};
  int invalidations = 0;

 private:
  int fOuterW, fOuterH, fBorder;
};

}  // namespace pxtest
