#pragma once

#include <QPainter>
#include <QPrinter>
#include <memory>

#include "platform/canvas.h"
#include "platform/printer.h"

namespace app {

// A canvas over a QPainter: what the imaging library draws on a printer page.
class TQtPainterCanvas : public px::TPxCanvas {
 public:
  TQtPainterCanvas(QPainter& painter, int width, int height, int dpiX, int dpiY)
      : fPainter(painter), fWidth(width), fHeight(height), fDpiX(dpiX), fDpiY(dpiY) {}

  void StretchDraw24(const px::TRect& dest, const uint8_t* pixels, int width, int height, int64_t stride) override;
  // A printer page cannot be read back.
  bool Read24(const px::TRect&, uint8_t*, int64_t) override { return false; }
  void DashedInvertRect(const px::TRect& rect) override;
  int PixelsPerInchX() const override { return fDpiX; }
  int PixelsPerInchY() const override { return fDpiY; }
  int DeviceWidth() const override { return fWidth; }
  int DeviceHeight() const override { return fHeight; }

 private:
  QPainter& fPainter;
  int fWidth, fHeight, fDpiX, fDpiY;
};

// The desktop's printer over QPrinter: a CUPS queue, or a PDF file when the printer setup
// chose one (and when the machine has no printer at all).
class TQtPrinter : public px::TPxPrinter {
 public:
  // Printing uses this resolution: enough for photographs, and it keeps the bands a
  // filtered picture is sent in (and the PDF files they end in) of reasonable size.
  static constexpr int kResolution = 300;

  TQtPrinter();
  ~TQtPrinter() override;

  QPrinter& Device() { return *fPrinter; }

  int PageWidth() const override { return fPrinter->width(); }
  int PageHeight() const override { return fPrinter->height(); }
  int PixelsPerInchX() const override { return fPrinter->logicalDpiX(); }
  int PixelsPerInchY() const override { return fPrinter->logicalDpiY(); }
  std::string Title() const override { return fPrinter->docName().toStdString(); }
  void SetTitle(const std::string& title) override { fPrinter->setDocName(QString::fromStdString(title)); }
  // Raises px::Exception when the printing system refuses the job.
  void BeginDoc() override;
  void EndDoc() override;
  void AbortDoc() override;
  px::TPxCanvas& Canvas() override;
  void ResetToDefaults() override;

 private:
  std::unique_ptr<QPrinter> fPrinter;
  std::unique_ptr<QPainter> fPainter;
  std::unique_ptr<TQtPainterCanvas> fCanvas;
};

// The process's printer, created on first use.
TQtPrinter& QtPrinter();
// Registers the Qt printer and the print dialog with the imaging library (once).
void InstallQtPrinting();

}  // namespace app
