/*
 * The main window of the tool, with a toolbar, a picture view and a status line. Pictures load
 * into the visible view and are randomized there. Save, copy and print first flatten the visible
 * view into a hidden second view and work on that. The buttons' enabled state follows whether a
 * picture is loaded: OpenFile enables them, and a failed load disables them again. The constructor
 * must build every widget before TDesktopInput, which installs its filters on them, and FormCreate
 * runs last to restore the saved window placement.
 */
#include "app/form1.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <climits>
#include <cstdint>

#include "app/application.h"
#include "app/desktop_input.h"
#include "app/icons.h"
#include "app/previews_form.h"
#include "app/qt_image.h"
#include "app/qt_printer.h"
#include "cli/last_folder.h"
#include "imaging/io/imageio.h"
#include "imaging/proc/imageproc.h"
#include "platform/exceptions.h"
#include "platform/inifile.h"

namespace app {

namespace {

// Each entry is a label and its semicolon-separated patterns, joined by bars. The first entry
// gathers one main extension per type.
const char* const kOpenFilter =
    "All Graphic Files|*.tif;*.gif;*.jpg;*.pcx;*.bmp;*.png;*.tga;|TIFF Bitmap "
    "(*.tif;*.tiff;*.fax;*.g3n;*.g3f;*.xif)|*.tif;*.tiff;*.fax;*.g3n;*.g3f;*.xif|CompuServe Bitmap "
    "(*.gif)|*.gif|JPEG Bitmap (*.jpg;*.jpeg;*.jpe;*.jif)|*.jpg;*.jpeg;*.jpe;*.jif|PaintBrush (*.pcx)|*.pcx|Windows "
    "Bitmap (*.bmp;*.dib;*.rle)|*.bmp;*.dib;*.rle|Portable Network Graphics (*.png)|*.png|Targa Bitmap "
    "(*.tga;*.targa;*.vda;*.icb;*.vst;*.pix)|*.tga;*.targa;*.vda;*.icb;*.vst;*.pix";

// JPEG comes first, matching the dialog's default extension set in the constructor.
const char* const kSaveFilter =
    "JPEG Bitmap (JPG)|*.jpg|CompuServe Bitmap (GIF)|*.gif|TIFF Bitmap (TIF)|*.tif|PaintBrush (PCX)|*.pcx|Portable "
    "Network Graphics (PNG)|*.png|Windows Bitmap (BMP)|*.bmp|Targa Bitmap (TGA)|*.tga";

// Loads a file into the view's picture. A load that gives no picture raises an error
// naming the file and the reader's reason instead of leaving the cleared picture as if it
// had opened; a damaged file that still gave a picture opens.
void LoadIntoView(px::TImageView& view, const QString& fileName) {
  // The picture is emptied first, so IsEmpty after the load tells whether the reader produced
  // anything rather than what was there before.
  view.PxBitmap()->FreeImage(true);
  view.IO()->LoadFromFile(fileName.toStdString());
  if (view.IO()->Aborting() && view.PxBitmap()->IsEmpty()) {
    // The now-empty view is repainted before raising, so the earlier picture does not stay on
    // screen.
    view.Update();
    const std::string& reason = view.IO()->FailureReason();
    throw px::EInvalidGraphic("Cannot open \"" + QFileInfo(fileName).fileName().toStdString() +
                              "\": " + (reason.empty() ? "the file holds no picture that can be read" : reason));
  }
}

// Keeps at least the title bar of a window on a screen, moving it only as far as needed.
QRect KeepTitleBarOnScreen(const QRect& wanted) {
  // Only a strip this many pixels high at the window's top has to land on a screen.
  constexpr int kTitleBar = 30;
  const QRect title(wanted.left(), wanted.top(), wanted.width(), kTitleBar);
  const QList<QScreen*> screens = QGuiApplication::screens();
  // If any screen's available area holds the whole strip, the wanted geometry is returned
  // unchanged.
  for (const QScreen* s : screens)
    if (s->availableGeometry().contains(title)) return wanted;
  // The screen nearest to the wanted place, then the smallest move onto it.
  const QScreen* best = nullptr;
  int64_t bestDistance = 0;
  for (const QScreen* s : screens) {
    const QRect a = s->availableGeometry();
    // dx is the horizontal gap between the strip and the area, or 0 where they overlap. For
    // example, with an area whose right edge is 1919 and a strip starting at 2000, dx = 81.
    const int64_t dx = std::max({0, a.left() - title.right(), title.left() - a.right()});
    const int64_t dy = std::max({0, a.top() - title.bottom(), title.top() - a.bottom()});
    // Squares are taken in 64 bits so far-off coordinates cannot overflow. The strict < keeps the
    // first screen on a tie.
    if (!best || dx * dx + dy * dy < bestDistance) best = s, bestDistance = dx * dx + dy * dy;
  }
  // With no screens reported at all, the window is left where it was asked to be.
  if (!best) return wanted;
  const QRect a = best->availableGeometry();
  // Left is clamped so the full width fits. For example, with an area from 0 to 1919 and a width
  // of 800, a wanted left of 1500 becomes 1120. A window wider than the screen is pinned to the
  // area's left edge.
  const int left = std::clamp(wanted.left(), a.left(), std::max(a.left(), a.right() + 1 - wanted.width()));
  // Vertically only the title strip must fit, so the window's height may run past the bottom.
  const int top = std::clamp(wanted.top(), a.top(), std::max(a.top(), a.bottom() + 1 - kTitleBar));
  return QRect(left, top, wanted.width(), wanted.height());
}

}  // namespace

TForm1::TForm1(QWidget* parent) : QMainWindow(parent) {
  setWindowTitle("Tint Roulette");
  auto* central = new QWidget(this);
  auto* column = new QVBoxLayout(central);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* topBar = new QWidget(central);
  topBar->setObjectName("TopBar");
  // The buttons below are placed at fixed pixel positions inside this fixed-height bar, not by a
  // layout.
  topBar->setFixedHeight(55);
  topBar->setAttribute(Qt::WA_StyledBackground);
  using S = Qt::ToolButtonStyle;
  OpenButton = AddButton(topBar, 4, 3, 45, 45, "Open", "Open Image", int(TIconKind::Open), S::ToolButtonTextUnderIcon);
  SaveButton = AddButton(topBar, 54, 3, 45, 45, "Save", "Save Image", int(TIconKind::Save), S::ToolButtonTextUnderIcon);
  PrintButton =
      AddButton(topBar, 104, 3, 45, 45, "Print", "Print Image", int(TIconKind::Print), S::ToolButtonTextUnderIcon);
  CopyButton =
      AddButton(topBar, 154, 3, 45, 45, "Copy", "Copy to Clipboard", int(TIconKind::Copy), S::ToolButtonTextUnderIcon);
  ZoomInButton = AddButton(topBar, 204, 2, 45, 45, "In", "Zoom In", int(TIconKind::ZoomIn), S::ToolButtonTextUnderIcon);
  ZoomOutButton =
      AddButton(topBar, 254, 3, 45, 45, "Out", "Zoom Out", int(TIconKind::ZoomOut), S::ToolButtonTextUnderIcon);
  Zoom100Button =
      AddButton(topBar, 304, 3, 45, 45, "100%", "Zoom 100%", int(TIconKind::Zoom100), S::ToolButtonTextUnderIcon);
  ZoomFitButton =
      AddButton(topBar, 354, 3, 45, 45, "Fit", "Fit to Window", int(TIconKind::ZoomFit), S::ToolButtonTextUnderIcon);
  RevertButton =
      AddButton(topBar, 404, 3, 80, 45, "Revert", "Revert", int(TIconKind::Revert), S::ToolButtonTextBesideIcon);
  StartButton = AddButton(topBar, 490, 3, 107, 45, "Randomize", "Start Conversion", int(TIconKind::Randomize),
                          S::ToolButtonTextBesideIcon);
  StartButton->setLayoutDirection(Qt::RightToLeft);  // the icon right of the caption
  // Open alone stays usable until a picture opens; OpenFile enables the rest.
  for (QToolButton* b : {SaveButton, PrintButton, CopyButton, ZoomInButton, ZoomOutButton, Zoom100Button, ZoomFitButton,
                         RevertButton, StartButton})
    b->setEnabled(false);

  ImageView1Widget = new TImageViewWidget(central);
  ImageView1Widget->setObjectName("ImageView1");
  StatusBar = new QLabel(central);
  StatusBar->setObjectName("StatusBar");
  StatusBar->setFixedHeight(22);
  StatusBar->setAlignment(Qt::AlignCenter);
  QFont statusFont = StatusBar->font();
  statusFont.setPixelSize(11);
  StatusBar->setFont(statusFont);
  column->addWidget(topBar);
  // The stretch factor 1 gives the view all spare height between the bar and the status line.
  column->addWidget(ImageView1Widget, 1);
  column->addWidget(StatusBar);
  setCentralWidget(central);
  // This is the first size and also the smallest; ReadPlacement may then replace it with saved
  // bounds.
  resize(606, 462);
  setMinimumSize(606, 462);

  BuildPopupMenu();
  OpenImageDialog1 = new TOpenImageDialog(this);
  OpenImageDialog1->SetFilter(kOpenFilter);
  AboutBox = new TAboutBox(this);
  // The hidden view receives the flattened picture for save, copy and print. Its IO is attached to
  // the save dialog, so the dialog's parameters act on it.
  fImageView2 = std::make_unique<px::TImageView>();
  fImageView2->SetBackground(px::clWhite);
  SaveImageDialog1 = new TSaveImageDialog(this);
  SaveImageDialog1->SetFilter(kSaveFilter);
  SaveImageDialog1->SetDefaultExt("*.jpg");
  SaveImageDialog1->SetAttachedImageIO(fImageView2->IO());
  InstallPreviewsForm();
  fRandomizer = std::make_unique<TRandomizer>([this] { return &ImageView1(); });

  connect(OpenButton, &QToolButton::clicked, this, [this] { OpenBtnClick(); });
  connect(SaveButton, &QToolButton::clicked, this, [this] { SaveAsBtnClick(); });
  connect(PrintButton, &QToolButton::clicked, this, [this] { Print1Click(); });
  connect(CopyButton, &QToolButton::clicked, this, [this] { CopyBtnClick(); });
  connect(ZoomInButton, &QToolButton::clicked, this, [this] { ZoomInButtonClick(); });
  connect(ZoomOutButton, &QToolButton::clicked, this, [this] { ZoomOutButtonClick(); });
  connect(Zoom100Button, &QToolButton::clicked, this, [this] { Zoom100ButtonClick(); });
  connect(ZoomFitButton, &QToolButton::clicked, this, [this] { ZoomFitButtonClick(); });
  connect(RevertButton, &QToolButton::clicked, this, [this] { RevertButtonClick(); });
  // This must follow the buttons and the view widget, because its constructor installs filters on
  // them and reads RevertButton. It must also exist before a Start click, which uses
  // Desktop->History().
  Desktop = new TDesktopInput(*this);
  // A press is one undo step, however many snapshots it takes.
  connect(StartButton, &QToolButton::clicked, this, [this] {
    // The step object lives until the lambda returns, so it spans the whole of StartButtonClick.
    const TUndoHistory::TStep step(Desktop->History());
    StartButtonClick();
  });

  px::TImageView& view = ImageView1();
  view.SetBackground(px::clSilver);
  view.SetBorderStyle(px::bsNone);
  // A positive proposed zoom is reported as given. Otherwise the view's current zoom is shown; for
  // example, z = 0 shows Zoom().
  view.OnZoomIn = [this](px::TObject*, double& z) { WriteStatusLine(false, z > 0 ? z : ImageView1().Zoom()); };
  view.OnZoomOut = [this](px::TObject*, double& z) { WriteStatusLine(false, z > 0 ? z : ImageView1().Zoom()); };
  ImageView1Widget->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(ImageView1Widget, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { PopupMenu1->popup(ImageView1Widget->mapToGlobal(at)); });
  // The view stays disabled until a picture opens. TDesktopInput checks this before scrolling,
  // dragging shortcuts, undo and redo.
  ImageView1Widget->setEnabled(false);

  FormCreate();
}

TForm1::~TForm1() = default;

QToolButton* TForm1::AddButton(QWidget* bar, int left, int top, int width, int height, const QString& caption,
                               const QString& hint, int iconKind, Qt::ToolButtonStyle style) {
  auto* button = new QToolButton(bar);
  // "100%" would give an odd name, so it is mapped to Zoom100Button. The others get caption plus
  // "Button", for example OpenButton.
  button->setObjectName(caption == "100%" ? "Zoom100Button" : caption + "Button");
  button->setGeometry(left, top, width, height);
  button->setText(caption);
  button->setToolTip(hint);
  button->setIcon(MakeIcon(static_cast<TIconKind>(iconKind)));
  button->setIconSize(QSize(16, 16));
  button->setToolButtonStyle(style);
  button->setAutoRaise(true);
  return button;
}

void TForm1::BuildPopupMenu() {
  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName("PopupMenu1");
  auto add = [this](const QString& text, TIconKind icon, void (TForm1::*handler)()) {
    QAction* action = PopupMenu1->addAction(MakeIcon(icon), text);
    // The member pointer is captured by value and called on this form when the action fires.
    connect(action, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
    return action;
  };
  add("Rotate 90 CW", TIconKind::RotateCW, &TForm1::Rotate90cwClick);
  add("Rotate 90 CCW", TIconKind::RotateCCW, &TForm1::Rotate90ccwClick);
  add("Rotate 180", TIconKind::Rotate180, &TForm1::Rotate180Click);
  PopupMenu1->addSeparator();
  add("Flip Horizontal", TIconKind::FlipHorizontal, &TForm1::FlipHorizontalClick);
  add("Flip Vertical", TIconKind::FlipVertical, &TForm1::FlipVerticalClick);
  PopupMenu1->addSeparator();
  // Cut takes the view's selection; without one there is nothing to cut.
  Cut1 = add("Cut", TIconKind::Cut, &TForm1::Cut1Click);
  // The check runs each time the menu is about to show, so Cut follows the current selection.
  connect(PopupMenu1, &QMenu::aboutToShow, this, [this] { Cut1->setEnabled(ImageView1().SelectionMask() != nullptr); });
  PopupMenu1->addSeparator();
  add("About Tint Roulette", TIconKind::About, &TForm1::About1Click);
}

// ---- creation and closing ----

void TForm1::FormCreate() {
  px::TImageView& view = ImageView1();
  view.SetScrollBars(px::ssNone);
  view.SetSelectionMaskDepth(8);
  view.SetSelectionIntensity(255);
  px::TImageProc& proc = *view.Proc();
  proc.SetUndoLocation(px::pxMemory);
  proc.SetAutoUndo(true);
  // The processor keeps its undo steps in memory, at most 25 of them.
  proc.SetUndoLimit(25);
  view.SetLayersAutoUndo(true);
  // This runs after the default size is set, so valid saved bounds override it.
  ReadPlacement();
}

void TForm1::ReadPlacement() {
  const px::TIniFile ini(px::SettingsFileName());
  const int left = ini.ReadInteger("Main", "Left", 0);
  const int top = ini.ReadInteger("Main", "Top", 0);
  const int width = ini.ReadInteger("Main", "Width", 0);
  const int height = ini.ReadInteger("Main", "Height", 0);
  // Bounds whose far edge lies past the integer range are garbage: the window keeps its defaults.
  const bool fits = int64_t{left} + width <= INT_MAX && int64_t{top} + height <= INT_MAX;
  // A missing key reads as 0. For example, Width = 0 keeps the 606 by 462 default.
  if (width > 0 && height > 0 && fits) setGeometry(KeepTitleBarOnScreen(QRect(left, top, width, height)));
  // Maximizing is applied separately, so the normal bounds set above stay available for restoring.
  if (ini.ReadInteger("Main", "Maximized", 0) != 0) setWindowState(windowState() | Qt::WindowMaximized);
}

void TForm1::WritePlacement() {
  px::TIniFile ini(px::SettingsFileName());
  // The unmaximized bounds are stored when valid, so a maximized window still saves its restore
  // size.
  const QRect normal = normalGeometry().isValid() ? normalGeometry() : geometry();
  ini.WriteInteger("Main", "Left", normal.left());
  ini.WriteInteger("Main", "Top", normal.top());
  ini.WriteInteger("Main", "Width", normal.width());
  ini.WriteInteger("Main", "Height", normal.height());
  ini.WriteInteger("Main", "Maximized", isMaximized() ? 1 : 0);
}

void TForm1::closeEvent(QCloseEvent* event) {
  // A failed write keeps the window open: the event stays refused while the error is shown.
  event->ignore();
  WritePlacement();
  // This is reached only when WritePlacement returned without throwing.
  event->accept();
}

// ---- status line ----

void TForm1::WriteStatusLine(bool buttonPrefix, double zoom) {
  const px::TPxBitmap& picture = *ImageView1().PxBitmap();
  // The name comes from the open dialog, so it is the last file passed to OpenFile.
  const std::string name = QFileInfo(OpenImageDialog1->FileName()).fileName().toStdString();
  StatusBar->setText(QString::fromStdString(
      StatusLineText(name, picture.Width(), picture.Height(), ImageView1().DpiX(), zoom, buttonPrefix)));
}

// ---- open and revert ----

void TForm1::OpenBtnClick() {
  // The dialog starts in the remembered folder only when one was stored.
  if (const std::filesystem::path folder = LastOpenFolder(); !folder.empty())
    OpenImageDialog1->setDirectory(QString::fromStdString(folder.string()));
  // Cancel leaves the current picture and all button states untouched.
  if (!OpenImageDialog1->Execute()) return;
  OpenFile(OpenImageDialog1->FileName());
}

void TForm1::OpenFile(const QString& fileName) {
  // The name is stored first because RevertButtonClick and WriteStatusLine read it back from the
  // dialog. A dropped file also arrives here.
  OpenImageDialog1->SetFileName(fileName);
  px::TImageView& view = ImageView1();
  StartButton->setText("Randomize");
  view.SetScrollBars(px::ssBoth);
  // Layers, undo and redo are cleared before loading, so the new picture cannot step back into the
  // old one.
  view.LayersClear();
  ImageView1Widget->setEnabled(true);
  view.Proc()->ClearAllUndo();
  view.Proc()->ClearAllRedo();
  view.SetBackgroundStyle(px::pxbsSoftShadow);
  SetBusyCursor();
  // On failure LoadPicture disables everything and rethrows. The enabling below and the folder
  // memory are then skipped.
  LoadPicture(fileName);
  ApplyOpeningZoom(view);
  SetDefaultCursor();
  WriteStatusLine(false, view.Zoom());
  for (QToolButton* b :
       {SaveButton, PrintButton, CopyButton, ZoomInButton, ZoomOutButton, Zoom100Button, ZoomFitButton, StartButton})
    b->setEnabled(true);
  // Revert has nothing to undo yet; it is enabled only after a randomize.
  RevertButton->setEnabled(false);
  ImageView1Widget->setFocus();
  // The folder is remembered only after a successful load.
  RememberOpenFolder(fileName.toStdString());
}

void TForm1::LoadPicture(const QString& fileName) {
  // Any exception is caught, the controls are reset and it is rethrown unchanged for the caller to
  // report.
  try {
    LoadIntoView(ImageView1(), fileName);
  } catch (...) {
    // Nothing was loaded: leave no button or status line that suggests a picture is there.
    for (QToolButton* b : {SaveButton, PrintButton, CopyButton, ZoomInButton, ZoomOutButton, Zoom100Button,
                           ZoomFitButton, StartButton, RevertButton})
      b->setEnabled(false);
    ImageView1Widget->setEnabled(false);
    StatusBar->clear();
    throw;
  }
}

// Revert reloads the file from disk rather than undoing step by step, and drops undo and redo
// first. A failed reload leaves the same disabled state as a failed open.
void TForm1::RevertButtonClick() {
  px::TImageView& view = ImageView1();
  view.Proc()->ClearAllUndo();
  view.Proc()->ClearAllRedo();
  view.LayersClear();
  SetBusyCursor();
  LoadPicture(OpenImageDialog1->FileName());
  SetDefaultCursor();
  ImageView1Widget->setFocus();
  RevertButton->setEnabled(false);
  StartButton->setEnabled(true);
  StartButton->setText("Randomize");
}

// ---- zoom ----

void TForm1::ZoomInButtonClick() {
  // The step is 10 added to the current zoom; for example, 100 becomes 110. The status shows what
  // the view holds afterwards.
  ImageView1().SetZoom(ImageView1().Zoom() + 10);
  WriteStatusLine(true, ImageView1().Zoom());
}

void TForm1::ZoomOutButtonClick() {
  ImageView1().SetZoom(ImageView1().Zoom() - 10);
  WriteStatusLine(true, ImageView1().Zoom());
}

void TForm1::Zoom100ButtonClick() {
  ImageView1().SetZoom(100);
  WriteStatusLine(true, ImageView1().Zoom());
}

void TForm1::ZoomFitButtonClick() {
  ImageView1().Fit();
  WriteStatusLine(true, ImageView1().Zoom());
}

// ---- randomize ----

void TForm1::StartButtonClick() {
  // While Press runs, the button reads "In Progress". Afterwards Revert is enabled, since the
  // picture may now differ from the file.
  SetBusyCursor();
  StartButton->setText("In Progress");
  fRandomizer->Press();
  ImageView1().Update();
  RevertButton->setEnabled(true);
  StartButton->setText("Randomize");
  SetDefaultCursor();
}

// ---- context menu ----

void TForm1::Rotate90cwClick() { ImageView1().Proc()->Rotate(-90, false, px::pxrFast, px::TColor(-1)); }
void TForm1::Rotate90ccwClick() { ImageView1().Proc()->Rotate(90, false, px::pxrFast, px::TColor(-1)); }
void TForm1::Rotate180Click() { ImageView1().Proc()->Rotate(180, false, px::pxrFast, px::TColor(-1)); }
void TForm1::FlipHorizontalClick() { ImageView1().Proc()->Flip(px::fdHorizontal); }
void TForm1::FlipVerticalClick() { ImageView1().Proc()->Flip(px::fdVertical); }
void TForm1::About1Click() { AboutBox->exec(); }
// The menu disables Cut when the view has no selection mask, so this runs only with a selection.
void TForm1::Cut1Click() { ImageView1().Proc()->SelCutToClip(true); }

// ---- save, copy, print ----

void TForm1::SaveAsBtnClick() {
  SetBusyCursor();
  // The picture is flattened before the dialog opens, so the dialog's parameters apply to the
  // picture that will be written.
  FlattenIntoHiddenView(ImageView1(), ImageView2());
  SetDefaultCursor();
  // The dialog's "Advanced" edits the hidden view's parameters; Cancel restores them.
  if (!SaveImageDialog1->Execute()) return;
  SetBusyCursor();
  const std::string fileName = SaveImageDialog1->FileName().toStdString();
  // SaveFlattened returns false when nothing was written, and the check below turns that into an
  // error message.
  const bool saved = SaveFlattened(ImageView2(), fileName);
  ImageView1Widget->setFocus();
  SetDefaultCursor();
  // A writer that gave up wrote nothing: the user must not take that for a saved file.
  if (!saved) TPxApplication::ShowError()(SaveFailedMessage(fileName));
}

void TForm1::CopyBtnClick() {
  SetBusyCursor();
  FlattenIntoHiddenView(ImageView1(), ImageView2());
  // The hidden view has no selection: the whole flattened picture goes.
  ImageView2().Proc()->SelCopyToClip(true);
  SetDefaultCursor();
}

void TForm1::Print1Click() {
  SetBusyCursor();
  // Print works from the same flattened copy as Save and Copy, never from the layered visible
  // view.
  FlattenIntoHiddenView(ImageView1(), ImageView2());
  SetDefaultCursor();
  // Qt printing is installed before the preview dialog is shown.
  InstallQtPrinting();
  ImageView2().IO()->DoPrintPreviewDialog(px::pxdtDialog, "Tint Roulette", false, "Print Preview");
}

}  // namespace app
