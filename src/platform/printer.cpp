#include "platform/printer.h"

namespace px {

namespace {
// Not owned; it stays null until SetPrinter registers one.
TPxPrinter* gPrinter = nullptr;
}

TPxPrinter* Printer() { return gPrinter; }
void SetPrinter(TPxPrinter* printer) { gPrinter = printer; }

}  // namespace px
