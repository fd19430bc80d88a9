// TIFF 6.0 header, IFD chain and tag reading, in both byte orders, with the page
// parameters and the EXIF, GPS and interoperability directories.

#include "imaging/io/codecs/tiff_dir.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <set>

#include "imaging/io/codecs/exif_tags.h"
#include "imaging/io/codecs/iptc.h"
#include "platform/byte_order.h"
#include "platform/numeric.h"

namespace px {

namespace {

// Reads count bytes at the offset from the base; false when they are not all there.
bool ReadAt(TPxStream& stream, int64_t base, int64_t size, uint64_t offset, void* out, size_t count) {
  // The bounds test never adds offset and count, so it cannot overflow. For example, with size
  // 100, offset 90 and count 20, the test 20 > 10 fails. Offsets count from base.
  if (offset > static_cast<uint64_t>(size) || count > static_cast<uint64_t>(size) - offset) return false;
  stream.SetPosition(base + static_cast<int64_t>(offset));
  return stream.Read(out, static_cast<int64_t>(count)) == static_cast<int64_t>(count);
}

int ClampInt(int64_t v) {
  return static_cast<int>(std::clamp<int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

TIOTIFFCompression CompressionFromTag(int code, uint32_t t4Options) {
  switch (code) {
    case tcNone: return ioTIFF_UNCOMPRESSED;
    case tcCCITTRLE: return ioTIFF_CCITT1D;
    // In Group 3, the T4 two-dimensional bit chooses between the 2D and 1D kinds.
    case tcCCITTT4: return (t4Options & kTIFFT4TwoDimensional) ? ioTIFF_G3FAX2D : ioTIFF_G3FAX1D;
    case tcCCITTT6: return ioTIFF_G4FAX;
    case tcLZW: return ioTIFF_LZW;
    case tcOldJPEG: return ioTIFF_OLDJPEG;
    case tcJPEG: return ioTIFF_JPEG;
    case tcAdobeDeflate: return ioTIFF_DEFLATE;
    case tcPackBits: return ioTIFF_PACKBITS;
    case tcDeflate: return ioTIFF_ZIP;
    default: return ioTIFF_UNKNOWN;
  }
}

// Reads the tags of one page's IFD into page.
void ReadPageTags(TTIFFFile& file, const std::vector<TTIFFEntry>& entries, TTIFFPage& page, int getTile) {
  page.Entries = entries;
  page.BigEndian = file.BigEndian();
  auto find = [&entries](uint16_t tag) { return FindTIFFEntry(entries, tag); };
  // Each helper gives the fallback when the tag is absent. The integer and number helpers also
  // give it when the value cannot be read.
  auto integer = [&](uint16_t tag, int64_t fallback) {
    const TTIFFEntry* e = find(tag);
    return e ? file.Int(*e, fallback) : fallback;
  };
  auto number = [&](uint16_t tag, double fallback) {
    const TTIFFEntry* e = find(tag);
    return e ? file.Number(*e, fallback) : fallback;
  };
  auto ints = [&](uint16_t tag, size_t maxCount = SIZE_MAX) {
    const TTIFFEntry* e = find(tag);
    return e ? file.Ints(*e, maxCount) : std::vector<int64_t>{};
  };

  page.Width = ClampInt(integer(tagImageWidth, 0));
  page.Height = ClampInt(integer(tagImageLength, 0));
  // Stays -1 on a page that has no tile tags.
  page.TileWidth = integer(tagTileWidth, -1);
  page.TileLength = integer(tagTileLength, -1);
  // For a tile request, the page's size becomes the size of one tile.
  if (getTile != -1) {
    page.Width = ClampInt(page.TileWidth);
    page.Height = ClampInt(page.TileLength);
  }
  page.BitsPerSample.clear();
  for (int64_t v : ints(tagBitsPerSample, 64)) page.BitsPerSample.push_back(ClampInt(v));
  // Reads at most 64 values. With none, the page gets a single 1-bit sample.
  if (page.BitsPerSample.empty()) page.BitsPerSample.push_back(1);
  page.Compression = ClampInt(integer(tagCompression, tcNone));
  page.Photometric = ClampInt(integer(tagPhotometricInterpretation, tpRGB));
  page.FillOrder = ClampInt(integer(tagFillOrder, 1));
  page.StripOffsets = ints(tagStripOffsets);
  page.StripByteCounts = ints(tagStripByteCounts);
  page.Orientation = ClampInt(integer(tagOrientation, 1));
  page.SamplesPerPixel = ClampInt(integer(tagSamplesPerPixel, 1));
  const int64_t rows = integer(tagRowsPerStrip, page.Height);
  // 0 and -1 (2^32 - 1 as a LONG) mean "all rows in one strip".
  page.RowsPerStrip = (rows <= 0 || rows == 0xFFFFFFFFLL || rows > page.Height) ? page.Height : rows;
  page.XResolution = number(tagXResolution, DefaultDpiX());
  page.YResolution = number(tagYResolution, DefaultDpiY());
  page.PlanarConfig = ClampInt(integer(tagPlanarConfiguration, 1));
  page.XPosition = number(tagXPosition, 0);
  page.YPosition = number(tagYPosition, 0);
  page.T4Options = static_cast<uint32_t>(integer(tagT4Options, 0));
  page.T6Options = static_cast<uint32_t>(integer(tagT6Options, 0));
  page.ResolutionUnit = ClampInt(integer(tagResolutionUnit, 2));
  const std::vector<int64_t> pages = ints(tagPageNumber, 2);
  // PageNumber gives a current page and a total. Each one that is missing becomes -1.
  page.PageNumber = pages.size() > 0 ? ClampInt(pages[0]) : -1;
  page.PageCount = pages.size() > 1 ? ClampInt(pages[1]) : -1;
  page.Predictor = ClampInt(integer(tagPredictor, 1));
  // Every value is kept here. TIFFColorMap later checks there are enough of them.
  page.ColorMapRaw = ints(tagColorMap);
  page.TileOffsets = ints(tagTileOffsets);
  page.TileByteCounts = ints(tagTileByteCounts);
  page.SubIFDs = ints(tagSubIFDs);
  page.ExtraSamples.clear();
  for (int64_t v : ints(tagExtraSamples, 10)) page.ExtraSamples.push_back(ClampInt(v));
  if (const TTIFFEntry* e = find(tagJPEGTables)) page.JPEGTables = file.ValueBytes(*e);
  page.JPEGProc = ClampInt(integer(tagJPEGProc, 0));
  // Presence is kept apart because an offset of 0 would look the same as the fallback.
  page.HasJPEGInterchangeFormat = find(tagJPEGInterchangeFormat) != nullptr;
  page.JPEGInterchangeFormat = integer(tagJPEGInterchangeFormat, 0);
  page.JPEGInterchangeFormatLength = integer(tagJPEGInterchangeFormatLength, 0);
  page.JPEGRestartInterval = ClampInt(integer(tagJPEGRestartInterval, 0));
  // Copies up to 7 values per sample and leaves the rest at zero.
  auto perSample = [&](uint16_t tag, std::array<int64_t, 7>& out) {
    out.fill(0);
    const std::vector<int64_t> v = ints(tag, 7);
    std::copy(v.begin(), v.end(), out.begin());
  };
  perSample(tagJPEGLosslessPredictors, page.JPEGLosslessPredictors);
  perSample(tagJPEGPointTransforms, page.JPEGPointTransforms);
  perSample(tagJPEGQTables, page.JPEGQTables);
  perSample(tagJPEGDCTables, page.JPEGDCTables);
  perSample(tagJPEGACTables, page.JPEGACTables);
  const std::vector<int64_t> sub = ints(tagYCbCrSubSampling, 2);
  // Each subsampling factor that is missing becomes 2.
  page.YCbCrSubsampling = {sub.size() > 0 ? ClampInt(sub[0]) : 2, sub.size() > 1 ? ClampInt(sub[1]) : 2};
}

// Follows a directory pointer of the page (EXIF, GPS, interoperability) and reads the
// fields it maps to. Offsets already visited are not read again.
void ReadExifDirectory(TTIFFFile& file, const TTIFFEntry* pointer, TExifDirectory dir, TIOExifFields& fields,
                       std::vector<TTIFFEntry>* entriesOut = nullptr) {
  if (!pointer) return;
  const int64_t offset = file.Int(*pointer, -1);
  // The pointer must be positive and must fit in 32 bits. Otherwise no fields are read.
  if (offset <= 0 || offset > 0xFFFFFFFFLL) return;
  std::vector<TTIFFEntry> entries;
  uint32_t next = 0;
  if (!file.ReadIFD(static_cast<uint32_t>(offset), entries, next)) return;
  ReadExifTags(file, entries, dir, fields);
  // Hands the entries back so the caller can find the pointer to the nested interoperability
  // directory.
  if (entriesOut) *entriesOut = std::move(entries);
}

}  // namespace

// Unknown types give 0. With 0, ValueBytes, Ints and Numbers all return empty results.
int TIFFTypeSize(uint16_t type) {
  switch (type) {
    case ttBYTE:
    case ttASCII:
    case ttSBYTE:
    case ttUNDEFINED: return 1;
    case ttSHORT:
    case ttSSHORT: return 2;
    case ttLONG:
    case ttSLONG:
    case ttFLOAT:
    case ttIFD: return 4;
    case ttRATIONAL:
    case ttSRATIONAL:
    case ttDOUBLE: return 8;
    default: return 0;
  }
}

TTIFFFile::TTIFFFile(TPxStream& stream) : fStream(stream), fBase(stream.Position()) {
  // The size counts only the bytes from base onward, and it is never negative.
  fSize = std::max<int64_t>(0, stream.Size() - fBase);
}

bool TTIFFFile::ReadHeader() {
  uint8_t h[8];
  if (!ReadAt(fStream, fBase, fSize, 0, h, 8)) return false;
  if (h[0] == 'I' && h[1] == 'I') {
    fBigEndian = false;
  } else if (h[0] == 'M' && h[1] == 'M') {
    fBigEndian = true;
  } else {
    return false;
  }
  // Must come after fBigEndian is set, because U32 decodes in the file's byte order.
  fFirstIFD = U32(h + 4);
  return true;
}

// Load16 takes a little-endian flag, hence the negation.
uint16_t TTIFFFile::U16(const uint8_t* p) const { return Load16(p, !fBigEndian); }

uint32_t TTIFFFile::U32(const uint8_t* p) const { return Load32(p, !fBigEndian); }

bool TTIFFFile::PeekIFD(uint32_t offset, int& count, uint32_t& next) {
  uint8_t b[4];
  if (!ReadAt(fStream, fBase, fSize, offset, b, 2)) return false;
  count = U16(b);
  next = 0;
  // For example, a directory at 8 with 10 entries has its next pointer at 8 + 2 + 120 = 130. A
  // missing next pointer leaves next at 0 and still succeeds, which ends the chain.
  const uint64_t nextAt = uint64_t{offset} + 2 + 12ull * count;
  if (nextAt > static_cast<uint64_t>(fSize)) return false;  // the entries run past the end
  if (ReadAt(fStream, fBase, fSize, nextAt, b, 4)) next = U32(b);
  return true;
}

bool TTIFFFile::ReadIFD(uint32_t offset, std::vector<TTIFFEntry>& entries, uint32_t& next) {
  entries.clear();
  int count = 0;
  if (!PeekIFD(offset, count, next)) return false;
  std::vector<uint8_t> raw(static_cast<size_t>(count) * 12);
  if (!ReadAt(fStream, fBase, fSize, uint64_t{offset} + 2, raw.data(), raw.size())) return false;
  entries.resize(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    const uint8_t* p = raw.data() + static_cast<size_t>(i) * 12;
    TTIFFEntry& e = entries[static_cast<size_t>(i)];
    e.Tag = U16(p);
    e.Type = U16(p + 2);
    e.Count = U32(p + 4);
    // The value field is kept as raw bytes. It is decoded later, by type, in the file's byte
    // order.
    std::memcpy(e.Field.data(), p + 8, 4);
  }
  return true;
}

std::vector<uint8_t> TTIFFFile::ValueBytes(const TTIFFEntry& e, size_t maxValues) {
  const uint64_t unit = static_cast<uint64_t>(TIFFTypeSize(e.Type));
  const uint64_t size = uint64_t{e.Count} * unit;
  if (size == 0) return {};
  const uint64_t wanted = std::min<uint64_t>(e.Count, maxValues) * unit;
  // A value of up to 4 bytes in total lives inside the field. For example, a SHORT with count 2 is
  // inline, while count 3 needs 6 bytes at an offset. Since wanted ≤ size ≤ 4, the copy stays
  // inside the field.
  if (size <= 4) return std::vector<uint8_t>(e.Field.begin(), e.Field.begin() + static_cast<std::ptrdiff_t>(wanted));
  const uint32_t offset = U32(e.Field.data());
  // Only the trimmed length is checked against the stream. A value that runs past the end gives an
  // empty result.
  if (offset > static_cast<uint64_t>(fSize) || wanted > static_cast<uint64_t>(fSize) - offset) return {};
  std::vector<uint8_t> out(static_cast<size_t>(wanted));
  if (!ReadAt(fStream, fBase, fSize, offset, out.data(), out.size())) return {};
  return out;
}

std::vector<int64_t> TTIFFFile::Ints(const TTIFFEntry& e, size_t maxCount) {
  std::vector<int64_t> out;
  const int unit = TIFFTypeSize(e.Type);
  if (unit == 0) return out;
  const std::vector<uint8_t> bytes = ValueBytes(e, maxCount);
  const size_t n = std::min<size_t>(bytes.size() / unit, maxCount);
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* p = bytes.data() + i * unit;
    switch (e.Type) {
      case ttBYTE:
      case ttUNDEFINED:
      case ttASCII: out.push_back(p[0]); break;
      case ttSBYTE: out.push_back(static_cast<int8_t>(p[0])); break;
      case ttSHORT: out.push_back(U16(p)); break;
      case ttSSHORT: out.push_back(static_cast<int16_t>(U16(p))); break;
      case ttLONG:
      case ttIFD: out.push_back(U32(p)); break;
      case ttSLONG: out.push_back(static_cast<int32_t>(U32(p))); break;
      case ttRATIONAL: {
        const uint32_t den = U32(p + 4);
        // Rationals are divided as integers, and a denominator of 0 counts as 1. For example,
        // 300/1 gives 300 and 7/2 gives 3.
        out.push_back(U32(p) / (den == 0 ? 1 : den));
        break;
      }
      case ttSRATIONAL: {
        const int32_t den = static_cast<int32_t>(U32(p + 4));
        out.push_back(int64_t{static_cast<int32_t>(U32(p))} / (den == 0 ? 1 : den));
        break;
      }
      case ttFLOAT: {
        const uint32_t bits = U32(p);
        float f;
        std::memcpy(&f, &bits, 4);
        out.push_back(Trunc(f));
        break;
      }
      case ttDOUBLE: {
        // The two 32-bit halves are joined in file order, with the first word high in big-endian
        // files.
        const uint64_t bits = (uint64_t{U32(fBigEndian ? p : p + 4)} << 32) | U32(fBigEndian ? p + 4 : p);
        double d;
        std::memcpy(&d, &bits, 8);
        out.push_back(Trunc(d));
        break;
      }
      default: break;
    }
  }
  return out;
}

std::vector<double> TTIFFFile::Numbers(const TTIFFEntry& e, size_t maxCount) {
  std::vector<double> out;
  const int unit = TIFFTypeSize(e.Type);
  if (unit == 0) return out;
  // Integer types go through Ints and are widened. Only rationals and floats keep fractions, so
  // 7/2 gives 3.5 here.
  if (e.Type != ttRATIONAL && e.Type != ttSRATIONAL && e.Type != ttFLOAT && e.Type != ttDOUBLE) {
    for (int64_t v : Ints(e, maxCount)) out.push_back(static_cast<double>(v));
    return out;
  }
  const std::vector<uint8_t> bytes = ValueBytes(e, maxCount);
  const size_t n = std::min<size_t>(bytes.size() / unit, maxCount);
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* p = bytes.data() + i * unit;
    if (e.Type == ttRATIONAL) {
      const uint32_t den = U32(p + 4);
      out.push_back(static_cast<double>(U32(p)) / (den == 0 ? 1 : den));
    } else if (e.Type == ttSRATIONAL) {
      const int32_t den = static_cast<int32_t>(U32(p + 4));
      out.push_back(static_cast<double>(static_cast<int32_t>(U32(p))) / (den == 0 ? 1 : den));
    } else if (e.Type == ttFLOAT) {
      const uint32_t bits = U32(p);
      float f;
      std::memcpy(&f, &bits, 4);
      out.push_back(f);
    } else {
      const uint64_t bits = (uint64_t{U32(fBigEndian ? p : p + 4)} << 32) | U32(fBigEndian ? p + 4 : p);
      double d;
      std::memcpy(&d, &bits, 8);
      out.push_back(d);
    }
  }
  return out;
}

int64_t TTIFFFile::Int(const TTIFFEntry& e, int64_t fallback) {
  const std::vector<int64_t> v = Ints(e, 1);
  // The first value, or the fallback when the type is unknown or the value cannot be read.
  return v.empty() ? fallback : v[0];
}

double TTIFFFile::Number(const TTIFFEntry& e, double fallback) {
  const std::vector<double> v = Numbers(e, 1);
  return v.empty() ? fallback : v[0];
}

std::string TTIFFFile::Text(const TTIFFEntry& e) {
  const std::vector<uint8_t> bytes = ValueBytes(e);
  // The text stops at the first zero byte. Without one, it takes all the bytes.
  const auto end = std::find(bytes.begin(), bytes.end(), uint8_t{0});
  return std::string(bytes.begin(), end);
}

const TTIFFEntry* FindTIFFEntry(const std::vector<TTIFFEntry>& entries, uint16_t tag) {
  // Returns the first match as a pointer into the vector. It becomes invalid if that vector is
  // changed or moved.
  for (const TTIFFEntry& e : entries)
    if (e.Tag == tag) return &e;
  return nullptr;
}

std::vector<TRGB> TIFFColorMap(const TTIFFPage& page) {
  const int bits = page.BitsPerSample.empty() ? 1 : page.BitsPerSample[0];
  if (bits < 1 || bits > 16) return {};
  const size_t n = size_t{1} << bits;
  // The map holds three planes of 2^bits values each. For example, 8 bits needs 768 values, and
  // fewer gives an empty map.
  if (page.ColorMapRaw.size() < 3 * n) return {};
  const bool eightBit =
      std::all_of(page.ColorMapRaw.begin(), page.ColorMapRaw.begin() + static_cast<std::ptrdiff_t>(3 * n),
                  [](int64_t v) { return v < 256; });
  auto channel = [&](size_t i) {
    const int64_t v = page.ColorMapRaw[i];
    // When every value is below 256 they are taken as bytes. Otherwise each keeps its high byte,
    // so 65535 becomes 255.
    return static_cast<uint8_t>(eightBit ? v : (v >> 8) & 0xFF);
  };
  std::vector<TRGB> map(n);
  // Each entry is built from the plane at 2n+i, then n+i, then i.
  for (size_t i = 0; i < n; ++i) map[i] = TRGB{channel(2 * n + i), channel(n + i), channel(i)};
  return map;
}

bool ReadTIFFDirectory(TPxStream& stream, TIOParamsVals& params, TProgressRec& progress, int& pageCount,
                       TTIFFPage* pageOut) {
  pageCount = 0;
  TTIFFFile file(stream);
  if (!file.ReadHeader()) {
    progress.Fail("TIFF: no byte-order mark (II or MM)");
    return false;
  }
  params.TIFF_ByteOrder = file.BigEndian() ? ioBigEndian : ioLittleEndian;

  // Walk the chain. Besides the stops of an entry count of 0, a short stream, an offset
  // pointing before the first directory's place or past the end, a chain that comes
  // back to any directory already met ends there: it would never end otherwise.
  const int wanted = params.TIFF_ImageIndex;
  std::vector<TTIFFEntry> entries;
  bool found = false;
  std::set<uint32_t> visited;
  uint32_t offset = file.FirstIFD();
  // The insert reports false for an offset already met, which stops the loop.
  while (offset >= 8 && offset < file.Size() && visited.insert(offset).second) {
    int count = 0;
    uint32_t next = 0;
    if (!file.PeekIFD(offset, count, next) || count == 0) break;
    // Only the wanted page's entries are kept. The walk goes on so that pageCount covers the whole
    // chain.
    if (pageCount == wanted) found = file.ReadIFD(offset, entries, next);
    ++pageCount;
    if (next == offset) break;
    offset = next;
  }
  params.SetImageCount(pageCount);
  if (!found) {
    progress.Fail(pageCount == 0 ? std::string("TIFF: no image directory inside the file")
                                 : "TIFF: no page " + std::to_string(wanted) + " among " + std::to_string(pageCount));
    return false;
  }

  TTIFFPage page;
  ReadPageTags(file, entries, page, params.TIFF_GetTile);
  // When the sub-directory can be read and is not empty, it replaces the page entirely. Otherwise
  // the main directory stays.
  if (params.TIFF_SubIndex >= 0 && static_cast<size_t>(params.TIFF_SubIndex) < page.SubIFDs.size()) {
    const int64_t subOffset = page.SubIFDs[static_cast<size_t>(params.TIFF_SubIndex)];
    uint32_t next = 0;
    std::vector<TTIFFEntry> subEntries;
    if (subOffset > 0 && subOffset <= 0xFFFFFFFFLL &&
        file.ReadIFD(static_cast<uint32_t>(subOffset), subEntries, next) && !subEntries.empty()) {
      entries = std::move(subEntries);
      // Reset first, so that no tag of the main directory survives into the sub-page.
      page = TTIFFPage{};
      ReadPageTags(file, entries, page, params.TIFF_GetTile);
    }
  }

  // The EXIF fields of the page's own directory, then the EXIF (with its
  // interoperability directory) and GPS directories.
  TIOExifFields& exif = params.Exif();
  ReadExifTags(file, entries, edMain, exif);
  if (const TTIFFEntry* e = FindTIFFEntry(entries, kTagExifIFD)) {
    std::vector<TTIFFEntry> exifEntries;
    ReadExifDirectory(file, e, edExif, exif, &exifEntries);
    // Set as soon as the pointer exists, even when its directory cannot be read.
    params.EXIF_HasEXIFData = true;
    // If the EXIF directory failed, exifEntries is empty, the lookup gives null, and nothing is
    // read.
    ReadExifDirectory(file, FindTIFFEntry(exifEntries, kTagInteropIFD), edInterop, exif);
  }
  ReadExifDirectory(file, FindTIFFEntry(entries, kTagGPSIFD), edGPS, exif);

  // Metadata blocks.
  if (const TTIFFEntry* e = FindTIFFEntry(entries, tagICCProfile)) params.InputICCProfile = file.ValueBytes(*e);
  if (const TTIFFEntry* e = FindTIFFEntry(entries, tagImagingAnnotation)) params.ImagingAnnot = file.ValueBytes(*e);
  if (const TTIFFEntry* e = FindTIFFEntry(entries, tagIPTC)) {
    // Some writers declare the IPTC block as LONG values; its bytes are the same.
    const std::vector<uint8_t> bytes = file.ValueBytes(*e);
    std::vector<TIPTCRecord> records;
    // IPTC_Info is replaced only when the records parse.
    if (ParseIPTCRecords(bytes, records)) params.IPTC_Info = std::move(records);
  }
  // The raw bytes of tag 700 go into XMP_Info unchanged.
  if (const TTIFFEntry* e = FindTIFFEntry(entries, 700)) {
    const std::vector<uint8_t> bytes = file.ValueBytes(*e);
    params.XMP_Info.assign(bytes.begin(), bytes.end());
  }

  // Bits per sample must agree for every sample.
  if (std::any_of(page.BitsPerSample.begin(), page.BitsPerSample.end(),
                  [&page](int b) { return b != page.BitsPerSample[0]; })) {
    // Returns with the image count, EXIF and metadata already stored in params.
    progress.Fail("TIFF: samples of different sizes are not supported");
    return false;
  }

  // Page parameters.
  const int bits = page.BitsPerSample[0];
  // A single 1-bit sample with a compression code from tcNone through tcCCITTT6, whose photometric
  // is tpRGB (as it is when the tag is absent), is read as tpWhiteIsZero.
  if (page.SamplesPerPixel == 1 && bits == 1 && page.Compression >= tcNone && page.Compression <= tcCCITTT6 &&
      page.Photometric == tpRGB)
    page.Photometric = tpWhiteIsZero;
  params.BitsPerSample = bits;
  params.SamplesPerPixel = page.SamplesPerPixel;
  params.Width = params.OriginalWidth = page.Width;
  params.Height = params.OriginalHeight = page.Height;
  params.TIFF_Compression = CompressionFromTag(page.Compression, page.T4Options);
  // Values in the tpWhiteIsZero through tpYCbCr range map by a cast, and CIE Lab maps on its own.
  // Any other value leaves the parameter as it was.
  if (page.Photometric >= tpWhiteIsZero && page.Photometric <= tpYCbCr)
    params.TIFF_PhotometInterpret = static_cast<TIOTIFFPhotometInterpret>(page.Photometric);
  else if (page.Photometric == tpCIELab)
    params.TIFF_PhotometInterpret = ioTIFF_CIELAB;
  params.TIFF_PlanarConf = page.PlanarConfig;
  auto text = [&](uint16_t tag) {
    const TTIFFEntry* e = FindTIFFEntry(entries, tag);
    return e ? file.Text(*e) : std::string();
  };
  params.TIFF_DocumentName = text(tagDocumentName);
  params.TIFF_ImageDescription = text(tagImageDescription);
  params.TIFF_PageName = text(tagPageName);
  params.TIFF_PageNumber = page.PageNumber;
  params.TIFF_PageCount = page.PageCount;
  // Any fill order other than 2 is stored as 1.
  params.TIFF_FillOrder = page.FillOrder == 2 ? 2 : 1;
  params.SetTIFF_Orientation(page.Orientation);

  params.FreeColorMap();
  // Empty when the page has no usable map.
  params.ColorMap = TIFFColorMap(page);

  // Resolution unit 3 scales by 2.54. For example, 118.11 becomes 300.0, which rounds to 300 dpi.
  // The positions are scaled the same way and truncated.
  const double factor = page.ResolutionUnit == 3 ? 2.54 : 1.0;
  const double resX = page.XResolution * factor, resY = page.YResolution * factor;
  const int dpiX = ClampInt(Round(resX)), dpiY = ClampInt(Round(resY));
  // A resolution that rounds to 0 falls back to the default.
  params.SetDpiX(dpiX == 0 ? DefaultDpiX() : dpiX);
  params.SetDpiY(dpiY == 0 ? DefaultDpiY() : dpiY);
  exif.EXIF_XResolution = resX;
  exif.EXIF_YResolution = resY;
  exif.EXIF_ResolutionUnit = page.ResolutionUnit;
  params.TIFF_XPos = ClampInt(Trunc(page.XPosition * factor));
  params.TIFF_YPos = ClampInt(Trunc(page.YPosition * factor));

  if (pageOut) *pageOut = std::move(page);
  return true;
}

}  // namespace px
