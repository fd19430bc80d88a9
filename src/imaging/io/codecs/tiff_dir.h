#pragma once

// The structure of a TIFF file up to, not including, its pixels: the header, the chain
// of image file directories (IFDs), the tags of one page with their defaults, the EXIF
// and GPS directories, and the page parameters they give. JPEG reads the TIFF structure
// of an EXIF marker with it; the TIFF reader continues from a TTIFFPage to the pixels.
//
// Every offset counts from the position where the header starts (the base). Every value
// read is bounds-checked against the stream: a value whose bytes lie outside it reads as
// absent, so nothing here allocates more than the data holds.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "imaging/io/codecs/tiff_format.h"
#include "imaging/io/params.h"
#include "imaging/io/progress.h"
#include "platform/stream.h"

namespace px {

// Bytes per value of a type; 0 for types TIFF 6.0 does not know.
int TIFFTypeSize(uint16_t type);

// One 12-byte directory entry; Field holds the value field's four bytes as stored.
struct TTIFFEntry {
  uint16_t Tag = 0;
  uint16_t Type = 0;
  uint32_t Count = 0;
  std::array<uint8_t, 4> Field{};
};

// A TIFF structure in a stream: header, directories and bounds-checked value access.
class TTIFFFile {
 public:
  // The header starts at the stream's current position.
  explicit TTIFFFile(TPxStream& stream);

  // Reads the 8-byte header: byte order ("II" or "MM"; anything else fails), the magic
  // number (not tested) and the first IFD's offset.
  bool ReadHeader();
  bool BigEndian() const { return fBigEndian; }
  uint32_t FirstIFD() const { return fFirstIFD; }
  int64_t Base() const { return fBase; }
  // Bytes from the base to the stream's end.
  int64_t Size() const { return fSize; }

  // Reads the entries of the IFD at offset and its next-IFD offset (0 when the stream
  // ends before it). False when the entry count or the entries lie outside the stream.
  bool ReadIFD(uint32_t offset, std::vector<TTIFFEntry>& entries, uint32_t& next);
  // The entry count and next offset only, without reading the entries.
  bool PeekIFD(uint32_t offset, int& count, uint32_t& next);

  // Bytes of the value, or of its first maxValues values (inside the entry when the
  // whole value fits in 4 bytes, else at the offset the entry names); empty when they lie
  // outside the stream or the type is unknown.
  std::vector<uint8_t> ValueBytes(const TTIFFEntry& e, size_t maxValues = SIZE_MAX);
  // The values as integers (BYTE, SHORT, LONG, their signed forms, IFD; rationals
  // truncated), at most maxCount of them.
  std::vector<int64_t> Ints(const TTIFFEntry& e, size_t maxCount = SIZE_MAX);
  // The values as numbers (rationals as numerator / denominator, a denominator of 0
  // taken as 1).
  std::vector<double> Numbers(const TTIFFEntry& e, size_t maxCount = SIZE_MAX);
  int64_t Int(const TTIFFEntry& e, int64_t fallback);
  double Number(const TTIFFEntry& e, double fallback);
  // ASCII up to the first zero byte.
  std::string Text(const TTIFFEntry& e);

  uint16_t U16(const uint8_t* p) const;
  uint32_t U32(const uint8_t* p) const;

 private:
  TPxStream& fStream;
  int64_t fBase;
  int64_t fSize;
  bool fBigEndian = false;
  uint32_t fFirstIFD = 0;
};

// The entry with that tag, or null.
const TTIFFEntry* FindTIFFEntry(const std::vector<TTIFFEntry>& entries, uint16_t tag);

// Everything one page's tags say, with the defaults of absent tags. The TIFF reader
// decodes pixels from this.
struct TTIFFPage {
  bool BigEndian = false;
  int Width = 0, Height = 0;
  std::vector<int> BitsPerSample{1};
  int Compression = 1;
  int Photometric = 2;
  int FillOrder = 1;
  std::vector<int64_t> StripOffsets, StripByteCounts;
  int Orientation = 1;
  int SamplesPerPixel = 1;
  int64_t RowsPerStrip = 0;  // limited to the height
  double XResolution = 0, YResolution = 0;
  int PlanarConfig = 1;
  double XPosition = 0, YPosition = 0;
  uint32_t T4Options = 0, T6Options = 0;
  int ResolutionUnit = 2;
  int PageNumber = -1, PageCount = -1;
  int Predictor = 1;
  std::vector<int64_t> ColorMapRaw;  // tag 320 as stored: all reds, greens, blues
  int64_t TileWidth = -1, TileLength = -1;
  std::vector<int64_t> TileOffsets, TileByteCounts;
  std::vector<int> ExtraSamples;  // at most 10
  std::vector<uint8_t> JPEGTables;
  // Old-style JPEG fields (512 to 515, and 517 to 521 per sample, up to 7 samples).
  int JPEGProc = 0;
  int64_t JPEGInterchangeFormat = 0, JPEGInterchangeFormatLength = 0;
  bool HasJPEGInterchangeFormat = false;
  int JPEGRestartInterval = 0;
  std::array<int64_t, 7> JPEGLosslessPredictors{}, JPEGPointTransforms{}, JPEGQTables{}, JPEGDCTables{}, JPEGACTables{};
  std::array<int, 2> YCbCrSubsampling{2, 2};
  // Sub-IFD offsets (tag 330).
  std::vector<int64_t> SubIFDs;
  // Every entry of the page's IFD, for tags this structure does not name.
  std::vector<TTIFFEntry> Entries;
};

// The first half of reading a TIFF page: header, IFD chain, the page TIFF_ImageIndex (or
// its sub-IFD TIFF_SubIndex), its EXIF and GPS directories, and the page parameters
// written into params. pageCount receives the number of IFDs in the chain. A wrong
// byte-order mark, a missing page or bits per sample that differ set the abort flag and
// return false; parameters read until then stay. This is all the TIFF reader does with
// ParamsOnly set, and what JPEG runs on an EXIF block.
bool ReadTIFFDirectory(TPxStream& stream, TIOParamsVals& params, TProgressRec& progress, int& pageCount,
                       TTIFFPage* page = nullptr);

// The colour map of a page: 2^bits entries from the stored reds, greens and blues, as
// 8-bit values when all are below 256, else by their high bytes. Empty when the page
// has none (or too few values for its depth).
std::vector<TRGB> TIFFColorMap(const TTIFFPage& page);

}  // namespace px
