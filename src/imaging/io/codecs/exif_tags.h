#pragma once

// The mapping between EXIF, GPS, interoperability and Windows XP tags and the fields of
// TIOExifFields: reading the EXIF directories of a TIFF structure into the fields, and
// building directories (and a whole EXIF marker block) from them.

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/io/exif.h"
#include "imaging/io/params.h"

namespace px {

class TTIFFFile;
struct TTIFFEntry;

enum TExifDirectory : uint8_t { edMain, edExif, edGPS, edInterop };

// Directory-pointer tags.
constexpr uint16_t kTagExifIFD = 34665;
constexpr uint16_t kTagGPSIFD = 34853;
constexpr uint16_t kTagInteropIFD = 40965;
constexpr uint16_t kTagMakerNote = 37500;

// Fills the fields that the entries of one directory map to and records the tags met
// in EXIF_Tags. For the main directory only the EXIF fields are read (not orientation or
// resolution, which belong to the page).
void ReadExifTags(TTIFFFile& file, const std::vector<TTIFFEntry>& entries, TExifDirectory dir, TIOExifFields& fields);

// A directory entry to write: its value as little-endian bytes.
struct TTIFFTagEntry {
  uint16_t Tag = 0;
  uint16_t Type = 0;
  uint32_t Count = 0;
  std::string Data;
};

TTIFFTagEntry MakeShortEntry(uint16_t tag, uint16_t value);
TTIFFTagEntry MakeLongEntry(uint16_t tag, uint32_t value);
// RATIONAL (or SRATIONAL with isSigned) values, each the closest fraction that fits.
TTIFFTagEntry MakeRationalEntry(uint16_t tag, const std::vector<double>& values, bool isSigned = false);

// The entries of one directory from the fields; the main directory's EXIF fields only
// (no orientation, resolution or pointers).
std::vector<TTIFFTagEntry> ExifTagEntries(const TIOExifFields& fields, TExifDirectory dir);

// One little-endian IFD placed at offset: the entry count, the entries sorted by tag, the
// next-IFD offset, then each value longer than 4 bytes at an even offset.
std::string SerializeTIFFDirectory(std::vector<TTIFFTagEntry> entries, uint32_t offset, uint32_t next);

// The data of an EXIF APP1 marker: "Exif" 0 0 and a little-endian TIFF structure with the
// main directory (EXIF fields, orientation, resolution in EXIF_ResolutionUnit), the EXIF,
// interoperability and GPS directories, and, when thumbnailJpeg is not empty, a second
// directory naming that JPEG as the thumbnail.
std::string BuildExifBlock(const TIOParamsVals& params, const std::string& thumbnailJpeg);

}  // namespace px
