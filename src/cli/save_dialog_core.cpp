/*
 * Decides, without a window, which writable format the save dialog's name and type stand for.
 * SetFilter splits the filter into types. Begin backs up the attached object's parameters. Follow
 * runs on every name or type change and on Accept: it sets fFormat and copies the format's
 * FileType into those parameters. Advanced opens the format's page, Accept completes the name with
 * an extension, and Cancel restores the backup Begin took.
 */
#include "cli/save_dialog_core.h"

#include <filesystem>

#include "imaging/io/previews.h"

namespace app {

namespace {

// "*.tif" -> "tif", "*.*" and "*" -> "".
std::string PatternExtension(const std::string& pattern) {
  // Only the first pattern of a ";"-separated list counts, so "*.jpg;*.jpeg" gives "jpg".
  const std::string first = pattern.substr(0, pattern.find(';'));
  const size_t dot = first.rfind('.');
  if (dot == std::string::npos) return "";
  const std::string ext = first.substr(dot + 1);
  return ext.find_first_of("*?") == std::string::npos ? ext : "";
}

// The registry entry SaveToFile writes for an extension ("" or unknown: null).
const px::TPxFileFormatInfo* WritableFormat(const std::string& ext) {
  if (ext.empty()) return nullptr;
  // The base name "x" lets SaveFormatOf judge by the extension alone; a format found without a
  // WriteFunction is treated as unknown too.
  const int fileType = px::SaveFormatOf("x." + ext);
  const px::TPxFileFormatInfo* format = fileType == px::ioUnknown ? nullptr : px::FileFormatInfoByType(fileType);
  return format && format->WriteFunction ? format : nullptr;
}

}  // namespace

std::string NameExtension(const std::string& name) {
  const std::string ext = std::filesystem::path(name).extension().string();
  // path::extension keeps the dot, so "a.tif" gives ".tif" and then "tif"; a trailing dot gives
  // "." and so "".
  return ext.size() > 1 ? ext.substr(1) : "";
}

TSaveImageDialogCore::TSaveImageDialogCore() = default;
TSaveImageDialogCore::~TSaveImageDialogCore() = default;

void TSaveImageDialogCore::SetFilter(const std::string& filter) {
  fFilter = filter;
  fTypes.clear();
  size_t at = 0;
  // Fields are read in "description|pattern" pairs: "JPEG|*.jpg|TIFF|*.tif" gives two types, and a
  // trailing description with no bar after it is dropped.
  while (at <= filter.size()) {
    const size_t bar = filter.find('|', at);
    if (bar == std::string::npos) break;
    size_t end = filter.find('|', bar + 1);
    if (end == std::string::npos) end = filter.size();
    fTypes.push_back({filter.substr(at, bar - at), filter.substr(bar + 1, end - bar - 1)});
    at = end + 1;
  }
}

const std::string& TSaveImageDialogCore::TypeDescription(int filterIndex) const {
  static const std::string none;
  // An out-of-range index returns a static empty string, so the returned reference stays valid.
  return filterIndex >= 1 && filterIndex <= TypeCount() ? fTypes[filterIndex - 1].Description : none;
}

std::string TSaveImageDialogCore::TypeExtension(int filterIndex) const {
  return filterIndex >= 1 && filterIndex <= TypeCount() ? PatternExtension(fTypes[filterIndex - 1].Pattern) : "";
}

const px::TPxFileFormatInfo* TSaveImageDialogCore::FormatFor(const std::string& name, int filterIndex) const {
  if (const px::TPxFileFormatInfo* byName = WritableFormat(NameExtension(name))) return byName;
  // A bare name (or one whose extension no writer knows) is saved with the type's
  // extension, so the type's format is the one the file gets.
  if (const px::TPxFileFormatInfo* byType = WritableFormat(TypeExtension(filterIndex))) return byType;
  return WritableFormat(PatternExtension(DefaultExt));
}

void TSaveImageDialogCore::Follow(const std::string& name) {
  fName = name;
  fFormat = FormatFor(name, fFilterIndex);
  // FileType changes only when a format is found, so an unknown name leaves the previous FileType
  // in the parameters.
  if (fFormat && AttachedImageIO) AttachedImageIO->Params().FileType = fFormat->FileType;
}

void TSaveImageDialogCore::Begin(const std::string& name, int filterIndex) {
  if (!AttachedImageIO) throw EIOError("Cannot execute TSaveImageDialog with AttachedImageIO empty.");
  fBackup = std::make_unique<px::TIOParamsVals>();
  fBackup->Assign(AttachedImageIO->Params());
  fFilterIndex = filterIndex;
  fFileName.clear();
  Follow(name);
}

void TSaveImageDialogCore::NameChanged(const std::string& name) { Follow(name); }

std::string TSaveImageDialogCore::TypeChanged(int filterIndex, const std::string& name) {
  fFilterIndex = filterIndex;
  std::string shown = name;
  const std::string typeExt = TypeExtension(filterIndex);
  // Only an extension a writer knows is replaced: "my.photo" keeps its whole name.
  if (!typeExt.empty() && WritableFormat(NameExtension(name))) {
    std::filesystem::path path(name);
    path.replace_extension("." + typeExt);
    shown = path.string();
  }
  Follow(shown);
  return shown;
}

bool TSaveImageDialogCore::AdvancedEnabled() const {
  if (!fFormat) return false;
  const px::TPreviewParams pages = px::PreviewPageOf(fFormat->FileType);
  return !pages.Empty() && !(fFormat->DialogPage * pages).Empty();
}

bool TSaveImageDialogCore::Advanced() {
  if (!AttachedImageIO || !AdvancedEnabled()) return false;
  AttachedImageIO->Params().FileType = fFormat->FileType;
  return AttachedImageIO->DoPreviews(fFormat->DialogPage);
}

std::string TSaveImageDialogCore::Accept(const std::string& name) {
  std::string result = name;
  if (!WritableFormat(NameExtension(name))) {
    const std::string typeExt = TypeExtension(fFilterIndex);
    std::string ext = typeExt.empty() ? PatternExtension(DefaultExt) : typeExt;
    if (!ext.empty()) {
      // A trailing dot is dropped first, so "photo." becomes "photo.tif" rather than "photo..tif".
      if (!result.empty() && result.back() == '.') result.pop_back();
      result += "." + ext;
    }
  }
  Follow(result);
  fFileName = result;
  return result;
}

void TSaveImageDialogCore::Cancel() {
  // Without an earlier Begin there is no backup and the parameters stay as they are; the backup is
  // released either way.
  if (AttachedImageIO && fBackup) AttachedImageIO->Params().Assign(*fBackup);
  fBackup.reset();
}

}  // namespace app
