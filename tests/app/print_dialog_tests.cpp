// The print dialog through its real controls on the offscreen platform, printing to PDF
// files whose pages are rendered with pdftoppm to find where the picture landed.

#include <QApplication>
#include <QPageSize>
#include <QPrintDialog>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <functional>

#include "app/application.h"
#include "app/form1.h"
#include "app/print_form.h"
#include "app/qt_printer.h"
#include "app/skin.h"
#include "imaging/print/printing.h"
#include "imaging/view/imageview.h"

using app::TfPxPrnForm2;

namespace {

// A dark landscape picture (so it stands out on white paper) with a mid-grey band that
// gamma visibly changes.
void MakePicture(px::TImageView& view, int w, int h, int dpi) {
  // The top half is dark red with the red value cycling through 40..69 across x, and the bottom
  // half is flat grey 90. At 1500 x 1000 pixels and 300 dpi, for example, the picture's own size
  // is 5 x 3.33 inches.
  px::TPxBitmap& b = *view.PxBitmap();
  b.Allocate(w, h, px::px24RGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      b.SetPixel24RGB(x, y, y < h / 2 ? px::TRGB{uint8_t(40 + x % 30), 30, 20} : px::TRGB{90, 90, 90});
  // The view and the IO parameters both get the dpi; the dialog's specified size starts from it,
  // as unitSwitchConvertsAndRelabels shows (1500 pixels at 300 dpi gives a width of 5).
  view.SetDPI(dpi, dpi);
  view.IO()->Params().SetDpi(dpi);
}

// The dark rectangle on the PDF's first page, in inches, and the page's size.
struct TPdfPage {
  // All in inches, derived from pixel positions in the rendered page divided by the render
  // resolution.
  double pageW = 0, pageH = 0;
  double left = 0, top = 0, right = 0, bottom = 0;
  // Stays false when pdftoppm fails, when its output can't be loaded, or when no pixel is dark
  // enough.
  bool found = false;
};

// Renders only page 1, in grey at 50 dpi, to prefix.pgm, then takes the bounding box of every
// pixel darker than 160. At 50 dpi one pixel is 0.02 inch, inside the 0.05 inch tolerances the
// tests use.
TPdfPage ReadPdf(const QString& pdf) {
  constexpr int kDpi = 50;
  TPdfPage page;
  const QString prefix = pdf + "-page";
  QProcess p;
  p.start("pdftoppm", {"-r", QString::number(kDpi), "-gray", "-f", "1", "-l", "1", "-singlefile", pdf, prefix});
  // A timeout or a non-zero exit returns the empty result, so the caller's found check reports it.
  if (!p.waitForFinished(30000) || p.exitCode() != 0) return page;
  QImage image(prefix + ".pgm");
  if (image.isNull()) return page;
  // A Letter page at 50 dpi is 425 x 550 pixels, giving 8.5 x 11.
  page.pageW = double(image.width()) / kDpi, page.pageH = double(image.height()) / kDpi;
  // The minimums start past the far edges and the maximums at -1, so the first dark pixel sets all
  // four, and x1 still at -1 means nothing dark was found.
  int x0 = image.width(), y0 = image.height(), x1 = -1, y1 = -1;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qGray(image.pixel(x, y)) < 160)
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
  if (x1 < 0) return page;
  page.found = true;
  page.left = double(x0) / kDpi, page.top = double(y0) / kDpi;
  // Adding one makes right and bottom exclusive, so right minus left is the pixel count over the
  // dpi: dark columns 50..374 give 325 / 50 = 6.5 inches.
  page.right = double(x1 + 1) / kDpi, page.bottom = double(y1 + 1) / kDpi;
  return page;
}

// Copies Width * 3 bytes from each row and leaves out any bytes past them, so two snapshots are
// compared only on pixel content.
QByteArray PreviewBytes(TfPxPrnForm2& form) {
  px::TPxBitmap& b = *form.ImageView1->View().PxBitmap();
  QByteArray bytes;
  for (int y = 0; y < b.Height(); ++y) bytes.append(reinterpret_cast<const char*>(b.Scanline(y)), b.Width() * 3);
  return bytes;
}

}  // namespace

class PrintDialogTest : public QObject {
  Q_OBJECT

 private:
  // Every PDF goes here; the folder is removed with the test object.
  QTemporaryDir fFiles;
  // Becomes XDG_CONFIG_HOME for the whole run, so the user's own configuration folder is not used.
  QTemporaryDir fConfig;
  // Filled by the ShowError hook that init installs, so a test can check the message instead of a
  // box waiting for a click.
  std::string fLastError;
  // Set only by RunDialog's timer once it reaches a TfPxPrnForm2.
  bool fDialogActed = false;
  // Numbers the PDFs so each NextPdf call names a file no earlier call used.
  int fPdfCount = 0;

  // The Qt printer writes the next job to a new PDF file on Letter paper.
  QString NextPdf() {
    // Incremented before use, so the first job is page1.pdf.
    const QString pdf = fFiles.filePath(QString("page%1.pdf").arg(++fPdfCount));
    // QtPrinter() is shared by every test, so whatever one test sets on it carries into the next
    // unless it is set again here.
    QPrinter& printer = app::QtPrinter().Device();
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    printer.setPageSize(QPageSize(QPageSize::Letter));
    // A PDF page has no unprintable border: the printable area is the whole sheet.
    printer.setFullPage(false);
    // With zero printer margins, the 1-inch offsets measured in the PDFs come from the dialog's
    // own margins alone.
    printer.setPageMargins(QMarginsF(0, 0, 0, 0));
    return pdf;
  }

  // Runs the dialog modally and lets act work on it once it is shown; fDialogActed says
  // whether it was. The timer lives only as long as the call, so a dialog that never
  // opens leaves nothing behind to fire during a later test.
  bool RunDialog(px::TImageIO& io, const std::function<void(TfPxPrnForm2&)>& act) {
    // Cleared first, so a flag left by an earlier call can't make this call look acted on.
    fDialogActed = false;
    QTimer timer;
    timer.setSingleShot(true);
    // A zero-interval timer fires on the first pass of an event loop, which is the modal loop
    // DoPrintPreviewDialog runs, so the handler sees the dialog as the active modal widget.
    connect(&timer, &QTimer::timeout, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      auto* form = dynamic_cast<TfPxPrnForm2*>(modal);
      if (!form) {
        if (modal) modal->close();  // never wait on a window the test did not expect
        return;
      }
      fDialogActed = true;
      act(*form);
      // If act left the form open, rejecting it ends the modal loop so DoPrintPreviewDialog
      // returns.
      if (form->isVisible()) form->reject();
    });
    timer.start(0);
    const bool ok = io.DoPrintPreviewDialog(px::pxdtDialog, "Print Test", false, "Print Preview");
    // True only when the form was reached and the dialog reported success; Cancel, or the reject
    // above, gives false, as the cancel test expects.
    return fDialogActed && ok;
  }

  // Selecting all first makes the keystrokes replace the text; keyClicks sends real key events, so
  // the edit's change handlers run as they would for a user.
  static void Type(QLineEdit* edit, const QString& text) {
    edit->selectAll();
    QTest::keyClicks(edit, text);
  }

 private slots:
  void initTestCase() {
    // Set before printing is installed so that everything after it sees the temporary folder.
    qputenv("XDG_CONFIG_HOME", fConfig.path().toUtf8());
    app::InstallQtPrinting();
  }

  void init() {
    // init runs before every test, so even tests that never name a PDF point the shared printer at
    // a fresh file that no other test reads.
    NextPdf();
    // Errors are recorded, never shown in a box that would wait for a click.
    fLastError.clear();
    app::TPxApplication::ShowError() = [this](const std::string& m) { fLastError = m; };
  }

  void defaultsPreviewAndPrintToPdf() {
    px::TImageView view;
    MakePicture(view, 1500, 1000, 300);
    px::TImageIO& io = *view.IO();
    io.SetResetPrinter(false);
    TfPxPrnForm2* previewed = nullptr;
    bool visibleWhenPreviewed = true;
    // Records the form and whether it was already visible; the checks inside the dialog then show
    // that the hook ran with the IO as sender and before the form was shown.
    io.OnIOPreview = [&](px::TObject* sender, px::TObject* form) {
      QCOMPARE(sender, static_cast<px::TObject*>(&io));
      previewed = dynamic_cast<TfPxPrnForm2*>(form);
      visibleWhenPreviewed = previewed && previewed->isVisible();
    };
    const QString pdf = NextPdf();
    const bool ok = RunDialog(io, [&](TfPxPrnForm2& form) {
      QCOMPARE(previewed, &form);
      QVERIFY(!visibleWhenPreviewed);
      QCOMPARE(form.windowTitle(), QString("Print Preview"));
      QCOMPARE(form.size(), QSize(662, 354));
      for (QLineEdit* e : {form.Edit1, form.Edit2, form.Edit3, form.Edit4}) QCOMPARE(e->text(), QString("1"));
      // In the 3 x 3 position grid, index 0 is top left and 8 is bottom right (stored as
      // ppBottomRight below), so 4 is the centre.
      QVERIFY(form.SpeedButtons[4]->isChecked());
      QCOMPARE(form.ComboBox1->currentText(), QString("Fit to page"));
      // The width edit is hidden under Fit to page, and the unit choice is hidden unless the
      // measure unit is a selectable one.
      QVERIFY(!form.Edit5->isVisible());
      QVERIFY(!form.UnitsGroup->isVisible());
      QCOMPARE(form.Edit7->text(), QString("1"));
      QCOMPARE(form.MarginsGroup->title(), QString(" Margins (inches) "));
      // The preview: a white page in the soft-shadow view with the dark picture centred.
      px::TPxBitmap& page = *form.ImageView1->View().PxBitmap();
      // A Letter page is portrait, so it is taller than wide, and it must fit inside the view with
      // at least 5 pixels to spare.
      QVERIFY(page.Width() > 100 && page.Height() > page.Width());
      QVERIFY(page.Width() <= form.ImageView1->ClientWidth() - 5);
      // The sample at 2/5 of the height lands in the dark half: a 6.5 x 4.33 inch picture centred
      // at 5.5 inches has its dark half between about 3.3 and 5.5 inches, that is 0.30 to 0.50 of
      // 11.
      const px::TRGB corner = page.Pixel24RGB(2, 2), middle = page.Pixel24RGB(page.Width() / 2, page.Height() * 2 / 5);
      QCOMPARE(int(corner.r), 255);
      QVERIFY(middle.r < 80);
      // The grab checks what the widget actually paints on screen, not only its bitmap.
      const QImage shown = form.ImageView1->grab().toImage();
      QVERIFY(qGray(shown.pixel(shown.width() / 2, shown.height() * 2 / 5)) < 100);
      // OK prints and closes the form, so RunDialog has nothing left to reject and returns true.
      QTest::mouseClick(form.OKButton, Qt::LeftButton);
    });
    QVERIFY(ok);
    const TPdfPage page = ReadPdf(pdf);
    QVERIFY2(page.found, qPrintable(pdf));
    QVERIFY(qAbs(page.pageW - 8.5) < 0.05 && qAbs(page.pageH - 11) < 0.05);
    // Fitted into 6.5 x 9 inches: 6.5 x 4.33, centred in the area inside the margins.
    const double w = page.right - page.left, h = page.bottom - page.top;
    // The area inside the default 1-inch margins is 6.5 x 9; a 3:2 picture is limited by the
    // width, giving 6.5 x 4.33.
    QVERIFY2(qAbs(w - 6.5) < 0.05 && qAbs(h - 6.5 * 2 / 3) < 0.05, qPrintable(QString("%1 x %2").arg(w).arg(h)));
    // The picture fills the width, so its left edge sits on the 1-inch left margin.
    QVERIFY(qAbs(page.left - 1) < 0.05);
    // The top and bottom margins are equal, so centring inside them puts the middle at half of 11
    // inches.
    QVERIFY(qAbs((page.top + page.bottom) / 2 - 5.5) < 0.05);
    // The settings reach the IO only through OK.
    QCOMPARE(io.PrintPreviewParams().Size, px::psFitToPage);
    QCOMPARE(io.PrintPreviewParams().Width, -1.0);
  }

  // The form is built and wired to the IO by hand and shown without a modal loop, so the preview
  // can be inspected between steps.
  void everyGroupChangesThePreview() {
    px::TImageView view;
    MakePicture(view, 1500, 1000, 300);
    px::TImageIO& io = *view.IO();
    io.SetDialogsMeasureUnit(px::pxduSelectableDefInches);
    TfPxPrnForm2 form;
    form.io = &io;
    form.fDialogsMeasureUnit = io.DialogsMeasureUnit();
    form.fPrintPreviewParams = &io.PrintPreviewParams();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Size is switched to a specified size before the width and height steps, because those edits
    // only take part in that mode.
    const std::pair<const char*, std::function<void()>> steps[] = {
        {"margin typed", [&] { Type(form.Edit2, "2"); }},
        {"margin up-down",
         [&] {
           // Twenty clicks at the 0.01 step shown in the next test add 0.2 inch to the top margin.
           for (int i = 0; i < 20; ++i) QTest::mouseClick(form.UpDowns[0]->UpButton(), Qt::LeftButton);
         }},
        {"position", [&] { QTest::mouseClick(form.SpeedButtons[8], Qt::LeftButton); }},
        {"size", [&] { form.ComboBox1->setCurrentIndex(px::psSpecifiedSize); }},
        {"width", [&] { QTest::mouseClick(form.UpDowns[4]->UpButton(), Qt::LeftButton); }},
        {"height", [&] { Type(form.Edit6, "1.5"); }},
        {"gamma", [&] { Type(form.Edit7, "2.2"); }},
        {"units", [&] { form.ComboBox2->setCurrentIndex(1); }},
    };
    // Every step must raise the preview count, and every step but the unit switch must change the
    // preview's pixels.
    for (const auto& [name, step] : steps) {
      const QByteArray before = PreviewBytes(form);
      const int count = form.PreviewCount();
      step();
      QVERIFY2(form.PreviewCount() > count, name);
      // The unit switch redraws the same page.
      if (std::string(name) != "units") QVERIFY2(PreviewBytes(form) != before, name);
    }
    QVERIFY(form.Edit5->isVisible());
    // Nothing stored without OK.
    QCOMPARE(io.PrintPreviewParams().MarginLeft, 1.0);
    QCOMPARE(io.PrintPreviewParams().Position, px::ppCenter);
  }

  // 1500 x 600 pixels at 300 dpi is 5 x 2 inches.
  void unitSwitchConvertsAndRelabels() {
    px::TImageView view;
    MakePicture(view, 1500, 600, 300);
    px::TImageIO& io = *view.IO();
    io.SetResetPrinter(false);
    io.SetDialogsMeasureUnit(px::pxduSelectableDefInches);
    RunDialog(io, [&](TfPxPrnForm2& form) {
      QVERIFY(form.UnitsGroup->isVisible());
      QCOMPARE(form.ComboBox2->currentText(), QString("Inches"));
      form.ComboBox1->setCurrentIndex(px::psSpecifiedSize);
      QCOMPARE(form.Edit5->text(), QString("5"));  // the picture's own size at 300 dpi
      // Down moves the unit list from Inches to cm; each shown length is multiplied by 2.54: the
      // 1-inch margin becomes 2.54, the 5-inch width 12.7 and the 2-inch height 5.08.
      QTest::keyClick(form.ComboBox2, Qt::Key_Down);
      QCOMPARE(form.ComboBox2->currentText(), QString("cm"));
      QCOMPARE(form.Edit1->text(), QString("2.54"));
      QCOMPARE(form.Edit5->text(), QString("12.7"));
      QCOMPARE(form.Edit6->text(), QString("5.08"));
      QCOMPARE(form.MarginsGroup->title(), QString(" Margins (cm) "));
      QCOMPARE(form.WidthUnitLabel->text(), QString("cm"));
      // Up goes back to inches and undoes the conversion.
      QTest::keyClick(form.ComboBox2, Qt::Key_Up);
      QCOMPARE(form.Edit1->text(), QString("1"));
      QCOMPARE(form.HeightUnitLabel->text(), QString("inches"));
    });
    QVERIFY(fDialogActed);
    // A form set to centimetres shows the stored inches converted.
    io.SetDialogsMeasureUnit(px::pxduCm);
    io.PrintPreviewParams().MarginTop = 0.5;
    RunDialog(io, [&](TfPxPrnForm2& form) {
      QVERIFY(!form.UnitsGroup->isVisible());
      // The top margin of 0.5 inch shows as 1.27 cm, and the untouched 1-inch left margin shows as
      // 2.54.
      QCOMPARE(form.Edit1->text(), QString("1.27"));
      QCOMPARE(form.Edit2->text(), QString("2.54"));
    });
    QVERIFY(fDialogActed);
  }

  // A 300 x 200 picture at 300 dpi is 1 x 0.67 inch.
  void upDownStepsAndNeverGoesBelowZero() {
    px::TImageView view;
    MakePicture(view, 300, 200, 300);
    px::TImageIO& io = *view.IO();
    io.SetResetPrinter(false);
    RunDialog(io, [&](TfPxPrnForm2& form) {
      Type(form.Edit1, "0.01");
      // One down step from 0.01 reaches 0, and a second one stays at 0.
      QTest::mouseClick(form.UpDowns[0]->DownButton(), Qt::LeftButton);
      QCOMPARE(form.Edit1->text(), QString("0"));
      QTest::mouseClick(form.UpDowns[0]->DownButton(), Qt::LeftButton);
      QCOMPARE(form.Edit1->text(), QString("0"));
      // The Up arrow key in the edit steps like the up-down button.
      QTest::keyClick(form.Edit1, Qt::Key_Up);
      QCOMPARE(form.Edit1->text(), QString("0.01"));
      for (int i = 0; i < 3; ++i) QTest::mouseClick(form.UpDowns[6]->UpButton(), Qt::LeftButton);
      // Gamma steps by 0.1, so three clicks take 1 to 1.3.
      QCOMPARE(form.Edit7->text(), QString("1.3"));
      // Unreadable text counts as 0 for stepping and previewing; no message.
      Type(form.Edit3, "abc");
      QTest::mouseClick(form.UpDowns[2]->UpButton(), Qt::LeftButton);
      QCOMPARE(form.Edit3->text(), QString("0.01"));
    });
    QVERIFY(fDialogActed);
  }

  void cancelStoresNothingAndOkStoresAndPrints() {
    px::TImageView view;
    MakePicture(view, 1500, 600, 300);
    px::TImageIO& io = *view.IO();
    io.SetResetPrinter(false);
    QString pdf = NextPdf();
    // Cancel makes DoPrintPreviewDialog report false, and neither the typed margin nor the size
    // reaches the stored settings.
    QVERIFY(!RunDialog(io, [&](TfPxPrnForm2& form) {
      Type(form.Edit1, "2");
      form.ComboBox1->setCurrentIndex(px::psNormal);
      QTest::mouseClick(form.CancelButton, Qt::LeftButton);
    }));
    QVERIFY(fDialogActed);
    QCOMPARE(io.PrintPreviewParams().MarginTop, 1.0);
    QCOMPARE(io.PrintPreviewParams().Size, px::psFitToPage);
    // Nothing was printed, so the PDF was never created.
    QVERIFY(!QFile::exists(pdf));

    // Normal size at the bottom right: 5 x 2 inches ending at the right and bottom margins.
    QVERIFY(RunDialog(io, [&](TfPxPrnForm2& form) {
      form.ComboBox1->setCurrentIndex(px::psNormal);
      // Index 8 selects bottom right.
      QTest::mouseClick(form.SpeedButtons[8], Qt::LeftButton);
      Type(form.Edit3, "0.5");
      Type(form.Edit4, "abc");  // unreadable: 0
      QTest::mouseClick(form.OKButton, Qt::LeftButton);
    }));
    const px::TIOPrintPreviewParams& s = io.PrintPreviewParams();
    QCOMPARE(s.Position, px::ppBottomRight);
    QCOMPARE(s.Size, px::psNormal);
    QCOMPARE(s.MarginRight, 0.5);
    QCOMPARE(s.MarginBottom, 0.0);
    // The title passed to DoPrintPreviewDialog becomes the printer job's title.
    QCOMPARE(app::QtPrinter().Title(), std::string("Print Test"));
    TPdfPage page = ReadPdf(pdf);
    QVERIFY(page.found);
    QVERIFY2(qAbs(page.right - page.left - 5) < 0.1 && qAbs(page.bottom - page.top - 2) < 0.1,
             qPrintable(QString("%1 x %2").arg(page.right - page.left).arg(page.bottom - page.top)));
    // The right edge is 8.5 - 0.5 = 8 inches, and with a bottom margin of 0 the picture ends at
    // the bottom of the 11-inch sheet.
    QVERIFY(qAbs(page.right - 8) < 0.05);
    QVERIFY(qAbs(page.bottom - 11) < 0.05);

    // The next dialog starts from the stored settings; a specified size in centimetres is
    // stored in inches.
    pdf = NextPdf();
    // With centimetres as the selectable default, the stored right margin of 0.5 inch shows as
    // 1.27.
    io.SetDialogsMeasureUnit(px::pxduSelectableDefCm);
    QVERIFY(RunDialog(io, [&](TfPxPrnForm2& form) {
      QVERIFY(form.SpeedButtons[8]->isChecked());
      QCOMPARE(form.ComboBox1->currentIndex(), int(px::psNormal));
      QCOMPARE(form.Edit3->text(), QString("1.27"));
      form.ComboBox1->setCurrentIndex(px::psSpecifiedSize);
      // 5.08 cm is stored as 2 inches.
      Type(form.Edit5, "5.08");
      Type(form.Edit6, "x");  // unreadable: 4 cm
      QTest::mouseClick(form.SpeedButtons[0], Qt::LeftButton);
      // Space on the focused OK button activates it like a click.
      QTest::keyClick(form.OKButton, Qt::Key_Space);
    }));
    QCOMPARE(s.Size, px::psSpecifiedSize);
    // The stored width is 5.08 / 2.54 = 2 inches, and the PDF picture is 2 inches wide.
    QVERIFY(qAbs(s.Width - 2) < 1e-9);
    QVERIFY(qAbs(s.Height - 4 / 2.54) < 1e-9);
    page = ReadPdf(pdf);
    QVERIFY(page.found);
    QVERIFY(qAbs(page.right - page.left - 2) < 0.1);
  }

  void unreadableSizesPreviewAsOneInchAndPrinterSetupRepaints() {
    px::TImageView view;
    MakePicture(view, 1500, 600, 300);
    px::TImageIO& io = *view.IO();
    io.SetResetPrinter(false);
    RunDialog(io, [&](TfPxPrnForm2& form) {
      // With every margin 0 and the position at top left, the picture starts at the page's corner.
      for (QLineEdit* e : {form.Edit1, form.Edit2, form.Edit3, form.Edit4}) Type(e, "0");
      QTest::mouseClick(form.SpeedButtons[0], Qt::LeftButton);
      form.ComboBox1->setCurrentIndex(px::psSpecifiedSize);
      Type(form.Edit5, "?");
      Type(form.Edit6, "?");
      // A 1 x 1 inch square at the top left of the preview's page.
      px::TPxBitmap& page = *form.ImageView1->View().PxBitmap();
      // The preview page stands for 8.5 inches across, so this is the preview's pixels per inch.
      const double dotsPerInch = page.Width() / 8.5;
      // Row and column 0 lie under the inverted margin frame; count from 1.
      int w = 1, h = 1;
      while (w < page.Width() && page.Pixel24RGB(w, 2).r < 128) ++w;
      while (h < page.Height() && page.Pixel24RGB(2, h).r < 128) ++h;
      QVERIFY2(qAbs(w - dotsPerInch) <= 1.5 && qAbs(h - dotsPerInch) <= 1.5,
               qPrintable(QString("%1 x %2 at %3").arg(w).arg(h).arg(dotsPerInch)));
      // A size of 0 is a thousandth of an inch: nothing to see, nothing breaks.
      Type(form.Edit5, "0");
      // A width of 0 leaves the pixel at (2, 2) white.
      QCOMPARE(int(page.Pixel24RGB(2, 2).r), 255);

      // Printer Setup shows the platform's dialog, then redraws the preview.
      const int count = form.PreviewCount();
      bool setupShown = false;
      // The click opens the platform's setup dialog in its own modal loop; this zero-interval
      // timer fires inside that loop and rejects the setup dialog so the click returns.
      QTimer::singleShot(0, [&] {
        auto* setup = dynamic_cast<QPrintDialog*>(QApplication::activeModalWidget());
        setupShown = setup != nullptr;
        if (setup) setup->reject();
      });
      QTest::mouseClick(form.PrinterSetupButton, Qt::LeftButton);
      QVERIFY(setupShown);
      // Exactly one redraw follows the setup dialog, even though it was rejected.
      QCOMPARE(form.PreviewCount(), count + 1);
    });
    QVERIFY(fDialogActed);
  }

  void aFailedJobIsReportedAndTheDialogStaysOpen() {
    px::TImageView view;
    MakePicture(view, 300, 200, 300);
    px::TImageIO& io = *view.IO();
    io.SetResetPrinter(false);
    NextPdf();
    // NextPdf still advances the counter, and then the target is moved into a folder that does not
    // exist, so the job fails.
    app::QtPrinter().Device().setOutputFileName(fFiles.filePath("no-such-folder/page.pdf"));
    QVERIFY(RunDialog(io, [&](TfPxPrnForm2& form) {
      QTest::mouseClick(form.OKButton, Qt::LeftButton);
      QVERIFY(form.isVisible());
      QCOMPARE(fLastError, std::string("Printing failed: the printer did not accept the job"));
      // No override cursor is left over from the failed job.
      QVERIFY(!QGuiApplication::overrideCursor());
      // A good target afterwards prints.
      const QString pdf = NextPdf();
      // The same form prints once it has a writable target, and a successful OK closes it.
      QTest::mouseClick(form.OKButton, Qt::LeftButton);
      QVERIFY(!form.isVisible());
      QVERIFY(ReadPdf(pdf).found);
    }));
  }

  // The 2 x 1 source is stretched over the 20 x 10 rectangle from (10, 5) to (30, 15), so each
  // source pixel covers 10 x 10 pixels of the target.
  void painterCanvasKeepsColoursAndStretches() {
    QImage target(40, 20, QImage::Format_RGB32);
    target.fill(Qt::white);
    {
      QPainter painter(&target);
      app::TQtPainterCanvas canvas(painter, 40, 20, 96, 96);
      // 2 x 1 pixels, blue-green-red bytes: red, then blue; rows padded to 8 bytes.
      const uint8_t pixels[8] = {0, 0, 255, 255, 0, 0, 0, 0};
      canvas.StretchDraw24(px::TRect{10, 5, 30, 15}, pixels, 2, 1, 8);
      // Reading back from this canvas fails.
      QVERIFY(!canvas.Read24(px::TRect{0, 0, 1, 1}, nullptr, 0));
      QCOMPARE(canvas.DeviceWidth(), 40);
    }
    QCOMPARE(target.pixelColor(12, 7), QColor(255, 0, 0));
    QCOMPARE(target.pixelColor(27, 13), QColor(0, 0, 255));
    QCOMPARE(target.pixelColor(9, 7), QColor(Qt::white));
    // (30, 15) is just outside the rectangle, so the rectangle's right and bottom edges are
    // exclusive.
    QCOMPARE(target.pixelColor(30, 15), QColor(Qt::white));
  }

  void printerResetKeepsCopiesOrientationAndTitle() {
    QPrinter& before = app::QtPrinter().Device();
    const QString pdf = NextPdf();
    before.setCopyCount(3);
    before.setPageOrientation(QPageLayout::Landscape);
    before.setDocName("Kept");
    before.setPageSize(QPageSize(QPageSize::A5));
    // The reset keeps copies, orientation, document name and output file, but replaces the A5 page
    // size and sets the resolution to kResolution.
    app::QtPrinter().ResetToDefaults();
    QPrinter& after = app::QtPrinter().Device();
    QCOMPARE(after.copyCount(), 3);
    QCOMPARE(after.pageLayout().orientation(), QPageLayout::Landscape);
    QCOMPARE(after.docName(), QString("Kept"));
    QCOMPARE(after.outputFileName(), pdf);
    QVERIFY(after.pageLayout().pageSize().id() != QPageSize::A5);
    QCOMPARE(after.resolution(), app::TQtPrinter::kResolution);
    // Put back because the printer is shared with the tests that run after this one.
    after.setPageOrientation(QPageLayout::Portrait);
    after.setCopyCount(1);
  }

  void printCommandOpensTheDialogOnTheFlattenedPicture() {
    // From here on any error shown fails the test.
    app::TPxApplication::ShowError() = [](const std::string& m) { QFAIL(m.c_str()); };
    app::TForm1 form;
    form.show();
    MakePicture(form.ImageView1(), 600, 400, 100);
    form.ImageView1().Update();
    // A disabled button ignores the mouse, so it is enabled by hand for the click to reach its
    // handler.
    form.PrintButton->setEnabled(true);
    // The program resets the printer to its defaults: the PDF file stays its target.
    const QString pdf = NextPdf();
    bool shown = false;
    QTimer::singleShot(0, [&] {
      auto* dialog = dynamic_cast<TfPxPrnForm2*>(QApplication::activeModalWidget());
      // A failing check here only leaves this lambda, so shown stays false and the check after the
      // click reports it.
      QVERIFY(dialog);
      shown = true;
      QCOMPARE(dialog->windowTitle(), QString("Print Preview"));
      // The dialog works on the second view's IO, which holds a 600-pixel-wide picture, not on the
      // view the picture was loaded into.
      QCOMPARE(dialog->io, form.ImageView2().IO());
      QCOMPARE(dialog->fTaskName, std::string("Tint Roulette"));
      QTest::mouseClick(dialog->OKButton, Qt::LeftButton);
    });
    QTest::mouseClick(form.PrintButton, Qt::LeftButton);
    QVERIFY(shown);
    QCOMPARE(form.ImageView1().Background(), px::TColor(0xC0C0C0));
    QCOMPARE(form.ImageView2().PxBitmap()->Width(), 600);
    QVERIFY(ReadPdf(pdf).found);
  }
};

int main(int argc, char** argv) {
  // The platform is chosen when the application object is built, so it must be set before that.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  app::TPxApplication application(argc, argv);
  app::ApplySkin(application);
  PrintDialogTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "print_dialog_tests.moc"
