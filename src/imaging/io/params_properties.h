#pragma once

// The properties of TIOParamsVals by name, read and written as text: for the command
// line and for storing parameters.
//
// Text forms: integers in decimal (or 0x hexadecimal); booleans true/false (also 1/0,
// yes/no); enumerations by their value names (ioBMP_RLE); colours "R,G,B" (0..255 each)
// or "#RRGGBB"; dates "YYYY-MM-DD"; lists of texts or numbers separated by ","; the
// colour map as colours separated by ";". Values without a text form (the LZW coders,
// EXIF_Bitmap, IPTC_Info, ImagingAnnot, the colour profiles, EXIF_MakerNote) are not
// listed; JPEG_MarkerList is listed read-only, as its number of markers.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "imaging/io/params.h"

namespace px {

struct TIOParamsProperty {
  const char* Name;
  // Empty for a read-only property.
  bool (*Set)(TIOParamsVals& params, std::string_view text);
  // Null for a write-only property.
  std::string (*Get)(const TIOParamsVals& params);
  // A reader states it from the file (as opposed to an option for the next read/write).
  bool FromFile;
  // "" for the common properties, else the format's group ("BMP", "TIFF", "EXIF", ...).
  const char* Group;
  // For enumerations: the value names in order; empty otherwise.
  std::span<const char* const> ValueNames;
};

// Every property, common ones first, then the format groups and the metadata.
std::span<const TIOParamsProperty> IOParamsProperties();
const TIOParamsProperty* FindIOParamsProperty(std::string_view name);

// Sets a property from text. False with a one-line reason when the name is unknown, the
// property cannot be set, or the text is not a value of its type.
bool SetIOParamsProperty(TIOParamsVals& params, std::string_view name, std::string_view text, std::string* error);
// The property as text, or nothing for an unknown or write-only one.
std::optional<std::string> GetIOParamsProperty(const TIOParamsVals& params, std::string_view name);

// The group of a file type's own fields ("BMP" for 5, ...), or "" for other codes.
const char* IOParamsGroupOf(int fileType);

}  // namespace px
