#pragma once

#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <array>
#include <optional>

#include "app/imageview_widget.h"
#include "imaging/io/imageio.h"
#include "imaging/print/placement.h"
#include "platform/object.h"

namespace app {

// Two small arrow buttons beside a number field: each press adds or subtracts Step and
// never goes below Min. The Up and Down keys in the field do the same.
class TUpDown : public QWidget {
 public:
  TUpDown(QLineEdit* edit, double step, double min, QWidget* parent);
  QToolButton* UpButton() const { return fUp; }
  QToolButton* DownButton() const { return fDown; }
  void StepBy(int direction);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QLineEdit* fEdit;
  double fStep, fMin;
  QToolButton* fUp;
  QToolButton* fDown;
};

// The print dialog: margins, one of nine positions, the size mode, gamma and the measure
// units, with a preview of the printed page redrawn on every change. OK stores the
// settings in the input/output object's print settings and prints the page.
class TfPxPrnForm2 : public QDialog, public px::TObject {
 public:
  explicit TfPxPrnForm2(QWidget* parent = nullptr);

  // ---- set before the dialog is shown ----
  px::TImageIO* io = nullptr;
  px::TPxDialogsMeasureUnit fDialogsMeasureUnit = px::pxduInches;
  int fLanguage = 0;  // English; the form carries the English texts
  std::string fTaskName;
  px::TIOPrintPreviewParams* fPrintPreviewParams = nullptr;  // not owned
  bool PrintAnnotations = false;
  bool activating = false;

  // ---- controls ----
  QGroupBox* MarginsGroup;
  QLineEdit* Edit1;  // top
  QLineEdit* Edit2;  // left
  QLineEdit* Edit3;  // right
  QLineEdit* Edit4;  // bottom
  QGroupBox* PositionGroup;
  std::array<QToolButton*, 9> SpeedButtons;  // SpeedButton1 (top left) .. SpeedButton9, row by row
  QGroupBox* SizeGroup;
  QComboBox* ComboBox1;
  QLabel* WidthLabel;
  QLabel* HeightLabel;
  QLineEdit* Edit5;  // width
  QLineEdit* Edit6;  // height
  QLabel* WidthUnitLabel;
  QLabel* HeightUnitLabel;
  QGroupBox* GammaGroup;
  QLineEdit* Edit7;
  QGroupBox* UnitsGroup;
  QComboBox* ComboBox2;
  QGroupBox* PreviewGroup;
  TImageViewWidget* ImageView1;
  QPushButton* OKButton;
  QPushButton* CancelButton;
  QPushButton* PrinterSetupButton;
  std::array<TUpDown*, 7> UpDowns;  // of Edit1 .. Edit7

  // Redraws the page preview from the controls.
  void RepaintPreview();
  // How many times the preview was redrawn (tests see that a change reached it).
  int PreviewCount() const { return fPreviewCount; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // What the controls say, lengths in inches, with the fallbacks for unreadable text.
  struct TSettings {
    double marginTop, marginLeft, marginRight, marginBottom;
    px::TIOPrintPreviewPosition position;
    px::TIOPrintPreviewSize size;
    double width, height, gamma;
  };
  TSettings ReadControls(bool forPreview) const;
  void FormActivate();
  void ShowSpecifiedSize();
  bool UnitIsCm() const { return ComboBox2->currentIndex() == 1; }
  void UnitChanged();
  void Relabel();
  void OKClick();
  void PrinterSetupClick();
  QLineEdit* AddNumber(QWidget* group, int x, int y, const QString& text, double step);

  bool fShownCm = false;  // the unit the length fields hold now
  bool fActivated = false;
  int fPreviewCount = 0;
};

// Number texts of the dialog: the general format with 4 significant digits; reading gives
// nothing for text that is not a number.
QString FormatPrintNumber(double value);
std::optional<double> ReadPrintNumber(const QString& text);

// The desktop's print dialog runner: the form for the request, OnIOPreview, shown modally.
bool RunPrintDialog(px::TImageIO& io, const px::TPxPrintDialogRequest& request);

}  // namespace app
