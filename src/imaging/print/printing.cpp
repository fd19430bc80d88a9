/*
 * Prints an input/output object's picture by filling a TPrintPlacementInput from the canvas's
 * resolution, the picture's size and resolution and the caller's margins, position and size,
 * passing it to ComputePrintPlacement and drawing into the returned device rectangle through
 * Render. PrintImage takes the page from the canvas's device size, and PrintImagePos expresses its
 * rectangle as a specified size at the top-left. PreviewPrintImage builds a reduced bitmap canvas
 * of the printer's page and runs the same path before framing the margins. Each step is logged
 * through WritePrintLog.
 */
#include "imaging/print/printing.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>

#include "imaging/buffer/bitmap_canvas.h"
#include "platform/exceptions.h"
#include "platform/numeric.h"

namespace px {

namespace {

// The picture's resolution: the attached view's, else the parameters'.
void PictureDpi(TImageIO& io, int& dpiX, int& dpiY) {
  // The view's resolution wins even when the parameters hold another.
  if (TPxView* view = io.AttachedImageView()) {
    dpiX = view->DpiX(), dpiY = view->DpiY();
  } else {
    dpiX = io.Params().DpiX(), dpiY = io.Params().DpiY();
  }
}

// The filter only where printing shrinks the picture; enlarging is a plain stretch.
TResampleFilter FilterFor(const TImageIO& io, const TPxBitmap& picture, const TRect& device) {
  const TResampleFilter filter = io.PrintingFilterOnSubsampling();
  // No filter set, or an empty picture whose width would divide below, means a plain stretch.
  if (filter == rfNone || picture.Width() <= 0) return rfNone;
  // Only the horizontal ratio decides: 3000 pixels into 1500 dots is 0.5 and filters, while 3000
  // into 6000 dots is 2 and stretches.
  return static_cast<double>(device.Width()) / picture.Width() < 1 ? filter : rfNone;
}

void Render(TImageIO& io, TPxCanvas& canvas, const TRect& device, double gamma) {
  TPxBitmap& picture = *io.PxBitmap();
  const TResampleFilter filter = FilterFor(io, picture, device);
  WritePrintLog(io, "TPxBitmap.RenderToCanvas: rect=" + std::to_string(device.Left) + "," + std::to_string(device.Top) +
                        "," + std::to_string(device.Width()) + "x" + std::to_string(device.Height()) +
                        " filter=" + std::to_string(filter) + " gamma=" + std::to_string(gamma));
  if (filter != rfNone)
    WritePrintLog(io, "TPxBitmap.RenderToCanvas: stripHeight=" +
                          std::to_string(TPxBitmap::RenderToCanvasBandHeight(device.Width(), device.Height())));
  picture.RenderToCanvas(canvas, device.Left, device.Top, device.Width(), device.Height(), filter, gamma);
}

// Places the picture on a page of pageWidth x pageHeight inches at the canvas's
// resolution and draws it.
void PlaceAndDraw(TImageIO& io, TPxCanvas& canvas, double pageWidth, double pageHeight, double marginLeft,
                  double marginTop, double marginRight, double marginBottom, TPxVerticalPos verticalPos,
                  TPxHorizontalPos horizontalPos, TPxSize size, double specWidth, double specHeight, double gamma) {
  TPrintPlacementInput in;
  in.PageWidth = pageWidth, in.PageHeight = pageHeight;
  in.DeviceDpiX = canvas.PixelsPerInchX(), in.DeviceDpiY = canvas.PixelsPerInchY();
  in.PictureWidth = io.PxBitmap()->Width(), in.PictureHeight = io.PxBitmap()->Height();
  PictureDpi(io, in.PictureDpiX, in.PictureDpiY);
  in.MarginLeft = marginLeft, in.MarginTop = marginTop, in.MarginRight = marginRight, in.MarginBottom = marginBottom;
  in.VerticalPos = verticalPos, in.HorizontalPos = horizontalPos, in.Size = size;
  in.SpecWidth = specWidth, in.SpecHeight = specHeight;
  const TPrintPlacement placement = ComputePrintPlacement(in);
  Render(io, canvas, placement.Device, gamma);
}

}  // namespace

TPxPrinter& CurrentPrinter() {
  if (!Printer()) throw Exception("There is no printer");
  return *Printer();
}

void PrintImage(TImageIO& io, TPxCanvas* prtCanvas, double marginLeft, double marginTop, double marginRight,
                double marginBottom, TPxVerticalPos verticalPos, TPxHorizontalPos horizontalPos, TPxSize size,
                double specWidth, double specHeight, double gammaCorrection) {
  WritePrintLog(io, "TImageIO.PrintImage: begin");
  TPxCanvas& canvas = prtCanvas ? *prtCanvas : CurrentPrinter().Canvas();
  const int dx = canvas.PixelsPerInchX(), dy = canvas.PixelsPerInchY();
  // A canvas reporting no resolution draws nothing, though begin and end are still logged.
  if (dx > 0 && dy > 0) {
    // The page in inches: 4960 dots at 600 dpi make about 8.27.
    const double pageWidth = static_cast<double>(canvas.DeviceWidth()) / dx;
    const double pageHeight = static_cast<double>(canvas.DeviceHeight()) / dy;
    WritePrintLog(io, "TImageIO.PrintImage: page=" + std::to_string(pageWidth) + "x" + std::to_string(pageHeight) +
                          " dpi=" + std::to_string(dx) + "x" + std::to_string(dy));
    PlaceAndDraw(io, canvas, pageWidth, pageHeight, marginLeft, marginTop, marginRight, marginBottom, verticalPos,
                 horizontalPos, size, specWidth, specHeight, gammaCorrection);
  }
  WritePrintLog(io, "TImageIO.PrintImage: end");
}

void PrintImagePos(TImageIO& io, TPxCanvas* prtCanvas, double x, double y, double width, double height,
                   double gammaCorrection) {
  WritePrintLog(io, "TImageIO.PrintImagePos: begin");
  TPxCanvas& canvas = prtCanvas ? *prtCanvas : CurrentPrinter().Canvas();
  // The same rectangle as a specified size at the top-left of a page whose margins are x, y.
  TPrintPlacementInput in;
  in.DeviceDpiX = canvas.PixelsPerInchX(), in.DeviceDpiY = canvas.PixelsPerInchY();
  in.MarginLeft = x, in.MarginTop = y;
  // With top-left position and specified size the area inside the margins is never used, so X, Y,
  // width and height come straight from x, y, width and height, and the page size can stay zero.
  in.VerticalPos = pxvpTOP, in.HorizontalPos = pxhpLEFT, in.Size = pxsSPECIFIEDSIZE;
  in.SpecWidth = width, in.SpecHeight = height;
  Render(io, canvas, ComputePrintPlacement(in).Device, gammaCorrection);
  WritePrintLog(io, "TImageIO.PrintImagePos: end");
}

void PreviewPrintImage(TImageIO& io, TPxBitmap& destBitmap, int maxBitmapWidth, int maxBitmapHeight,
                       TPxPrinter* printerObj, double marginLeft, double marginTop, double marginRight,
                       double marginBottom, TPxVerticalPos verticalPos, TPxHorizontalPos horizontalPos, TPxSize size,
                       double specWidth, double specHeight, double gammaCorrection) {
  TPxPrinter& printer = printerObj ? *printerObj : CurrentPrinter();
  const double p = printer.PageWidth(), q = printer.PageHeight();
  // A printer without a page size yields no preview and leaves destBitmap untouched.
  if (p <= 0 || q <= 0) return;
  // The hundreds cancel: z is min((maxW - 5) / p, (maxH - 5) / q), the factor that fits the page.
  // With p = 4800 and q = 6600 in a 405x705 limit, z is about 0.083, so the bitmap is about
  // 400x550.
  const double z = std::min((maxBitmapWidth - 5) / (p / 100), (maxBitmapHeight - 5) / (q / 100)) / 100;
  const int width = static_cast<int>(Trunc(p * z)), height = static_cast<int>(Trunc(q * z));
  // Nothing is drawn when the page shrinks below one pixel or the bitmap cannot be allocated.
  if (width <= 0 || height <= 0 || !destBitmap.Allocate(width, height, px24RGB)) return;
  destBitmap.Fill(0xFFFFFF);
  // The page at a resolution shrunk by the same factor (at least one dot per inch, so that
  // a tiny preview still has a page size).
  const int resX = std::max<int>(1, static_cast<int>(Trunc(printer.PixelsPerInchX() * z)));
  const int resY = std::max<int>(1, static_cast<int>(Trunc(printer.PixelsPerInchY() * z)));
  TPxBitmapCanvas canvas(destBitmap, resX, resY);
  PlaceAndDraw(io, canvas, static_cast<double>(width) / resX, static_cast<double>(height) / resY, marginLeft, marginTop,
               marginRight, marginBottom, verticalPos, horizontalPos, size, specWidth, specHeight, gammaCorrection);
  // The preview page is handed over as width / resX by height / resY inches, so margins and sizes
  // in inches keep their proportions: with a 600 dpi printer and z of about 0.083, resX is about
  // 50, and a 400-pixel-wide bitmap is an 8-inch page.
  canvas.DashedInvertRect(TRect{static_cast<int>(Trunc(marginLeft * resX)), static_cast<int>(Trunc(marginTop * resY)),
                                static_cast<int>(Trunc(width - marginRight * resX)),
                                static_cast<int>(Trunc(height - marginBottom * resY))});
}

void WritePrintLog(const TImageIO& io, const std::string& message) {
  // No log name means no logging. The file is opened in append mode for each message and closed
  // again, and a file that cannot be opened is skipped.
  if (io.PrintLogFile().empty()) return;
  std::ofstream log(io.PrintLogFile(), std::ios::app);
  if (!log) return;
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  log << stamp << " : " << message << '\n';
}

}  // namespace px
