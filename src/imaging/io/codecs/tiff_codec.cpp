// The TIFF entry of the codec table.
#include "imaging/io/codecs/codec.h"
#include "imaging/io/codecs/peek.h"
#include "imaging/io/codecs/tiff_format.h"
#include "platform/byte_order.h"

namespace px {

// Looks for a byte-order mark and a first directory that holds both tag 256 and tag 257, without
// moving the stream: every path after the directory seek puts the position back to start. rawOut,
// when given, is cleared first and is set only when the function returns true.
bool IsTIFFHeader(TPxStream& stream, bool* rawOut) {
  if (rawOut) *rawOut = false;
  const int64_t start = stream.Position();
  const int64_t size = stream.Size();
  if (size <= 8) return false;
  // Nine bytes are asked for, but eight are enough. The ninth is checked only in the MM branch
  // below.
  const std::vector<uint8_t> head = PeekBytes(stream, 9);
  if (head.size() < 8) return false;
  const bool little = head[0] == 'I' && head[1] == 'I';
  const bool big = head[0] == 'M' && head[1] == 'M';
  if (!little && !big) return false;
  const uint32_t offset = Load32(head.data() + 4, little);
  // Offsets count from the start of the file. An offset at or past the stream size cannot hold a
  // directory.
  if (offset >= size) return false;
  if (big && head.size() > 8 && head[8] == 0xBA) return false;

  // The first directory: an entry count, then 12-byte entries (tag, type, count, value).
  stream.SetPosition(start + offset);
  const std::vector<uint8_t> countBytes = PeekBytes(stream, 2);
  if (countBytes.size() < 2) {
    stream.SetPosition(start);
    return false;
  }
  const int entries = Load16(countBytes.data(), little);
  stream.SetPosition(start + offset + 2);
  // At most 65535 entries of 12 bytes each, so at most 786420 bytes. A directory cut short by the
  // end of the stream fails the check that follows.
  const std::vector<uint8_t> dir = PeekBytes(stream, int64_t{entries} * 12);
  stream.SetPosition(start);
  if (dir.size() < static_cast<size_t>(entries) * 12) return false;

  bool hasWidth = false, hasHeight = false, hasSubIFDs = false, hasEPStandard = false, rawTag = false;
  uint32_t width = 0, height = 0;
  for (int i = 0; i < entries; ++i) {
    const uint8_t* e = dir.data() + static_cast<size_t>(i) * 12;
    const uint16_t tag = Load16(e, little);
    const uint16_t type = Load16(e + 2, little);
    const uint32_t count = Load32(e + 4, little);
    // A SHORT value sits in the first two bytes of the value field. Every other type is read as 32
    // bits, in the file's byte order.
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
  // Counts as raw when a raw tag was seen, or when the directory has both SubIFDs and the EP
  // standard tag and its size is under 200 by 200. For example, a 160 by 120 first directory with
  // both tags gives true.
  if (rawOut) *rawOut = rawTag || (hasSubIFDs && hasEPStandard && width < 200 && height < 200);
  return true;
}

namespace {

// A TIFF whose first directory does not look like a camera's raw file.
bool IsTIFF(TPxStream& stream) {
  bool raw = false;
  return IsTIFFHeader(stream, &raw) && !raw;
}

}  // namespace

const TPxCodec& TIFFCodec() {
  // Built once, on the first call. Each later call returns the same table entry.
  static const TPxCodec codec = [] {
    TPxCodec c;
    c.FileType = ioTIFF;
    c.Read = [](TPxCodecContext& x) {
      int pages = 0;
      // Alpha is always requested, and Preview reads only the parameters. The page count is thrown
      // away.
      DecodeTIFFStream(x.Bitmap, x.Stream, pages, x.Params, x.Progress, x.AlphaMask, false, x.Preview);
    };
    c.Write = [](TPxCodecContext& x) { EncodeTIFFStream(x.Stream, x.Bitmap, x.Params, x.Progress); };
    c.Detect = IsTIFF;
    c.StreamHeaderTag = "TIFF";
    c.ReadsFilesAhead = true;
    c.ReadsStreamsAhead = true;
    return c;
  }();
  return codec;
}

}  // namespace px
