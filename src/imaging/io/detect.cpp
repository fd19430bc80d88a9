// Format detection by content: the codec table's stream headers and detectors, then the
// formats an application added. Each test peeks at the bytes from the stream's position
// and puts the position back.
#include "imaging/io/detect.h"

#include <span>
#include <system_error>
#include <vector>

#include "imaging/io/codecs/codec.h"
#include "imaging/io/codecs/peek.h"
#include "imaging/io/codecs/tiff_format.h"
#include "imaging/io/params.h"
#include "imaging/io/registry.h"

namespace px {

namespace {

int DetectStreamFormatUnguarded(TPxStream& stream) {
  const int64_t start = stream.Position();
  const int64_t size = stream.Size();
  const std::vector<uint8_t> head = PeekBytes(stream, 16);
  const std::span<const TPxCodec* const> codecs = BuiltInCodecs();

  // The optional stream headers, then the signatures.
  for (const TPxCodec* codec : codecs)
    if (codec->StreamHeaderTag && size > 12 && PeekedText(head, 5) == codec->StreamHeaderTag) return codec->FileType;
  for (const TPxCodec* codec : codecs)
    if (codec->Detect && !codec->DetectsWeakly && codec->Detect(stream)) return codec->FileType;
  if (StartsWith(head, 0, "RIFF") && StartsWith(head, 8, "AVI ")) return ioAVI;
  // Weak tests last, so a signature never loses to them.
  for (const TPxCodec* codec : codecs)
    if (codec->Detect && codec->DetectsWeakly && codec->Detect(stream)) return codec->FileType;

  const auto& list = FileFormatList();
  for (size_t i = 0; i < list.size(); ++i) {
    const TPxFileFormatInfo& info = *list[i];
    if (!info.TryFunction) continue;
    stream.SetPosition(start);
    const bool found = info.TryFunction(stream, info.FileType);
    stream.SetPosition(start);
    if (found) return info.FileType;
  }
  bool raw = false;
  if (IsTIFFHeader(stream, &raw) && raw) return ioRAW;  // TIFF-structured camera raw
  return ioUnknown;
}

}  // namespace

int DetectStreamFormat(TPxStream& stream) {
  const int64_t start = stream.Position();
  int result = ioUnknown;
  try {
    result = DetectStreamFormatUnguarded(stream);
  } catch (...) {
    result = ioUnknown;
  }
  stream.SetPosition(start);
  return result;
}

int DetectFileFormat(const std::filesystem::path& fileName, bool verifyExtension) {
  std::error_code ec;
  if (fileName.empty() || !std::filesystem::is_regular_file(fileName, ec)) return ioUnknown;
  int result = ioUnknown;
  try {
    TPxFileStream file(fileName, fmOpenRead);
    result = DetectStreamFormat(file);
  } catch (...) {
    result = ioUnknown;
  }
  const TPxFileFormatInfo* entry = FileFormatInfoByExtension(fileName.extension().string());
  if (entry && entry->FileType == ioRAW && result == ioTIFF) result = ioRAW;
  if (entry && !entry->InternalFormat) return entry->FileType;
  if (verifyExtension && result != ioUnknown) {
    if (!entry) return ioUnknown;
    if (result == ioICO || result == ioCUR) return entry->FileType;
    if (entry->FileType != result) return ioUnknown;
  }
  return result;
}

}  // namespace px
