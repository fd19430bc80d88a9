/*
 * Drives a QPrinter for the imaging library's print jobs. BeginDoc opens a QPainter on the printer
 * and wraps it in a canvas, Canvas hands that canvas out, and EndDoc or AbortDoc closes it. The
 * canvas holds a reference to the painter, so it is dropped before the painter each time. One
 * printer per process is made on first use and destroyed by a Qt post routine.
 */
#include "app/qt_printer.h"

#include <QCoreApplication>
#include <QImage>
#include <QPageLayout>
#include <QPen>

#include "app/print_form.h"
#include "platform/exceptions.h"

namespace app {

void TQtPainterCanvas::StretchDraw24(const px::TRect& dest, const uint8_t* pixels, int width, int height,
                                     int64_t stride) {
  if (dest.IsEmpty() || width <= 0 || height <= 0) return;
  // The QImage wraps the caller's pixels without copying them, so they must stay alive until
  // drawImage returns.
  const QImage image(pixels, width, height, static_cast<qsizetype>(stride), QImage::Format_BGR888);
  fPainter.drawImage(QRect(dest.Left, dest.Top, dest.Width(), dest.Height()), image);
}

void TQtPainterCanvas::DashedInvertRect(const px::TRect& rect) {
  fPainter.save();
  // NotDestination inverts whatever lies under the pen, so drawing the same rectangle a second
  // time restores the page.
  fPainter.setCompositionMode(QPainter::RasterOp_NotDestination);
  fPainter.setPen(QPen(Qt::black, 1, Qt::DashLine));
  fPainter.setBrush(Qt::NoBrush);
  // A QPainter outline covers width + 1 pixels, so one is taken off to keep the frame inside rect.
  fPainter.drawRect(QRect(rect.Left, rect.Top, rect.Width() - 1, rect.Height() - 1));
  fPainter.restore();
}

namespace {
std::unique_ptr<QPrinter> NewPrinter(const QString& name) {
  auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
  if (!name.isEmpty()) printer->setPrinterName(name);
  printer->setResolution(TQtPrinter::kResolution);
  return printer;
}
}  // namespace

TQtPrinter::TQtPrinter() : fPrinter(NewPrinter(QString())) {}
TQtPrinter::~TQtPrinter() = default;

void TQtPrinter::BeginDoc() {
  // A job that failed half-way is dropped, so that the next one can start.
  fCanvas.reset();
  if (fPainter && fPainter->isActive()) fPainter->end();
  fPainter = std::make_unique<QPainter>();
  if (!fPainter->begin(fPrinter.get())) {
    fPainter.reset();
    // A PDF output with no file name gets a message that points the user to printer setup.
    throw px::Exception(fPrinter->outputFormat() == QPrinter::PdfFormat && fPrinter->outputFileName().isEmpty()
                            ? "Printing failed: choose a printer or a PDF file in Printer Setup"
                            : "Printing failed: the printer did not accept the job");
  }
  fCanvas =
      std::make_unique<TQtPainterCanvas>(*fPainter, PageWidth(), PageHeight(), PixelsPerInchX(), PixelsPerInchY());
}

void TQtPrinter::EndDoc() {
  fCanvas.reset();
  if (fPainter) {
    // The painter is reset even when end fails, so that a later BeginDoc starts clean.
    const bool ok = fPainter->end();
    fPainter.reset();
    if (!ok) throw px::Exception("Printing failed: the printer did not accept the job");
  }
}

void TQtPrinter::AbortDoc() {
  fCanvas.reset();
  if (fPainter) {
    fPrinter->abort();
    if (fPainter->isActive()) fPainter->end();
    fPainter.reset();
  }
}

px::TPxCanvas& TQtPrinter::Canvas() {
  if (!fCanvas) throw px::Exception("Printing failed: no print job has been started");
  return *fCanvas;
}

void TQtPrinter::ResetToDefaults() {
  // The same printer (or PDF file) with its default settings; copies, orientation and
  // title stay as they were.
  const QString name = fPrinter->printerName();
  const QPrinter::OutputFormat format = fPrinter->outputFormat();
  const QString file = fPrinter->outputFileName();
  const int copies = fPrinter->copyCount();
  const QPageLayout::Orientation orientation = fPrinter->pageLayout().orientation();
  const QString title = fPrinter->docName();
  // A native printer is found again by its name. For PDF output the name stays empty, and the
  // format and file are set back below.
  fPrinter = NewPrinter(format == QPrinter::NativeFormat ? name : QString());
  if (format == QPrinter::PdfFormat) {
    fPrinter->setOutputFormat(QPrinter::PdfFormat);
    fPrinter->setOutputFileName(file);
  }
  fPrinter->setCopyCount(copies);
  fPrinter->setPageOrientation(orientation);
  fPrinter->setDocName(title);
}

namespace {
std::unique_ptr<TQtPrinter>& ThePrinter() {
  static std::unique_ptr<TQtPrinter> printer;
  return printer;
}
// QPrinter must go before the application object does.
void DropPrinter() {
  // The library's pointer is cleared only while it still points at this printer, so it is not left
  // pointing at the destroyed one.
  if (px::Printer() == ThePrinter().get()) px::SetPrinter(nullptr);
  ThePrinter().reset();
}
}  // namespace

TQtPrinter& QtPrinter() {
  if (!ThePrinter()) {
    ThePrinter() = std::make_unique<TQtPrinter>();
    // The post routine is added only once, together with the printer's creation.
    qAddPostRoutine(DropPrinter);
  }
  return *ThePrinter();
}

void InstallQtPrinting() {
  px::SetPrinter(&QtPrinter());
  px::SetPrintDialogRunner(RunPrintDialog);
}

}  // namespace app
