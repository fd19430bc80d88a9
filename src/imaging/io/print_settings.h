#pragma once

// What an input/output object keeps for printing: the print dialog's settings
// (TIOPrintPreviewParams), the dialog's measure units, and the hook through which the
// desktop shows its print dialog. Placement and printing themselves live in
// imaging/print/, above this layer.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/object.h"
#include "platform/stream.h"

namespace px {

class TImageIO;

enum TIOPrintPreviewPosition : uint8_t {
  ppTopLeft,
  ppTop,
  ppTopRight,
  ppLeft,
  ppCenter,
  ppRight,
  ppBottomLeft,
  ppBottom,
  ppBottomRight
};
enum TIOPrintPreviewSize : uint8_t { psNormal, psFitToPage, psStretchToPage, psSpecifiedSize };
enum TPxDialogsMeasureUnit : uint8_t { pxduInches, pxduCm, pxduSelectableDefInches, pxduSelectableDefCm };
enum TPxPreviewDialogType : uint8_t { pxdtDialog, pxdtMaxi };

// The print dialog's settings; lengths in inches.
class TIOPrintPreviewParams : public TObject {
 public:
  static constexpr int kStreamSize = 58;

  double MarginTop = 1.0;
  double MarginLeft = 1.0;
  double MarginRight = 1.0;
  double MarginBottom = 1.0;
  TIOPrintPreviewPosition Position = ppCenter;
  TIOPrintPreviewSize Size = psFitToPage;
  // The specified size; 0 or less: none specified.
  double Width = -1.0;
  double Height = -1.0;
  double Gamma = 1.0;

  // Margins top, left, right, bottom as 8-byte little-endian doubles, Position and Size
  // one byte each, then Width, Height and Gamma (58 bytes).
  void SaveToStream(TPxStream& stream) const;
  // False, with the settings unchanged, when the stream holds fewer than 58 bytes or an
  // out-of-range position or size.
  bool LoadFromStream(TPxStream& stream);
  // EFCreateError / EFOpenError when the file cannot be created / opened.
  void SaveToFile(const std::filesystem::path& fileName) const;
  bool LoadFromFile(const std::filesystem::path& fileName);

  // By case-insensitive name ("MARGINTOP", "MARGINLEFT", "MARGINRIGHT", "MARGINBOTTOM",
  // "POSITION", "SIZE", "WIDTH", "HEIGHT", "GAMMA"). Lengths and gamma as decimal
  // numbers; Position and Size as their number or value name ("4" or "ppCenter").
  // GetProperty: nullopt for an unknown name. SetProperty: false, nothing changed, for
  // an unknown name or a value that does not read.
  std::optional<std::string> GetProperty(std::string_view name) const;
  bool SetProperty(std::string_view name, std::string_view value);
};

// The font the print dialog uses: an empty name means the desktop's own.
struct TPxFontSpec {
  std::string Name;
  int PixelSize = 0;
};

// What DoPrintPreviewDialog asks the desktop's dialog to show.
struct TPxPrintDialogRequest {
  TPxPreviewDialogType DialogType = pxdtDialog;
  std::string TaskName;
  bool PrintAnnotations = false;
  std::string Caption;
};

// Shows the print dialog for the object and prints on OK; true when the user pressed
// OK. Registered by the desktop layer; without one, DoPrintPreviewDialog shows nothing.
using TPxPrintDialogRunner = std::function<bool(TImageIO& io, const TPxPrintDialogRequest& request)>;
void SetPrintDialogRunner(TPxPrintDialogRunner runner);
const TPxPrintDialogRunner& PrintDialogRunner();

}  // namespace px
