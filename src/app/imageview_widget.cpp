/*
 * Hosts a TImageView inside a Qt widget. The view calls back through the TImageViewHost methods
 * for the client size, repaints and the scroll-bar state, and the widget passes paint, resize,
 * wheel and scroll-bar actions on to the view. The two scroll bars are child widgets placed by
 * hand in LayoutBars, and the client area is the widget minus whichever bars are visible. The
 * widget is cleared as the view's host before the view is destroyed.
 */
#include "app/imageview_widget.h"

#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QWheelEvent>
#include <cstdlib>

namespace app {

TImageViewWidget::TImageViewWidget(QWidget* parent)
    : QWidget(parent), fHBar(new QScrollBar(Qt::Horizontal, this)), fVBar(new QScrollBar(Qt::Vertical, this)) {
  // Strong focus lets keyboard input reach the widget. The opaque-paint attribute spares Qt
  // erasing the background, because paintEvent draws the clip itself.
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Both bars start hidden, and the view shows them through ShowScrollBar.
  fHBar->hide();
  fVBar->hide();
  // actionTriggered carries the kind of action (line, page or drag), so the view can work out the
  // new position itself.
  connect(fHBar, &QAbstractSlider::actionTriggered, this, [this](int a) { OnScrollAction(px::pxsbHorizontal, a); });
  connect(fVBar, &QAbstractSlider::actionTriggered, this, [this](int a) { OnScrollAction(px::pxsbVertical, a); });
  // The view is created last, so the bars that ClientWidth and ClientHeight read already exist
  // once it has this widget as its host.
  fView = std::make_unique<px::TImageView>(this);
}

TImageViewWidget::~TImageViewWidget() {
  // The view may still call its host while it goes away.
  fView->SetHost(nullptr);
  fView.reset();
}

int TImageViewWidget::ClientWidth() const {
  // isVisibleTo gives the right answer even before the widget itself is shown.
  return std::max(0, width() - (fVBar->isVisibleTo(this) ? fVBar->sizeHint().width() : 0));
}

int TImageViewWidget::ClientHeight() const {
  return std::max(0, height() - (fHBar->isVisibleTo(this) ? fHBar->sizeHint().height() : 0));
}

void TImageViewWidget::LayoutBars() {
  const int vw = fVBar->sizeHint().width(), hh = fHBar->sizeHint().height();
  // Each bar is shortened by the other bar's thickness when that bar is visible, which leaves the
  // corner square free.
  fHBar->setGeometry(0, height() - hh, ClientWidth(), hh);
  fVBar->setGeometry(width() - vw, 0, vw, ClientHeight());
}

void TImageViewWidget::ShowScrollBar(px::TPxScrollBarKind bar, bool show) {
  Bar(bar)->setVisible(show);
  LayoutBars();
}

void TImageViewWidget::EnableScrollBar(px::TPxScrollBarKind bar, bool enable) { Bar(bar)->setEnabled(enable); }

void TImageViewWidget::SetScrollBarRange(px::TPxScrollBarKind bar, int min, int max, int page) {
  QScrollBar* b = Bar(bar);
  // The range includes the page, as a window scroll bar's does.
  b->setRange(min, std::max(min, max - page + 1));
  b->setPageStep(page);
}

void TImageViewWidget::SetScrollBarPosition(px::TPxScrollBarKind bar, int position) {
  QScrollBar* b = Bar(bar);
  // Signals are blocked, so placing the bar from the view sends nothing back out.
  const QSignalBlocker quiet(b);
  b->setValue(position);
}

void TImageViewWidget::OnScrollAction(px::TPxScrollBarKind bar, int action) {
  QScrollBar* b = Bar(bar);
  // Qt emits actionTriggered before it moves the slider itself, so the slider position set at the
  // end replaces Qt's own step.
  switch (action) {
    case QAbstractSlider::SliderSingleStepSub: fView->Scroll(bar, px::pxscLineUp, 0); break;
    case QAbstractSlider::SliderSingleStepAdd: fView->Scroll(bar, px::pxscLineDown, 0); break;
    case QAbstractSlider::SliderPageStepSub: fView->Scroll(bar, px::pxscPageUp, 0); break;
    case QAbstractSlider::SliderPageStepAdd: fView->Scroll(bar, px::pxscPageDown, 0); break;
    case QAbstractSlider::SliderToMinimum: fView->Scroll(bar, px::pxscTop, 0); break;
    case QAbstractSlider::SliderToMaximum: fView->Scroll(bar, px::pxscBottom, 0); break;
    // While the thumb is dragged, sliderPosition holds the dragged place and value has not yet
    // followed it.
    case QAbstractSlider::SliderMove: fView->Scroll(bar, px::pxscThumbTrack, b->sliderPosition()); break;
    default: break;
  }
  // The view decides the position; the bar shows what it decided.
  b->setSliderPosition(b->value());
}

void TImageViewWidget::paintEvent(QPaintEvent* event) {
  const QRect clip = event->rect();
  // Qt's right and bottom are inclusive and TRect's are exclusive. A clip of (10, 20)-(109, 69)
  // becomes 10, 20, 110, 70.
  const px::TRect area{clip.left(), clip.top(), clip.right() + 1, clip.bottom() + 1};
  // The view first renders the dirty area into its back buffer, which is then drawn.
  fView->Paint(&area);
  QPainter painter(this);
  px::TPxBitmap& back = fView->BackBuffer();
  px::TPlatformBitmap* rows = back.IsEmpty() ? nullptr : fView->BackBufferBitmap();
  if (!rows || !rows->Bits()) {
    painter.fillRect(clip, palette().window());
    return;
  }
  // The back buffer's rows are shown where they are: bytes blue, green, red.
  const QImage image(rows->Bits(), rows->Width(), rows->Height(), static_cast<qsizetype>(rows->Stride()),
                     QImage::Format_BGR888);
  // The QImage wraps the buffer's rows using their stride, so padded rows line up.
  painter.drawImage(clip, image, clip);
  // When both bars are visible, the corner square between them is painted in the window colour.
  if (fHBar->isVisible() && fVBar->isVisible())
    painter.fillRect(QRect(ClientWidth(), ClientHeight(), width() - ClientWidth(), height() - ClientHeight()),
                     palette().window());
}

void TImageViewWidget::resizeEvent(QResizeEvent*) {
  LayoutBars();
  fView->Resized();
}

void TImageViewWidget::wheelEvent(QWheelEvent* event) {
  // High-resolution wheels and touchpads send parts of a notch: they add up, and each
  // whole notch of 120 is one step; a turn the other way drops what was gathered.
  const int delta = event->angleDelta().y();
  if (delta == 0) {
    event->ignore();
    return;
  }
  // Example: with 60 gathered, a delta of -30 drops the 60 and leaves -30; with 200 gathered, one
  // step of 120 runs and 80 waits for the next event.
  if ((fWheelRest > 0 && delta < 0) || (fWheelRest < 0 && delta > 0)) fWheelRest = 0;
  fWheelRest += delta;
  const px::TPoint at{int(event->position().x()), int(event->position().y())};
  bool handled = true;
  // If the view does not handle a step, the loop stops, the rest stays gathered, and the event is
  // ignored so it can go to the parent.
  while (handled && std::abs(fWheelRest) >= kWheelNotch) {
    const int step = fWheelRest > 0 ? kWheelNotch : -kWheelNotch;
    fWheelRest -= step;
    handled = fView->MouseWheel(step, at, event->modifiers().testFlag(Qt::ControlModifier));
  }
  if (handled)
    event->accept();
  else
    event->ignore();
}

}  // namespace app
