#pragma once

// The process-wide list of file formats: names, extensions and capabilities, in the
// order lookups walk it. Built-in formats are reached through their code; formats an
// application adds carry their own reader, writer and detector.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/buffer/pxbitmap.h"
#include "imaging/io/params.h"
#include "imaging/io/progress.h"
#include "platform/object.h"
#include "platform/set.h"
#include "platform/stream.h"

namespace px {

// Which page of advanced options the save dialog shows for a format.
enum TPreviewParamsItem : uint8_t { ppALL, ppAUTO, ppJPEG, ppTIFF, ppGIF, ppBMP, ppPCX, ppPNG, ppTGA, ppJ2000 };
using TPreviewParams = TSet<TPreviewParamsItem>;

// An application-added format's codec. Readers fill params (and, unless preview, the
// bitmap); any of them may set *progress.Aborting on bad data.
using TPxReadImageStream = std::function<void(TPxStream& stream, TPxBitmap& bitmap, TIOParamsVals& params,
                                              TProgressRec& progress, bool preview)>;
using TPxWriteImageStream =
    std::function<void(TPxStream& stream, TPxBitmap& bitmap, TIOParamsVals& params, TProgressRec& progress)>;
// True when the stream, read from its position, holds the format tryingFormat.
using TPxTryImageStream = std::function<bool(TPxStream& stream, int tryingFormat)>;

// One registry entry. For built-in formats (InternalFormat) the three procedures are
// do-nothing placeholders that only mark what the format can do; for an added format
// they are its codec.
class TPxFileFormatInfo : public TObject {
 public:
  int FileType = ioUnknown;
  std::string FullName;
  std::string Extensions;  // upper case, ";"-separated, the main one first
  bool InternalFormat = false;
  TPreviewParams DialogPage;
  TPxReadImageStream ReadFunction;
  TPxWriteImageStream WriteFunction;
  TPxTryImageStream TryFunction;

  // The first extension ("" when there is none).
  std::string MainExtension() const;
  // Compares without case; a leading dot is ignored; an empty extension matches nothing.
  bool HasExtension(std::string_view ext) const;
};

// The entries in registration order. Built on first use with the built-in formats.
const std::vector<std::unique_ptr<TPxFileFormatInfo>>& FileFormatList();
// The first entry with that code, or null.
TPxFileFormatInfo* FileFormatInfoByType(int fileType);
// The first entry listing the extension ("JPG", ".jpg" and "jpg" alike), or null.
TPxFileFormatInfo* FileFormatInfoByExtension(std::string_view ext);
// Appends an entry.
void RegisterFileFormat(std::unique_ptr<TPxFileFormatInfo> info);
// Removes and frees the first entry with that code.
void UnregisterFileFormat(int fileType);

// Lower case, ASCII only: the form extensions are compared in.
std::string LowerCaseAscii(std::string_view text);

}  // namespace px
