#include "app/desktop_input.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>
#include <QUrl>
#include <climits>

#include "app/application.h"
#include "app/form1.h"
#include "imaging/io/registry.h"

namespace app {

namespace {

// An arrow key moves the picture by a tenth of the view.
constexpr int kArrowSteps = 10;

// The modifiers of a key event, without the keypad flag: the keypad's + and - zoom too.
Qt::KeyboardModifiers Mods(const QKeyEvent* e) { return e->modifiers() & ~Qt::KeypadModifier; }

}  // namespace

TDesktopInput::TDesktopInput(TForm1& form) : QObject(&form), fForm(form) {
  fHistory =
      std::make_unique<TUndoHistory>(*form.ImageView1().Proc(), [&form] { return form.RevertButton->isEnabled(); });
  form.setAcceptDrops(true);
  form.installEventFilter(this);
  form.ImageView1Widget->installEventFilter(this);
}

TDesktopInput::~TDesktopInput() = default;

bool TDesktopInput::eventFilter(QObject* watched, QEvent* event) {
  if (watched == &fForm) {
    switch (event->type()) {
      case QEvent::KeyPress: return KeyPress(static_cast<QKeyEvent*>(event));
      case QEvent::DragEnter:
      case QEvent::DragMove: return Drop(static_cast<QDropEvent*>(event), false);
      case QEvent::Drop: return Drop(static_cast<QDropEvent*>(event), true);
      default: return false;
    }
  }
  if (watched == fForm.ImageView1Widget) {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseMove:
      case QEvent::MouseButtonRelease: return ViewMouse(static_cast<QMouseEvent*>(event));
      default: return false;
    }
  }
  return false;
}

// ---- keys ----

bool TDesktopInput::KeyPress(QKeyEvent* e) {
  const Qt::KeyboardModifiers mods = Mods(e);
  const int key = e->key();
  const bool plain = mods == Qt::NoModifier;
  const bool ctrl = mods == Qt::ControlModifier;
  // A key that stands for a button does what the button does, and only while it can.
  const auto press = [e](QAbstractButton* button, bool repeats) {
    if (button->isEnabled() && (repeats || !e->isAutoRepeat())) button->click();
    return true;
  };

  if (e->matches(QKeySequence::Open)) return press(fForm.OpenButton, false);
  if (e->matches(QKeySequence::Save)) return press(fForm.SaveButton, false);
  if (e->matches(QKeySequence::Print)) return press(fForm.PrintButton, false);
  if (e->matches(QKeySequence::Copy)) return press(fForm.CopyButton, false);
  if ((ctrl && key == Qt::Key_R) || (plain && key == Qt::Key_F5)) return press(fForm.StartButton, true);
  if (e->matches(QKeySequence::Undo)) return Undo(), true;
  if (e->matches(QKeySequence::Redo) || (ctrl && key == Qt::Key_Y) ||
      (mods == (Qt::ControlModifier | Qt::ShiftModifier) && key == Qt::Key_Z))
    return Redo(), true;
  // + is Shift and = on many keyboards; both zoom in, with or without Ctrl.
  if ((key == Qt::Key_Plus || key == Qt::Key_Equal) && !(mods & ~(Qt::ShiftModifier | Qt::ControlModifier)))
    return press(fForm.ZoomInButton, true);
  if (key == Qt::Key_Minus && (plain || ctrl)) return press(fForm.ZoomOutButton, true);
  if (ctrl && key == Qt::Key_0) return press(fForm.Zoom100Button, false);
  if (plain && key == Qt::Key_F) return press(fForm.ZoomFitButton, false);

  if (!(plain || (ctrl && (key == Qt::Key_Home || key == Qt::Key_End)))) return false;
  px::TImageView& view = fForm.ImageView1();
  const int stepX = std::max(view.ClientWidth() / kArrowSteps, 1);
  const int stepY = std::max(view.ClientHeight() / kArrowSteps, 1);
  switch (key) {
    case Qt::Key_Left: ScrollBy(-stepX, 0); return true;
    case Qt::Key_Right: ScrollBy(stepX, 0); return true;
    case Qt::Key_Up: ScrollBy(0, -stepY); return true;
    case Qt::Key_Down: ScrollBy(0, stepY); return true;
    case Qt::Key_PageUp: ScrollBy(0, -view.ClientHeight()); return true;
    case Qt::Key_PageDown: ScrollBy(0, view.ClientHeight()); return true;
    case Qt::Key_Home:
      if (fForm.ImageView1Widget->isEnabled()) view.SetViewXY(0, 0);
      return true;
    case Qt::Key_End:
      if (fForm.ImageView1Widget->isEnabled()) view.SetViewXY(INT_MAX, INT_MAX);  // clamped to the last position
      return true;
    default: return false;
  }
}

void TDesktopInput::ScrollBy(int dx, int dy) {
  if (!fForm.ImageView1Widget->isEnabled()) return;
  px::TImageView& view = fForm.ImageView1();
  view.SetViewXY(view.ViewX() + dx, view.ViewY() + dy);
}

// ---- undo and redo ----

void TDesktopInput::Undo() {
  if (!fForm.ImageView1Widget->isEnabled() || !fHistory->CanUndo()) return;
  SetBusyCursor();
  const std::optional<bool> revert = fHistory->Undo();
  SetDefaultCursor();
  if (revert) fForm.RevertButton->setEnabled(*revert);
}

void TDesktopInput::Redo() {
  if (!fForm.ImageView1Widget->isEnabled() || !fHistory->CanRedo()) return;
  SetBusyCursor();
  const std::optional<bool> revert = fHistory->Redo();
  SetDefaultCursor();
  if (revert) fForm.RevertButton->setEnabled(*revert);
}

// ---- dragging the picture ----

bool TDesktopInput::ViewMouse(QMouseEvent* e) {
  QWidget* widget = fForm.ImageView1Widget;
  px::TImageView& view = fForm.ImageView1();
  switch (e->type()) {
    case QEvent::MouseButtonPress: {
      if (e->button() != Qt::LeftButton) return false;
      int mx = 0, my = 0;
      view.GetMaxViewXY(mx, my);
      if (mx == 0 && my == 0) return false;  // the whole picture is in view
      fDragging = true;
      fDragStart = e->position().toPoint();
      fDragViewX = view.ViewX();
      fDragViewY = view.ViewY();
      widget->setCursor(Qt::ClosedHandCursor);
      return true;
    }
    case QEvent::MouseMove: {
      if (!fDragging) return false;
      const QPoint moved = e->position().toPoint() - fDragStart;
      // The picture follows the mouse: moving right shows more of its left side.
      view.SetViewXY(fDragViewX - moved.x(), fDragViewY - moved.y());
      return true;
    }
    case QEvent::MouseButtonRelease: {
      if (!fDragging || e->button() != Qt::LeftButton) return false;
      fDragging = false;
      widget->setCursor(Qt::ArrowCursor);
      return true;
    }
    default: return false;
  }
}

// ---- dropping a file ----

QString TDesktopInput::DroppedPicture(const QMimeData* data) {
  if (!data || !data->hasUrls()) return {};
  for (const QUrl& url : data->urls()) {
    if (!url.isLocalFile()) continue;
    const QFileInfo file(url.toLocalFile());
    if (file.isFile() && px::FileFormatInfoByExtension(("." + file.suffix()).toStdString()))
      return file.absoluteFilePath();
  }
  return {};
}

bool TDesktopInput::Drop(QDropEvent* e, bool drop) {
  const QString path = DroppedPicture(e->mimeData());
  // Nothing to drop while a command runs its own window (a dialog blocks the window anyway).
  if (path.isEmpty() || !fForm.OpenButton->isEnabled()) {
    e->ignore();
    return true;
  }
  e->acceptProposedAction();
  if (drop) {
    // Opened from the message loop, as a button click is: the desktop's drag is finished
    // first, and an error is shown by the application like any other.
    QTimer::singleShot(0, &fForm, [form = &fForm, path] { form->OpenFile(path); });
  }
  return true;
}

}  // namespace app
