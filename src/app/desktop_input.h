#pragma once

#include <QObject>
#include <QPoint>
#include <QString>
#include <memory>

#include "cli/undo_history.h"

class QDropEvent;
class QKeyEvent;
class QMimeData;
class QMouseEvent;

namespace app {

class TForm1;

// What users of a picture tool on the Linux desktop expect beside the toolbar, acting
// through the window's own buttons and handlers:
//  - keys: Ctrl+O Open, Ctrl+S Save, Ctrl+P Print, Ctrl+C Copy, Ctrl+R and F5 Randomize,
//    + and - zoom, Ctrl+0 100 %, F fit, each only while its button is enabled;
//    Ctrl+Z undo, Ctrl+Shift+Z and Ctrl+Y redo; arrows and Page Up/Down scroll, Home and
//    End go to the picture's top-left and bottom-right corners;
//  - the left mouse button drags a picture larger than the view;
//  - a picture file dropped on the window opens as Open opens it;
//  - undo and redo by the user's steps (TUndoHistory), with the Revert button's state.
class TDesktopInput : public QObject {
 public:
  explicit TDesktopInput(TForm1& form);
  ~TDesktopInput() override;

  TUndoHistory& History() { return *fHistory; }
  // One step back or forward; nothing without a picture or a step.
  void Undo();
  void Redo();

  // The picture file a drop would open: the first local file of a known picture type.
  static QString DroppedPicture(const QMimeData* data);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool KeyPress(QKeyEvent* event);
  bool ViewMouse(QMouseEvent* event);
  bool Drop(QDropEvent* event, bool drop);
  // Scrolls the view by (dx, dy) screen pixels.
  void ScrollBy(int dx, int dy);

  TForm1& fForm;
  std::unique_ptr<TUndoHistory> fHistory;
  bool fDragging = false;
  QPoint fDragStart;
  int fDragViewX = 0, fDragViewY = 0;
};

}  // namespace app
