// The format registry: the built-in rows in their fixed order, lookups and additions.
#include "imaging/io/registry.h"

#include <algorithm>

namespace px {

namespace {

// One built-in format: its code, display name, extensions separated by ";", parameters page, and
// whether read and write functions are installed for it.
struct TBuiltInRow {
  int FileType;
  const char* FullName;
  const char* Extensions;
  TPreviewParams DialogPage;
  bool CanRead;
  bool CanWrite;
};

// Registration order is fixed: lookups by extension take the first entry that lists it.
// The formats without a codec in this program are registered with their codes and
// extensions but no capability, so dialogs never offer them.
constexpr TBuiltInRow kBuiltInRows[] = {
    {ioTIFF, "TIFF Bitmap", "TIF;TIFF;FAX;G3N;G3F;XIF", {ppTIFF}, true, true},
    {ioGIF, "CompuServe Bitmap", "GIF", {ppGIF}, true, true},
    {ioJPEG, "JPEG Bitmap", "JPG;JPEG;JPE;JIF", {ppJPEG}, true, true},
    {ioPCX, "PaintBrush", "PCX", {ppPCX}, true, true},
    {ioBMP, "Windows Bitmap", "BMP;DIB;RLE", {ppBMP}, true, true},
    {ioBMPRAW, "Raw Bitmap", "", {}, false, false},
    {ioICO, "Windows Icon", "ICO", {}, false, false},
    {ioCUR, "Windows Cursor", "CUR", {}, false, false},
    {ioPNG, "Portable Network Graphics", "PNG", {ppPNG}, true, true},
    {ioDICOM, "DICOM Medical Image", "DCM;DIC;DICOM;V2", {}, false, false},
    {ioWMF, "Windows Metafile", "WMF", {}, false, false},
    {ioEMF, "Enhanced Windows Metafile", "EMF", {}, false, false},
    {ioTGA, "Targa Bitmap", "TGA;TARGA;VDA;ICB;VST;PIX", {ppTGA}, true, true},
    {ioPXM, "Portable Pixmap", "PXM;PPM;PGM;PBM", {}, false, false},
    {ioWBMP, "Wireless Bitmap", "WBMP", {}, false, false},
    {ioJP2, "JPEG2000", "JP2", {ppJ2000}, false, false},
    {ioJ2K, "JPEG2000 Code Stream", "J2K;JPC;J2C", {ppJ2000}, false, false},
    {ioPS, "PostScript", "PS;EPS", {}, false, false},
    {ioPDF, "Adobe PDF", "PDF", {}, false, false},
    {ioDCX, "Multipage PCX", "DCX", {}, false, false},
    {ioRAW,
     "Camera RAW",
     "CRW;CR2;DNG;NEF;RAW;PEF;RAF;X3F;BAY;ORF;SRF;MRW;DCR;SR2;ARW;KDC;MOS;NRW;RW2",
     {},
     false,
     false},
    {ioPSD, "Photoshop PSD", "PSD;PSB", {}, false, false},
    {ioIEV, "Vectorial objects", "IEV", {}, false, false},
    {ioLYR, "Layers", "LYR", {}, false, false},
    {ioALL, "Layers and objects", "ALL", {}, false, false},
    // HD Photo (29) is registered only where the platform's imaging codecs exist; not here.
};

// Built once on first call, in kBuiltInRows order, with every entry marked internal; later
// registrations are appended after these, so built-in rows come first in every lookup.
std::vector<std::unique_ptr<TPxFileFormatInfo>>& Registry() {
  static std::vector<std::unique_ptr<TPxFileFormatInfo>> list = [] {
    std::vector<std::unique_ptr<TPxFileFormatInfo>> rows;
    for (const TBuiltInRow& row : kBuiltInRows) {
      auto info = std::make_unique<TPxFileFormatInfo>();
      info->FileType = row.FileType;
      info->FullName = row.FullName;
      info->Extensions = row.Extensions;
      info->InternalFormat = true;
      info->DialogPage = row.DialogPage;
      // Only rows flagged CanRead or CanWrite get a read or write function; every row gets a try
      // function that answers false for any stream.
      if (row.CanRead) info->ReadFunction = [](TPxStream&, TPxBitmap&, TIOParamsVals&, TProgressRec&, bool) {};
      if (row.CanWrite) info->WriteFunction = [](TPxStream&, TPxBitmap&, TIOParamsVals&, TProgressRec&) {};
      info->TryFunction = [](TPxStream&, int) { return false; };
      rows.push_back(std::move(info));
    }
    return rows;
  }();
  return list;
}

}  // namespace

// Only A-Z are changed and every other byte passes through, so the result does not depend on the
// locale.
std::string LowerCaseAscii(std::string_view text) {
  std::string s(text);
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// The text before the first ";", or all of it when there is none: "TIF;TIFF" gives "TIF", and an
// empty list gives "".
std::string TPxFileFormatInfo::MainExtension() const { return Extensions.substr(0, Extensions.find(';')); }

// A leading dot is dropped and an empty extension never matches. Example: ".tiff" against
// "TIF;TIFF" first compares "tif" (length 3, no match), then "tiff" at 4-8, which matches. The
// loop ends once start passes the end of the list.
bool TPxFileFormatInfo::HasExtension(std::string_view ext) const {
  if (!ext.empty() && ext.front() == '.') ext.remove_prefix(1);
  if (ext.empty()) return false;
  const std::string wanted = LowerCaseAscii(ext);
  const std::string all = LowerCaseAscii(Extensions);
  size_t start = 0;
  while (start <= all.size()) {
    const size_t end = std::min(all.find(';', start), all.size());
    if (all.compare(start, end - start, wanted) == 0 && end - start == wanted.size()) return true;
    start = end + 1;
  }
  return false;
}

const std::vector<std::unique_ptr<TPxFileFormatInfo>>& FileFormatList() { return Registry(); }

// The first entry with the code wins, so a later entry with the same code is never returned.
TPxFileFormatInfo* FileFormatInfoByType(int fileType) {
  for (const auto& info : Registry())
    if (info->FileType == fileType) return info.get();
  return nullptr;
}

// Walks in registration order and returns the first entry that lists the extension; "jpg" finds
// the JPEG row.
TPxFileFormatInfo* FileFormatInfoByExtension(std::string_view ext) {
  for (const auto& info : Registry())
    if (info->HasExtension(ext)) return info.get();
  return nullptr;
}

// A null pointer is ignored. An appended format cannot take over an extension or code already held
// by an earlier entry.
void RegisterFileFormat(std::unique_ptr<TPxFileFormatInfo> info) {
  if (info) Registry().push_back(std::move(info));
}

// Removes and destroys only the first entry with the code, so pointers to it from earlier lookups
// no longer point to a live entry; an unknown code changes nothing.
void UnregisterFileFormat(int fileType) {
  auto& list = Registry();
  const auto it = std::find_if(list.begin(), list.end(), [&](const auto& info) { return info->FileType == fileType; });
  if (it != list.end()) list.erase(it);
}

}  // namespace px
