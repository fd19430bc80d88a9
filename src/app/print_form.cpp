/*
 * Implements the print dialog: number text helpers, an arrow stepper beside each number field, and
 * the form itself. RunPrintDialog sets io, the measure unit and the stored print settings on the
 * form before exec, and the first showEvent then fills the controls from those settings. The
 * activating flag keeps the textChanged and index signals from redrawing while fields are filled,
 * so each pass ends in a single RepaintPreview. Lengths are shown in inches or cm, but
 * ReadControls always returns inches, and OKClick writes them back into the settings before
 * printing.
 */
#include "app/print_form.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QScreen>
#include <cmath>

#include "app/qt_printer.h"
#include "imaging/print/printing.h"

namespace app {

// Four significant digits: 6 / 2.54 gives "2.362", and 1 * 2.54 gives "2.54". Negative zero
// compares equal to 0, so the assignment stores positive zero and the text never reads "-0".
QString FormatPrintNumber(double value) {
  if (value == 0) value = 0;  // no "-0"
  return QString::number(value, 'g', 4);
}

// The C locale makes a dot the decimal separator whatever the system locale is, so "1,5" reads as
// 1.5. "1,000.5" becomes "1.000.5" and gives nullopt, as do infinities and NaN.
std::optional<double> ReadPrintNumber(const QString& text) {
  QString t = text.trimmed();
  t.replace(',', '.');  // a decimal comma reads too
  bool ok = false;
  const double v = QLocale::c().toDouble(t, &ok);
  if (!ok || !std::isfinite(v)) return std::nullopt;
  return v;
}

// ---- TUpDown ----

TUpDown::TUpDown(QLineEdit* edit, double step, double min, QWidget* parent)
    : QWidget(parent), fEdit(edit), fStep(step), fMin(min) {
  // The stepper sits just right of the edit's geometry at construction time, so the edit must
  // already be placed. An odd height gives the extra pixel to the down button: 23 splits into 11
  // and 12.
  fUp = new QToolButton(this);
  fDown = new QToolButton(this);
  fUp->setArrowType(Qt::UpArrow);
  fDown->setArrowType(Qt::DownArrow);
  for (QToolButton* b : {fUp, fDown}) {
    // Holding a button repeats clicked; NoFocus keeps keyboard focus in the edit.
    b->setAutoRepeat(true);
    b->setFocusPolicy(Qt::NoFocus);
    b->setIconSize(QSize(7, 5));
  }
  const QRect r = edit->geometry();
  setGeometry(r.right() + 1, r.top(), 16, r.height());
  fUp->setGeometry(0, 0, 16, r.height() / 2);
  fDown->setGeometry(0, r.height() / 2, 16, r.height() - r.height() / 2);
  connect(fUp, &QToolButton::clicked, this, [this] { StepBy(1); });
  connect(fDown, &QToolButton::clicked, this, [this] { StepBy(-1); });
  // The filter lets the edit's Up and Down keys step the value too.
  edit->installEventFilter(this);
}

void TUpDown::StepBy(int direction) {
  // Steps are counted in whole steps from zero, so that repeated presses give 1.01, 1.02
  // and not an accumulating binary error; text that is not a number counts as 0.
  const double value = ReadPrintNumber(fEdit->text()).value_or(0);
  // With step 0.01, the text "1.014" gives round(101.4) + 1 = 102, shown as "1.02". Down from "0"
  // gives -0.01, which is clamped to fMin.
  const double steps = std::round(value / fStep) + direction;
  fEdit->setText(FormatPrintNumber(std::max(fMin, steps * fStep)));
}

bool TUpDown::eventFilter(QObject* watched, QEvent* event) {
  if (watched == fEdit && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Up || key == Qt::Key_Down) {
      StepBy(key == Qt::Key_Up ? 1 : -1);
      // Returning true consumes the key, so the edit does not also handle it.
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// ---- TfPxPrnForm2 ----

namespace {

// A small page with a dark block where a position puts the picture.
QIcon PositionIcon(int index) {
  // Positions run row by row, so index 5 gives column 2 and row 1, and the block is drawn at (14,
  // 9) inside the page outline.
  QPixmap pixmap(24, 24);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setPen(QColor(110, 110, 110));
  p.setBrush(Qt::white);
  p.drawRect(4, 1, 16, 21);
  const int column = index % 3, row = index / 3;
  p.fillRect(6 + column * 4, 3 + row * 6, 5, 5, QColor(40, 70, 140));
  return QIcon(pixmap);
}

QLabel* AddLabel(QWidget* parent, int x, int y, int w, const QString& text) {
  auto* label = new QLabel(text, parent);
  label->setGeometry(x, y, w, 22);
  return label;
}

// The busy cursor while the preview is drawn or the page printed, also when that fails.
struct TBusyCursor {
  // Restoring the cursor in the destructor also undoes it when printing throws.
  TBusyCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
  ~TBusyCursor() { QGuiApplication::restoreOverrideCursor(); }
  TBusyCursor(const TBusyCursor&) = delete;
  TBusyCursor& operator=(const TBusyCursor&) = delete;
};

const char* const kMarginsInches = " Margins (inches) ";
const char* const kMarginsCm = " Margins (cm) ";

}  // namespace

// Every change of the text redraws the preview. The stepper's minimum is 0, and the stepper goes
// into the first empty UpDowns slot, so creation order fixes the index: Edit1–Edit4 get 0–3, Edit5
// gets 4, Edit6 gets 5 and Edit7 gets 6. ShowSpecifiedSize depends on indices 4 and 5.
QLineEdit* TfPxPrnForm2::AddNumber(QWidget* group, int x, int y, const QString& text, double step) {
  auto* edit = new QLineEdit(text, group);
  edit->setGeometry(x, y, 58, 22);
  connect(edit, &QLineEdit::textChanged, this, [this] { RepaintPreview(); });
  auto* upDown = new TUpDown(edit, step, 0, group);
  for (TUpDown*& slot : UpDowns)
    if (!slot) {
      slot = upDown;
      break;
    }
  return edit;
}

TfPxPrnForm2::TfPxPrnForm2(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Print");
  setFixedSize(662, 354);
  // This must come before the first AddNumber, whose slot search looks for null entries.
  UpDowns.fill(nullptr);

  // Margins.
  MarginsGroup = new QGroupBox(kMarginsInches, this);
  MarginsGroup->setGeometry(8, 6, 190, 128);
  const char* const marginNames[] = {"Top", "Left", "Right", "Bottom"};
  QLineEdit** marginEdits[] = {&Edit1, &Edit2, &Edit3, &Edit4};
  // Top, Left, Right, Bottom matches Edit1..Edit4, the order FormActivate and ReadControls use.
  for (int i = 0; i < 4; ++i) {
    AddLabel(MarginsGroup, 14, 24 + i * 25, 60, marginNames[i]);
    *marginEdits[i] = AddNumber(MarginsGroup, 80, 24 + i * 25, "1", 0.01);
  }

  // Position.
  PositionGroup = new QGroupBox(" Position ", this);
  PositionGroup->setGeometry(8, 140, 190, 132);
  // The pressed position must stand out from the other eight.
  PositionGroup->setStyleSheet(
      "QToolButton { background: #ffffff; border: 1px solid #b9bfc8; border-radius: 3px; }"
      "QToolButton:hover { background: #e3eefb; border-color: #7fa9de; }"
      "QToolButton:checked { background: #bcd5f5; border: 2px solid #4f8ad6; }");
  // Auto-exclusive checkable buttons in one group keep at most one of the nine checked; index i is
  // column i % 3 and row i / 3.
  for (int i = 0; i < 9; ++i) {
    auto* b = new QToolButton(PositionGroup);
    b->setCheckable(true);
    b->setAutoExclusive(true);
    b->setIcon(PositionIcon(i));
    b->setIconSize(QSize(24, 24));
    b->setGeometry(44 + (i % 3) * 34, 24 + (i / 3) * 34, 32, 32);
    connect(b, &QToolButton::clicked, this, [this] { RepaintPreview(); });
    SpeedButtons[i] = b;
  }
  SpeedButtons[4]->setChecked(true);

  // Size.
  SizeGroup = new QGroupBox(" Size ", this);
  SizeGroup->setGeometry(206, 6, 190, 128);
  ComboBox1 = new QComboBox(SizeGroup);
  ComboBox1->addItems({"Normal", "Fit to page", "Stretch to page", "Specified size"});
  ComboBox1->setGeometry(14, 24, 164, 24);
  // Combo indices are cast to TIOPrintPreviewSize and compared with psSpecifiedSize, so the item
  // order must follow that enum. This is set before the connect below, so it triggers nothing.
  ComboBox1->setCurrentIndex(1);
  WidthLabel = AddLabel(SizeGroup, 14, 60, 50, "Width");
  Edit5 = AddNumber(SizeGroup, 64, 60, "6", 0.01);
  WidthUnitLabel = AddLabel(SizeGroup, 142, 60, 44, "inches");
  HeightLabel = AddLabel(SizeGroup, 14, 90, 50, "Height");
  Edit6 = AddNumber(SizeGroup, 64, 90, "4", 0.01);
  HeightUnitLabel = AddLabel(SizeGroup, 142, 90, 44, "inches");
  connect(ComboBox1, &QComboBox::currentIndexChanged, this, [this] {
    ShowSpecifiedSize();
    RepaintPreview();
  });

  // Gamma.
  GammaGroup = new QGroupBox(" Gamma correction ", this);
  GammaGroup->setGeometry(206, 140, 190, 62);
  AddLabel(GammaGroup, 14, 26, 50, "Value");
  Edit7 = AddNumber(GammaGroup, 64, 26, "1", 0.1);

  // Units.
  UnitsGroup = new QGroupBox(" Measure units ", this);
  UnitsGroup->setGeometry(206, 210, 190, 62);
  AddLabel(UnitsGroup, 14, 26, 50, "Units");
  ComboBox2 = new QComboBox(UnitsGroup);
  ComboBox2->addItems({"Inches", "cm"});
  ComboBox2->setGeometry(64, 25, 114, 24);
  ComboBox2->setCurrentIndex(0);
  connect(ComboBox2, &QComboBox::currentIndexChanged, this, [this] {
    UnitChanged();
    RepaintPreview();
  });

  // Preview.
  PreviewGroup = new QGroupBox(" Preview ", this);
  PreviewGroup->setGeometry(404, 6, 250, 304);
  ImageView1 = new TImageViewWidget(PreviewGroup);
  ImageView1->setGeometry(8, 22, 234, 274);
  ImageView1->View().SetBackgroundStyle(px::pxbsSoftShadow);

  // Buttons.
  PrinterSetupButton = new QPushButton("Printer Setup", this);
  PrinterSetupButton->setGeometry(8, 316, 110, 30);
  OKButton = new QPushButton("OK", this);
  OKButton->setGeometry(470, 316, 88, 30);
  OKButton->setDefault(true);
  CancelButton = new QPushButton("Cancel", this);
  CancelButton->setGeometry(566, 316, 88, 30);
  connect(OKButton, &QPushButton::clicked, this, [this] { OKClick(); });
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
  connect(PrinterSetupButton, &QPushButton::clicked, this, [this] { PrinterSetupClick(); });

  // The form starts on "Fit to page", so the width and height fields begin hidden.
  ShowSpecifiedSize();
}

void TfPxPrnForm2::ShowSpecifiedSize() {
  const bool show = ComboBox1->currentIndex() == px::psSpecifiedSize;
  for (QWidget* w : std::initializer_list<QWidget*>{WidthLabel, HeightLabel, Edit5, Edit6, WidthUnitLabel,
                                                    HeightUnitLabel, UpDowns[4], UpDowns[5]})
    w->setVisible(show);
}

// io and the settings are set after construction, so the controls are filled on the first show
// only, and later shows keep the user's edits.
void TfPxPrnForm2::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!fActivated) {
    fActivated = true;
    FormActivate();
  }
}

void TfPxPrnForm2::FormActivate() {
  // Without io or settings, the constructor's defaults stay on screen.
  if (!io || !fPrintPreviewParams) return;
  activating = true;
  const px::TIOPrintPreviewParams& s = *fPrintPreviewParams;
  Edit1->setText(FormatPrintNumber(s.MarginTop));
  Edit2->setText(FormatPrintNumber(s.MarginLeft));
  Edit3->setText(FormatPrintNumber(s.MarginRight));
  Edit4->setText(FormatPrintNumber(s.MarginBottom));
  // A Position past ppBottomRight checks the centre button.
  SpeedButtons[s.Position <= px::ppBottomRight ? s.Position : px::ppCenter]->setChecked(true);
  // An out-of-range Size first clears the selection (-1) and then falls back to Fit to page.
  ComboBox1->setCurrentIndex(s.Size <= px::psSpecifiedSize ? s.Size : -1);
  if (ComboBox1->currentIndex() < 0) ComboBox1->setCurrentIndex(px::psFitToPage);
  ShowSpecifiedSize();
  // Without a stored size the picture's own size at its resolution.
  const px::TPxBitmap& picture = *io->PxBitmap();
  // A picture 1200 px wide at 300 dpi gives 4 inches. With no usable dpi, the width and height
  // default to 6 and 4.
  const int dpiX = io->AttachedImageView() ? io->AttachedImageView()->DpiX() : io->Params().DpiX();
  const int dpiY = io->AttachedImageView() ? io->AttachedImageView()->DpiY() : io->Params().DpiY();
  Edit5->setText(FormatPrintNumber(s.Width > 0 ? s.Width : dpiX > 0 ? double(picture.Width()) / dpiX : 6));
  Edit6->setText(FormatPrintNumber(s.Height > 0 ? s.Height : dpiY > 0 ? double(picture.Height()) / dpiY : 4));
  Edit7->setText(FormatPrintNumber(s.Gamma));
  // The fields hold inches now; the unit's selection converts them when it is cm.
  fShownCm = false;
  const bool selectable =
      fDialogsMeasureUnit == px::pxduSelectableDefInches || fDialogsMeasureUnit == px::pxduSelectableDefCm;
  UnitsGroup->setVisible(selectable);
  const bool cm = fDialogsMeasureUnit == px::pxduCm || fDialogsMeasureUnit == px::pxduSelectableDefCm;
  {
    // The blocker keeps the combo's lambda from running, and UnitChanged is called directly below.
    const QSignalBlocker block(ComboBox2);
    ComboBox2->setCurrentIndex(cm ? 1 : 0);
  }
  UnitChanged();
  activating = false;
  RepaintPreview();
}

void TfPxPrnForm2::UnitChanged() {
  const bool cm = UnitIsCm();
  if (cm != fShownCm) {
    // Going to cm multiplies by 2.54, so 1 becomes "2.54"; going back divides. Each result is
    // rounded to 4 significant digits, and fields with unreadable text stay unchanged.
    const double factor = cm ? 2.54 : 1 / 2.54;
    const bool wasActivating = activating;
    // The saved flag is restored afterwards, so a call from FormActivate keeps suppressing redraws
    // until it ends.
    activating = true;  // one repaint after all six fields
    for (QLineEdit* e : {Edit1, Edit2, Edit3, Edit4, Edit5, Edit6})
      if (const std::optional<double> v = ReadPrintNumber(e->text())) e->setText(FormatPrintNumber(*v * factor));
    activating = wasActivating;
    fShownCm = cm;
  }
  Relabel();
}

void TfPxPrnForm2::Relabel() {
  MarginsGroup->setTitle(fShownCm ? kMarginsCm : kMarginsInches);
  WidthUnitLabel->setText(fShownCm ? "cm" : "inches");
  HeightUnitLabel->setText(fShownCm ? "cm" : "inches");
}

TfPxPrnForm2::TSettings TfPxPrnForm2::ReadControls(bool forPreview) const {
  // fShownCm, not the combo, says which unit the fields hold.
  const double toInches = fShownCm ? 1 / 2.54 : 1;
  auto length = [&](const QLineEdit* e, double fallback) {
    return ReadPrintNumber(e->text()).value_or(fallback) * toInches;
  };
  TSettings s{};
  s.marginTop = length(Edit1, 0), s.marginLeft = length(Edit2, 0);
  s.marginRight = length(Edit3, 0), s.marginBottom = length(Edit4, 0);
  s.position = px::ppCenter;
  // If no button is checked, the position stays at the centre.
  for (int i = 0; i < 9; ++i)
    if (SpeedButtons[i]->isChecked()) s.position = static_cast<px::TIOPrintPreviewPosition>(i);
  // max guards against the -1 index of an empty selection.
  s.size = static_cast<px::TIOPrintPreviewSize>(std::max(0, ComboBox1->currentIndex()));
  if (forPreview) {
    s.width = length(Edit5, 1);
    s.height = length(Edit6, 1);
    // A typed zero becomes 0.001 inch for the preview only; unreadable text counts as 1.
    if (s.width == 0) s.width = 0.001;
    if (s.height == 0) s.height = 0.001;
  } else {
    // The fallbacks are in the shown unit before conversion: in cm mode an unreadable width gives
    // 6 / 2.54 ≈ 2.362 inches.
    s.width = length(Edit5, 6), s.height = length(Edit6, 4);
  }
  s.gamma = ReadPrintNumber(Edit7->text()).value_or(1);
  return s;
}

void TfPxPrnForm2::RepaintPreview() {
  // Nothing is drawn while controls are being filled, before the form is visible, or without io.
  if (activating || !io || !isVisible()) return;
  const TBusyCursor busy;
  const TSettings s = ReadControls(true);
  px::TImageView& view = ImageView1->View();
  // The page is rendered into the view's own bitmap at the widget's client size, and then the view
  // refreshes and fits it.
  px::PreviewPrintImage(*io, *view.PxBitmap(), ImageView1->ClientWidth(), ImageView1->ClientHeight(), nullptr,
                        s.marginLeft, s.marginTop, s.marginRight, s.marginBottom, px::VerticalPosOf(s.position),
                        px::HorizontalPosOf(s.position), px::SizeOf(s.size), s.width, s.height, s.gamma);
  view.Update();
  view.Fit();
  ++fPreviewCount;
}

void TfPxPrnForm2::OKClick() {
  const TSettings s = ReadControls(false);
  px::TIOPrintPreviewParams& p = *fPrintPreviewParams;
  p.MarginTop = s.marginTop, p.MarginLeft = s.marginLeft, p.MarginRight = s.marginRight,
  p.MarginBottom = s.marginBottom;
  p.Position = s.position;
  p.Size = s.size;
  // Only "Specified size" stores a size. The -1 fails FormActivate's > 0 test, so the next opening
  // recomputes the size from the picture.
  p.Width = s.size == px::psSpecifiedSize ? s.width : -1;
  p.Height = s.size == px::psSpecifiedSize ? s.height : -1;
  p.Gamma = s.gamma;
  px::TPxPrinter& printer = px::CurrentPrinter();
  printer.SetTitle(fTaskName);
  {
    const TBusyCursor busy;
    printer.BeginDoc();
    // On an exception the document is aborted and the exception passes on, so accept is never
    // reached.
    try {
      px::PrintImage(*io, &printer.Canvas(), p.MarginLeft, p.MarginTop, p.MarginRight, p.MarginBottom,
                     px::VerticalPosOf(p.Position), px::HorizontalPosOf(p.Position), px::SizeOf(p.Size), p.Width,
                     p.Height, p.Gamma);
    } catch (...) {
      printer.AbortDoc();
      throw;
    }
    printer.EndDoc();
  }
  accept();
}

void TfPxPrnForm2::PrinterSetupClick() {
  // The dialog edits the shared printer device, and its result is ignored; the preview is redrawn
  // in case the page changed.
  QPrintDialog dialog(&QtPrinter().Device(), this);
  dialog.setOption(QAbstractPrintDialog::PrintToFile, true);
  dialog.exec();
  RepaintPreview();
}

bool RunPrintDialog(px::TImageIO& io, const px::TPxPrintDialogRequest& request) {
  // The fields are set before exec, so the first showEvent sees them.
  TfPxPrnForm2 form(QApplication::activeWindow());
  form.io = &io;
  form.fDialogsMeasureUnit = io.DialogsMeasureUnit();
  form.fTaskName = request.TaskName;
  form.fPrintPreviewParams = &io.PrintPreviewParams();
  form.PrintAnnotations = request.PrintAnnotations;
  // The font applies only with a non-empty name, and its pixel size only when positive.
  if (!io.PreviewFont().Name.empty()) {
    QFont font(QString::fromStdString(io.PreviewFont().Name));
    if (io.PreviewFont().PixelSize > 0) font.setPixelSize(io.PreviewFont().PixelSize);
    form.setFont(font);
  }
  if (!request.Caption.empty()) form.setWindowTitle(QString::fromStdString(request.Caption));
  // The dialog layout centred; the full-screen layout (unused by the program) shows the
  // same form at the screen's top left.
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    form.move(request.DialogType == px::pxdtMaxi ? screen->availableGeometry().topLeft()
                                                 : screen->availableGeometry().center() - form.rect().center());
  // The hook receives the form before it is shown, so it can adjust it.
  if (io.OnIOPreview) io.OnIOPreview(&io, &form);
  // Accepted is reached only through OKClick, after the page has printed.
  return form.exec() == QDialog::Accepted;
}

}  // namespace app
