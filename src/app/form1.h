#pragma once

#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QToolButton>
#include <memory>

#include "app/aboutbox.h"
#include "app/imageview_widget.h"
#include "app/open_dialog.h"
#include "app/save_dialog.h"
#include "cli/app_commands.h"
#include "cli/randomizer.h"
#include "imaging/view/imageview.h"

namespace app {

class TDesktopInput;

// The main window: the toolbar, the picture view, the status line and the context
// menu, with the command handlers behind them and the window placement kept in the
// settings file.
class TForm1 : public QMainWindow {
 public:
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  // ---- controls ----
  QToolButton* OpenButton;
  QToolButton* SaveButton;
  QToolButton* PrintButton;
  QToolButton* CopyButton;
  QToolButton* ZoomInButton;
  QToolButton* ZoomOutButton;
  QToolButton* Zoom100Button;
  QToolButton* ZoomFitButton;
  QToolButton* RevertButton;
  QToolButton* StartButton;
  QLabel* StatusBar;
  QMenu* PopupMenu1;
  QAction* Cut1;  // the context menu's "Cut", enabled while the view has a selection
  TImageViewWidget* ImageView1Widget;
  TOpenImageDialog* OpenImageDialog1;
  TSaveImageDialog* SaveImageDialog1;
  TAboutBox* AboutBox;
  TDesktopInput* Desktop;  // keys, dragging, drops, undo and redo

  px::TImageView& ImageView1() { return ImageView1Widget->View(); }
  px::TImageView& ImageView2() { return *fImageView2; }
  TRandomizer& Randomizer() { return *fRandomizer; }

  // ---- handlers ----
  void OpenBtnClick();
  void RevertButtonClick();
  void ZoomInButtonClick();
  void ZoomOutButtonClick();
  void Zoom100ButtonClick();
  void ZoomFitButtonClick();
  void StartButtonClick();
  void Rotate90cwClick();
  void Rotate90ccwClick();
  void Rotate180Click();
  void FlipHorizontalClick();
  void FlipVerticalClick();
  void About1Click();
  void Cut1Click();
  void SaveAsBtnClick();
  void CopyBtnClick();
  void Print1Click();

  // Opens a file as Open does once the dialog returned it.
  void OpenFile(const QString& fileName);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void FormCreate();
  void ReadPlacement();
  void WritePlacement();
  void WriteStatusLine(bool buttonPrefix, double zoom);
  // Loads fileName into the view; on failure the window shows no picture and the error goes on.
  void LoadPicture(const QString& fileName);
  QToolButton* AddButton(QWidget* bar, int left, int top, int width, int height, const QString& caption,
                         const QString& hint, int iconKind, Qt::ToolButtonStyle style);
  void BuildPopupMenu();

  std::unique_ptr<px::TImageView> fImageView2;
  std::unique_ptr<TRandomizer> fRandomizer;
};

}  // namespace app
