#pragma once

// The decisions of the save dialog, apart from any window: the attached input/output
// object and the backup of its parameters, the format of the name and type on screen,
// the "Advanced" button, and the name the dialog hands back.

#include <memory>
#include <string>
#include <vector>

#include "imaging/io/imageio.h"
#include "imaging/io/registry.h"
#include "platform/exceptions.h"

namespace app {

// The save dialog was run without an input/output object.
class EIOError : public px::Exception {
  using px::Exception::Exception;
};

class TSaveImageDialogCore {
 public:
  TSaveImageDialogCore();
  ~TSaveImageDialogCore();

  // The object whose parameters the dialog edits and whose picture "Advanced" shows.
  px::TImageIO* AttachedImageIO = nullptr;
  // "*.jpg": the extension used when neither the name nor the type gives a format.
  std::string DefaultExt;

  // "Description|*.ext|...": the types of the list, one extension each.
  void SetFilter(const std::string& filter);
  const std::string& Filter() const { return fFilter; }
  int TypeCount() const { return static_cast<int>(fTypes.size()); }
  const std::string& TypeDescription(int filterIndex) const;
  // "tif" for "*.tif" ("" out of range or for a pattern without an extension).
  std::string TypeExtension(int filterIndex) const;
  // The selected type, counted from 1.
  int FilterIndex() const { return fFilterIndex; }

  // Before the dialog shows: raises EIOError without an attached object, keeps a copy
  // of its parameters and picks the format of the starting name and type.
  void Begin(const std::string& name, int filterIndex);
  // The user edited the name: the format and FileType follow.
  void NameChanged(const std::string& name);
  // The user picked another type: a known extension of the name becomes the type's.
  // Returns the name the edit shows afterwards.
  std::string TypeChanged(int filterIndex, const std::string& name);

  // The format the name and type on screen give (null: none).
  const px::TPxFileFormatInfo* Format() const { return fFormat; }
  // "Advanced" is enabled while the format has a page of parameters.
  bool AdvancedEnabled() const;
  // "Advanced": FileType follows the format and the form shows its page; true on OK.
  bool Advanced();

  // OK: a name without an extension, or with one no writer knows, gets the type's
  // extension. Returns the name to save to, also kept in FileName().
  std::string Accept(const std::string& name);
  // Cancel: the parameters held before Begin come back.
  void Cancel();
  const std::string& FileName() const { return fFileName; }

  // The format for a name with the type filterIndex selected: the name's extension when
  // a writer knows it, else the type's extension, else DefaultExt.
  const px::TPxFileFormatInfo* FormatFor(const std::string& name, int filterIndex) const;

 private:
  struct TType {
    std::string Description, Pattern;
  };
  void Follow(const std::string& name);

  std::string fFilter;
  std::vector<TType> fTypes;
  int fFilterIndex = 1;
  const px::TPxFileFormatInfo* fFormat = nullptr;
  std::unique_ptr<px::TIOParamsVals> fBackup;
  std::string fName;
  std::string fFileName;
};

// The extension of a file name without its dot ("" for none; a trailing dot counts as
// none).
std::string NameExtension(const std::string& name);

}  // namespace app
