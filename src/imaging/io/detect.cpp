// Format detection by content: each test peeks at the bytes from the stream's position
// and puts the position back.
#include "imaging/io/detect.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "imaging/io/params.h"
#include "imaging/io/registry.h"
#include "platform/byte_order.h"

namespace px {

namespace {

constexpr int kJPEGScanLength = 150;  // offsets at which a JPEG start of image is looked for

// Up to count bytes from the position; the position is restored.
std::vector<uint8_t> Peek(TPxStream& stream, int64_t count) {
  const int64_t pos = stream.Position();
  std::vector<uint8_t> bytes(static_cast<size_t>(count));
  const int64_t got = std::clamp<int64_t>(stream.Read(bytes.data(), count), 0, count);
  bytes.resize(static_cast<size_t>(got));
  stream.SetPosition(pos);
  return bytes;
}

// The first bytes read as text: at most count of them, ending before the first zero byte.
std::string Text(const std::vector<uint8_t>& bytes, size_t count) {
  std::string text;
  for (size_t i = 0; i < std::min(count, bytes.size()) && bytes[i] != 0; ++i) text.push_back(static_cast<char>(bytes[i]));
  return text;
}

bool StartsWith(const std::vector<uint8_t>& bytes, size_t offset, const char* literal) {
  const size_t n = std::strlen(literal);
  return bytes.size() >= offset + n && std::memcmp(bytes.data() + offset, literal, n) == 0;
}

bool IsJPEGWithin150(TPxStream& stream) {
  const std::vector<uint8_t> b = Peek(stream, kJPEGScanLength + 2);
  for (size_t i = 0; i + 2 < b.size() && i < kJPEGScanLength; ++i)
    if (b[i] == 0xFF && b[i + 1] == 0xD8 && b[i + 2] == 0xFF) return true;
  return false;
}

int DetectStreamFormatUnguarded(TPxStream& stream) {
  const int64_t start = stream.Position();
  const int64_t size = stream.Size();
  const std::vector<uint8_t> head = Peek(stream, 16);

  if (size > 12 && Text(head, 5) == "JFIF") return ioJPEG;  // stream header of a JPEG
  if (size > 13 && StartsWith(head, 0, "GIF")) return ioGIF;
  if (size > 12 && Text(head, 5) == "PCX2") return ioPCX;  // stream header of a PCX
  if (size > 4 && Text(head, 4) == "PCX") return ioPCX;
  if (size > 14 && head.size() >= 2 && Load16(head.data(), true) == 0x4D42) return ioBMP;
  if (size > 128 && head.size() >= 2 && head[0] == 0x0A && head[1] <= 5) return ioPCX;
  if (size > 12 && Text(head, 5) == "TIFF") return ioTIFF;  // stream header of a TIFF
  bool raw = false;
  if (IsTIFFHeader(stream, &raw) && !raw) return ioTIFF;
  if (size > 8 && head.size() >= 4 && head[0] == 0x89 && StartsWith(head, 1, "PNG")) return ioPNG;
  if (IsTGAHeader(stream)) return ioTGA;
  if (StartsWith(head, 0, "RIFF") && StartsWith(head, 8, "AVI ")) return ioAVI;
  if (IsJPEGWithin150(stream)) return ioJPEG;

  const auto& list = FileFormatList();
  for (size_t i = 0; i < list.size(); ++i) {
    const TPxFileFormatInfo& info = *list[i];
    if (!info.TryFunction) continue;
    stream.SetPosition(start);
    const bool found = info.TryFunction(stream, info.FileType);
    stream.SetPosition(start);
    if (found) return info.FileType;
  }
  if (raw) return ioRAW;  // TIFF-structured camera raw
  return ioUnknown;
}

}  // namespace

bool IsTIFFHeader(TPxStream& stream, bool* rawOut) {
  if (rawOut) *rawOut = false;
  const int64_t start = stream.Position();
  const int64_t size = stream.Size();
  if (size <= 8) return false;
  const std::vector<uint8_t> head = Peek(stream, 9);
  if (head.size() < 8) return false;
  const bool little = head[0] == 'I' && head[1] == 'I';
  const bool big = head[0] == 'M' && head[1] == 'M';
  if (!little && !big) return false;
  const uint32_t offset = Load32(head.data() + 4, little);
  if (offset >= size) return false;
  if (big && head.size() > 8 && head[8] == 0xBA) return false;

  // The first directory: an entry count, then 12-byte entries (tag, type, count, value).
  stream.SetPosition(start + offset);
  const std::vector<uint8_t> countBytes = Peek(stream, 2);
  if (countBytes.size() < 2) {
    stream.SetPosition(start);
    return false;
  }
  const int entries = Load16(countBytes.data(), little);
  stream.SetPosition(start + offset + 2);
  const std::vector<uint8_t> dir = Peek(stream, int64_t{entries} * 12);
  stream.SetPosition(start);
  if (dir.size() < static_cast<size_t>(entries) * 12) return false;

  bool hasWidth = false, hasHeight = false, hasSubIFDs = false, hasEPStandard = false, rawTag = false;
  uint32_t width = 0, height = 0;
  for (int i = 0; i < entries; ++i) {
    const uint8_t* e = dir.data() + static_cast<size_t>(i) * 12;
    const uint16_t tag = Load16(e, little);
    const uint16_t type = Load16(e + 2, little);
    const uint32_t count = Load32(e + 4, little);
    const uint32_t value = type == 3 ? Load16(e + 8, little) : Load32(e + 8, little);
    switch (tag) {
      case 256: hasWidth = true, width = value; break;
      case 257: hasHeight = true, height = value; break;
      case 330: hasSubIFDs = true; break;
      case 37398: hasEPStandard = true; break;
      case 50706: rawTag = rawTag || (type == 1 && count == 4); break;  // DNG version
      case 262: rawTag = rawTag || (type == 3 && count == 1 && (value == 32803 || value == 34892)); break;
      default: break;
    }
  }
  if (!hasWidth || !hasHeight) return false;
  if (rawOut) *rawOut = rawTag || (hasSubIFDs && hasEPStandard && width < 200 && height < 200);
  return true;
}

bool IsTGAHeader(TPxStream& stream) {
  const std::vector<uint8_t> h = Peek(stream, 18);
  if (h.size() < 18) return false;
  const uint8_t type = h[2], depth = h[16], mapType = h[1];
  if (type != 1 && type != 2 && type != 3 && type != 9 && type != 10 && type != 11) return false;
  if (depth != 1 && depth != 4 && depth != 8 && depth != 16 && depth != 24 && depth != 32) return false;
  if (mapType > 1) return false;
  if (Load16(h.data() + 12, true) == 0 || Load16(h.data() + 14, true) == 0) return false;
  // "P2".."P6" followed by a blank, '#' or a line feed starts a portable pixmap.
  const bool pixmap = h[0] == 0x50 && h[1] >= 0x32 && h[1] <= 0x36 && (h[2] == 0x20 || h[2] == 0x23 || h[2] == 0x0A);
  return !pixmap;
}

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
