#pragma once

#include <string>

#include "platform/canvas.h"

namespace px {

// A printer as the imaging library sees it: the printable page in device pixels, its
// resolution, the job's title, a job of one page and the page's canvas. The desktop
// supplies the implementation and registers it as the current printer.
class TPxPrinter {
 public:
  virtual ~TPxPrinter() = default;

  // The printable area in device pixels; its top-left corner is the canvas's origin.
  virtual int PageWidth() const = 0;
  virtual int PageHeight() const = 0;
  virtual int PixelsPerInchX() const = 0;
  virtual int PixelsPerInchY() const = 0;
  virtual std::string Title() const = 0;
  virtual void SetTitle(const std::string& title) = 0;
  // Starts and ends the print job; errors of the printing system are raised as exceptions.
  virtual void BeginDoc() = 0;
  virtual void EndDoc() = 0;
  // Drops a job that failed between BeginDoc and EndDoc, so nothing half-drawn is printed.
  virtual void AbortDoc() {}
  // The page's canvas; valid between BeginDoc and EndDoc.
  virtual TPxCanvas& Canvas() = 0;
  // Selects the current printer again with its default settings, keeping the number of
  // copies, the orientation and the title.
  virtual void ResetToDefaults() = 0;
};

// The current printer, or null when the desktop registered none. Not owned.
TPxPrinter* Printer();
void SetPrinter(TPxPrinter* printer);

}  // namespace px
