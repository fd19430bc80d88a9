#include "app/hint_window.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

namespace app {

namespace {

constexpr int kShowMs = 10000;
const QColor kHintColour(255, 255, 225);  // the system tooltip colour

QFont HintFont() {
  QFont font(QFontDatabase::families().contains("Segoe UI")
                 ? QString("Segoe UI")
                 : QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
  font.setPixelSize(12);
  return font;
}

THintWindow*& TheHintWindow() {
  static THintWindow* window = nullptr;
  return window;
}

}  // namespace

THintWindow::THintWindow() : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint) {
  setObjectName("HintWindow");
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFont(HintFont());
  fHideTimer.setSingleShot(true);
  connect(&fHideTimer, &QTimer::timeout, this, [this] { HideHint(); });
}

void THintWindow::Install() {
  static bool installed = false;
  if (installed || !qApp) return;
  installed = true;
  qApp->installEventFilter(Instance());
}

THintWindow* THintWindow::Instance() {
  THintWindow*& window = TheHintWindow();
  if (!window) {
    window = new THintWindow;
    // Gone with the application, before the platform goes.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] {
      delete TheHintWindow();
      TheHintWindow() = nullptr;
    });
  }
  return window;
}

QRectF THintWindow::ShadowRect(int grow) const {
  return QRectF(BubbleRect()).translated(kShadowOffset, kShadowOffset).adjusted(-grow, -grow, grow, grow);
}

QRect THintWindow::BubbleRect() const {
  return QRect(0, 0, width() - kShadowOffset - kShadowBlur, height() - kShadowOffset - kShadowBlur);
}

void THintWindow::ShowHint(const QString& text, const QPoint& globalPos, QWidget* owner) {
  if (text.isEmpty()) {
    HideHint();
    return;
  }
  // The same hint asked for again stays where it is: grabbing the screen now would copy
  // the visible bubble into its own shadow.
  if (isVisible() && owner == fOwner && text == fText) {
    fHideTimer.start(kShowMs);
    return;
  }
  hide();
  fText = text;
  fOwner = owner;
  const QFontMetrics metrics(font());
  // The text wraps so that the bubble, margins included, is at most 240 pixels wide.
  const int textWidth = kMaxWidth - 2 * kMarginX;
  const QRect bounds = metrics.boundingRect(QRect(0, 0, textWidth, 100000), Qt::TextWordWrap | Qt::AlignLeft, text);
  // The corners' curve takes room at the ends of the first and last lines.
  const int inset = kRadius / 3;
  const int bubbleW = std::min(kMaxWidth, bounds.width() + 2 * (kMarginX + inset));
  const int bubbleH = std::max(bounds.height() + 2 * (kMarginY + inset), 2 * kRadius);
  fTextRect = QRect((bubbleW - bounds.width()) / 2, (bubbleH - bounds.height()) / 2, bounds.width(), bounds.height());
  resize(bubbleW + kShadowOffset + kShadowBlur, bubbleH + kShadowOffset + kShadowBlur);
  // Below the mouse pointer, kept on its screen.
  QPoint at = globalPos + QPoint(2, 20);
  if (const QScreen* screen = QGuiApplication::screenAt(globalPos)) {
    const QRect area = screen->availableGeometry();
    at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - width())));
    if (at.y() + height() > area.bottom()) at.setY(globalPos.y() - height() - 4);
  }
  move(at);
  // Without a compositing window manager translucent pixels show black: the window is cut
  // to the bubble and its shadow, and the shadow falls on a copy of what lies beneath.
  QPainterPath shape;
  shape.addRoundedRect(QRectF(BubbleRect()), kRadius, kRadius);
  shape.addRoundedRect(ShadowRect(0), kRadius, kRadius);
  shape.addRoundedRect(ShadowRect(kShadowBlur), kRadius + kShadowBlur, kRadius + kShadowBlur);
  setMask(QRegion(shape.simplified().toFillPolygon().toPolygon()));
  fBehind = QPixmap();
  if (QScreen* screen = QGuiApplication::screenAt(at)) {
    const QRect area = screen->geometry();
    fBehind = screen->grabWindow(0, at.x() - area.left(), at.y() - area.top(), width(), height());
    if (fBehind.size() != size()) fBehind = QPixmap();
  }
  update();
  show();
  raise();
  fHideTimer.start(kShowMs);
}

void THintWindow::HideHint() {
  fHideTimer.stop();
  fOwner = nullptr;
  hide();
}

void THintWindow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.fillRect(rect(), Qt::transparent);
  if (!fBehind.isNull()) painter.drawPixmap(0, 0, fBehind);
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  const QRectF bubble = BubbleRect();
  // The shadow: 40 % dark at its heart, blurred over 3 pixels at its edge.
  for (int i = kShadowBlur; i >= 0; --i) {
    QPainterPath shadow;
    shadow.addRoundedRect(ShadowRect(i), kRadius + i, kRadius + i);
    painter.fillPath(shadow, QColor(0, 0, 0, 102 / (kShadowBlur + 1)));
  }
  QPainterPath path;
  path.addRoundedRect(bubble.adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
  painter.fillPath(path, kHintColour);
  painter.setPen(QColor(154, 160, 168));
  painter.drawPath(path);
  painter.setPen(Qt::black);
  painter.setFont(font());
  painter.drawText(fTextRect, Qt::TextWordWrap | Qt::AlignLeft, fText);
}

bool THintWindow::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::ToolTip: {
      auto* widget = qobject_cast<QWidget*>(watched);
      if (!widget) break;
      // The nearest widget with a hint, as the standard tooltip looks it up.
      QWidget* owner = widget;
      while (owner && owner->toolTip().isEmpty() && !owner->isWindow()) owner = owner->parentWidget();
      const auto* help = static_cast<QHelpEvent*>(event);
      if (owner && !owner->toolTip().isEmpty())
        ShowHint(owner->toolTip(), help->globalPos(), owner);
      else
        HideHint();
      return true;
    }
    case QEvent::Leave:
      if (watched == fOwner) HideHint();
      break;
    case QEvent::MouseButtonPress:
    case QEvent::KeyPress:
    case QEvent::WindowDeactivate:
    case QEvent::Wheel:
      if (isVisible()) HideHint();
      break;
    default: break;
  }
  return false;
}

}  // namespace app
