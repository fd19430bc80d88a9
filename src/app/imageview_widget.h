#pragma once

#include <QScrollBar>
#include <QWidget>
#include <memory>

#include "imaging/view/imageview.h"

namespace app {

// The window of a TImageView: shows the view's back buffer without copying it, lays out
// its two scroll bars, and forwards resize, wheel and scroll-bar input to the view. It
// keeps no view state of its own.
class TImageViewWidget : public QWidget, public px::TImageViewHost {
 public:
  explicit TImageViewWidget(QWidget* parent = nullptr);
  ~TImageViewWidget() override;

  px::TImageView& View() { return *fView; }

  // ---- TImageViewHost ----
  int ClientWidth() const override;
  int ClientHeight() const override;
  int OuterWidth() const override { return width(); }
  int OuterHeight() const override { return height(); }
  bool HasPaintTarget() const override { return true; }
  void Invalidate() override { update(); }
  void ShowScrollBar(px::TPxScrollBarKind bar, bool show) override;
  void EnableScrollBar(px::TPxScrollBarKind bar, bool enable) override;
  void SetScrollBarRange(px::TPxScrollBarKind bar, int min, int max, int page) override;
  void SetScrollBarPosition(px::TPxScrollBarKind bar, int position) override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  QScrollBar* Bar(px::TPxScrollBarKind bar) const { return bar == px::pxsbHorizontal ? fHBar : fVBar; }
  void LayoutBars();
  void OnScrollAction(px::TPxScrollBarKind bar, int action);

  static constexpr int kWheelNotch = 120;
  int fWheelRest = 0;  // wheel delta gathered towards the next whole notch
  QScrollBar* fHBar;
  QScrollBar* fVBar;
  std::unique_ptr<px::TImageView> fView;
};

}  // namespace app
