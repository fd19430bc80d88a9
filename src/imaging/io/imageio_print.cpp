// The input/output object's part of printing: its settings and the dialog's entry.
#include "imaging/io/imageio.h"
#include "platform/printer.h"

namespace px {

TIOPrintPreviewParams& TImageIO::PrintPreviewParams() {
  if (!fPrintPreviewParams) fPrintPreviewParams = std::make_unique<TIOPrintPreviewParams>();
  return *fPrintPreviewParams;
}

bool TImageIO::DoPrintPreviewDialog(TPxPreviewDialogType dialogType, const std::string& taskName, bool printAnnotations,
                                    const std::string& caption) {
  // The printer is reset before the size check, so a picture too small to print still resets it.
  if (fResetPrinter && Printer()) Printer()->ResetToDefaults();
  // Only when both sides are at most 1 does this return; a 1 x 40 picture still reaches the
  // dialog.
  if (fPxBitmap->Width() <= 1 && fPxBitmap->Height() < 2) return false;
  const TPxPrintDialogRunner& runner = PrintDialogRunner();
  // With no runner registered, nothing is shown and the result is false.
  if (!runner) return false;
  return runner(*this, TPxPrintDialogRequest{dialogType, taskName, printAnnotations, caption});
}

}  // namespace px
