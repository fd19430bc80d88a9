#pragma once

// Printing an input/output object's picture on a page, and the scaled picture of that
// page the print dialog shows. Both place the picture as placement.h says and draw it
// with RenderToCanvas: filtered with the object's PrintingFilterOnSubsampling when the
// picture is being reduced, plainly stretched otherwise, gamma-corrected.

#include <string>

#include "imaging/buffer/pxbitmap.h"
#include "imaging/io/imageio.h"
#include "imaging/print/placement.h"
#include "platform/canvas.h"
#include "platform/printer.h"

namespace px {

// The current printer; raises an Exception when the desktop registered none.
TPxPrinter& CurrentPrinter();

// Prints the picture on prtCanvas (the current printer's when null) with margins,
// position and size in inches; the page is the canvas's device size at its resolution.
// Neither starts nor ends the print job.
void PrintImage(TImageIO& io, TPxCanvas* prtCanvas, double marginLeft, double marginTop, double marginRight,
                double marginBottom, TPxVerticalPos verticalPos, TPxHorizontalPos horizontalPos, TPxSize size,
                double specWidth, double specHeight, double gammaCorrection);
// Prints the picture at (x, y) inches with the given size in inches.
void PrintImagePos(TImageIO& io, TPxCanvas* prtCanvas, double x, double y, double width, double height,
                   double gammaCorrection);
// Draws the page as printerObj (the current printer when null) would print it, scaled to
// fit maxBitmapWidth - 5 by maxBitmapHeight - 5 pixels, into destBitmap (24-bit): white
// paper, the picture, and the margins as a dashed inverting frame.
void PreviewPrintImage(TImageIO& io, TPxBitmap& destBitmap, int maxBitmapWidth, int maxBitmapHeight,
                       TPxPrinter* printerObj, double marginLeft, double marginTop, double marginRight,
                       double marginBottom, TPxVerticalPos verticalPos, TPxHorizontalPos horizontalPos, TPxSize size,
                       double specWidth, double specHeight, double gammaCorrection);

// Appends "<date> <time> : <message>" to the object's PrintLogFile when it names one.
void WritePrintLog(const TImageIO& io, const std::string& message);

}  // namespace px
