#pragma once

#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace app {

// The hint window: a bubble with corners of radius 13 (really transparent outside the
// curve), a soft shadow offset by 6 pixels, margins of 4 and 2 pixels, at most 240
// pixels wide, black text on the tooltip colour. Install() lets it take over every
// widget's tooltip.
class THintWindow : public QWidget {
 public:
  static constexpr int kRadius = 13;
  static constexpr int kShadowOffset = 6;
  static constexpr int kShadowBlur = 3;
  static constexpr int kMaxWidth = 240;
  static constexpr int kMarginX = 4;
  static constexpr int kMarginY = 2;

  // Shows hints through this window for the whole application.
  static void Install();
  // The one hint window, created by the first hint.
  static THintWindow* Instance();

  void ShowHint(const QString& text, const QPoint& globalPos, QWidget* owner);
  void HideHint();
  // The bubble inside the window (the rest is the shadow's room).
  QRect BubbleRect() const;
  QString Text() const { return fText; }
  // The shadow's rectangle, grown by `grow` pixels of blur.
  QRectF ShadowRect(int grow) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  THintWindow();
  QString fText;
  QPixmap fBehind;  // the screen beneath, where the platform gives it
  QRect fTextRect;
  QPointer<QWidget> fOwner;
  QTimer fHideTimer;
};

}  // namespace app
