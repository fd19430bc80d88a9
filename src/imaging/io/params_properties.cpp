// The property table of TIOParamsVals: one row per property, with text conversions by
// the property's type.
#include "imaging/io/params_properties.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <type_traits>
#include <vector>

namespace px {

namespace {

// ---- text conversions ----

std::string Trimmed(std::string_view t) {
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
  // Only spaces and tabs are stripped; newlines and other whitespace stay and make the number
  // parsers reject the text.
  return std::string(t);
}

// Empty text gives no parts. Otherwise there is one more part than separators, with empty parts
// kept: "a,,b" gives "a", "", "b", and "a," gives "a", "".
std::vector<std::string> Split(std::string_view t, char separator) {
  std::vector<std::string> parts;
  if (t.empty()) return parts;
  size_t start = 0;
  while (true) {
    const size_t end = t.find(separator, start);
    parts.push_back(std::string(t.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start)));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return parts;
}

// The separator goes before every item but the first, so an empty vector gives "" and a single
// item gives just that item.
template <typename T>
std::string Join(const std::vector<T>& items, const char* separator, std::string (*format)(const T&)) {
  std::string text;
  for (size_t i = 0; i < items.size(); ++i) text += (i ? separator : "") + format(items[i]);
  return text;
}

// Accepts surrounding blanks, one sign and a 0x/0X prefix for hexadecimal; everything else must be
// digits of the chosen base.
std::optional<int> ParseInt(std::string_view text) {
  const std::string t = Trimmed(text);
  const char* first = t.data();
  const char* last = t.data() + t.size();
  int base = 10;
  bool negative = false;
  if (first != last && (*first == '-' || *first == '+')) negative = *first++ == '-';
  // Needs at least one character after "0x", so a bare "0x" stays decimal and fails on the 'x'.
  if (last - first > 2 && first[0] == '0' && (first[1] == 'x' || first[1] == 'X')) first += 2, base = 16;
  int64_t value = 0;
  // Parsing into 64 bits lets values just outside int's range be caught below; longer ones
  // overflow int64_t and fail here with an error code.
  const auto [end, ec] = std::from_chars(first, last, value, base);
  // Rejects text with leftovers ("12px"), text with no digits ("" or "-"), and any parse error.
  if (ec != std::errc() || end != last || first == last) return std::nullopt;
  value = negative ? -value : value;
  // The range check comes after negation, so "-2147483648" is accepted while "2147483648" and
  // "0x80000000" are rejected.
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<int>(value);
}

// strtod must consume the whole trimmed text. It follows the current locale's decimal point and
// also accepts forms such as "1e3" and hexadecimal floats.
std::optional<double> ParseDouble(std::string_view text) {
  const std::string t = Trimmed(text);
  if (t.empty()) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(t.c_str(), &end);
  if (end != t.c_str() + t.size()) return std::nullopt;
  return value;
}

// Matching is exact after trimming: only the listed spellings count, so "Yes" or "on" are
// rejected.
std::optional<bool> ParseBool(std::string_view text) {
  const std::string t = Trimmed(text);
  if (t == "true" || t == "True" || t == "TRUE" || t == "1" || t == "yes") return true;
  if (t == "false" || t == "False" || t == "FALSE" || t == "0" || t == "no") return false;
  return std::nullopt;
}

// Takes two forms: "#" plus six hex digits, or three comma-separated numbers 0..255, each of which
// may be decimal or 0x hex.
std::optional<TRGB> ParseColor(std::string_view text) {
  const std::string t = Trimmed(text);
  if (t.size() == 7 && t[0] == '#') {
    unsigned v = 0;
    const auto [end, ec] = std::from_chars(t.data() + 1, t.data() + 7, v, 16);
    if (ec != std::errc() || end != t.data() + 7) return std::nullopt;
    // The last two hex digits fill TRGB's first member: "#0A141E" gives 30, 20, 10 in member
    // order, the same result "10,20,30" gives below.
    return TRGB{static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16)};
  }
  const std::vector<std::string> parts = Split(t, ',');
  // Any other number of parts is rejected, including text with no comma.
  if (parts.size() != 3) return std::nullopt;
  int c[3];
  for (int i = 0; i < 3; ++i) {
    const auto v = ParseInt(parts[i]);
    if (!v || *v < 0 || *v > 255) return std::nullopt;
    c[i] = *v;
  }
  // The third number fills TRGB's first member, so the text reads in the reverse of initializer
  // order, matching the hex form above.
  return TRGB{static_cast<uint8_t>(c[2]), static_cast<uint8_t>(c[1]), static_cast<uint8_t>(c[0])};
}

std::string FormatInt(const int& v) { return std::to_string(v); }
// %.10g keeps ten significant digits and drops trailing zeros: 72.0 prints "72" and 1.0/3 prints
// "0.3333333333".
std::string FormatDouble(const double& v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.10g", v);
  return buffer;
}
std::string FormatString(const std::string& v) { return v; }
// The channels print as numbers, not characters, because to_string promotes them to int.
std::string FormatColor(const TRGB& c) {
  return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
}

// ---- values by type ----

template <typename T>
std::optional<T> Parse(std::string_view text);
template <>
std::optional<int> Parse<int>(std::string_view t) {
  return ParseInt(t);
}
template <>
std::optional<bool> Parse<bool>(std::string_view t) {
  return ParseBool(t);
}
template <>
std::optional<double> Parse<double>(std::string_view t) {
  return ParseDouble(t);
}
template <>
std::optional<std::string> Parse<std::string>(std::string_view t) {
  // Strings are taken verbatim, blanks included, and never fail.
  return std::string(t);
}
template <>
std::optional<TRGB> Parse<TRGB>(std::string_view t) {
  return ParseColor(t);
}
template <>
std::optional<std::vector<std::string>> Parse<std::vector<std::string>>(std::string_view t) {
  // Splits on commas without trimming. An empty text gives an empty list, and no item can itself
  // hold a comma.
  return Split(t, ',');
}
template <>
std::optional<std::vector<int>> Parse<std::vector<int>>(std::string_view t) {
  // Any bad item rejects the whole list; empty text is a valid empty list.
  std::vector<int> values;
  for (const std::string& part : Split(t, ',')) {
    const auto v = ParseInt(part);
    if (!v) return std::nullopt;
    values.push_back(*v);
  }
  return values;
}
template <>
std::optional<std::vector<double>> Parse<std::vector<double>>(std::string_view t) {
  std::vector<double> values;
  for (const std::string& part : Split(t, ',')) {
    const auto v = ParseDouble(part);
    if (!v) return std::nullopt;
    values.push_back(*v);
  }
  return values;
}

std::string Format(int v) { return FormatInt(v); }
// Uses ParseBool's own "true"/"false" spellings, so the value reads back.
std::string Format(bool v) { return v ? "true" : "false"; }
std::string Format(double v) { return FormatDouble(v); }
std::string Format(const std::string& v) { return v; }
std::string Format(const TRGB& v) { return FormatColor(v); }
// Items are joined with ","; a string that itself contains a comma reads back as more items.
std::string Format(const std::vector<std::string>& v) { return Join(v, ",", FormatString); }
std::string Format(const std::vector<int>& v) { return Join(v, ",", FormatInt); }
std::string Format(const std::vector<double>& v) { return Join(v, ",", FormatDouble); }

// ---- access to a field of the parameters or of their EXIF block ----

template <typename P>
struct TMemberOf;
// Splits a pointer-to-data-member type into its class and member type. The primary template has no
// definition, so any other pointer kind fails to compile.
template <typename C, typename M>
struct TMemberOf<M C::*> {
  using Class = C;
  using Type = M;
};

// Members of TIOExifFields are reached through Exif(), all others directly on the parameters; if
// constexpr drops the branch that would not compile for the given member.
template <auto F>
auto& Field(TIOParamsVals& p) {
  if constexpr (std::is_same_v<typename TMemberOf<decltype(F)>::Class, TIOExifFields>)
    return p.Exif().*F;
  else
    return p.*F;
}

template <auto F>
const auto& Field(const TIOParamsVals& p) {
  if constexpr (std::is_same_v<typename TMemberOf<decltype(F)>::Class, TIOExifFields>)
    return p.Exif().*F;
  else
    return p.*F;
}

// Writes the member directly, without any setter, and only when the text parses; on failure the
// field keeps its value. For Width, "640" stores 640, while "abc" returns false.
template <auto F>
bool SetField(TIOParamsVals& p, std::string_view text) {
  const auto value = Parse<typename TMemberOf<decltype(F)>::Type>(text);
  if (value) Field<F>(p) = *value;
  return value.has_value();
}

template <auto F>
std::string GetField(const TIOParamsVals& p) {
  return Format(Field<F>(p));
}

// A property reached through its getter and setter.
template <auto Getter, auto Setter>
bool SetByMethod(TIOParamsVals& p, std::string_view text) {
  using T = std::decay_t<decltype((std::declval<const TIOParamsVals&>().*Getter)())>;
  // The value type comes from the getter's return type. DpiX therefore parses as int and then runs
  // SetDpiX, with its EXIF and owner side effects.
  const auto value = Parse<T>(text);
  if (value) (p.*Setter)(*value);
  return value.has_value();
}

template <auto Getter>
std::string GetByMethod(const TIOParamsVals& p) {
  return Format((p.*Getter)());
}

// The trimmed text must equal one of the names exactly, case included, and that name's position
// becomes the enum value; numbers are not accepted.
template <auto F, const auto& Names>
bool SetEnum(TIOParamsVals& p, std::string_view text) {
  const std::string t = Trimmed(text);
  for (size_t i = 0; i < std::size(Names); ++i) {
    if (t == Names[i]) {
      Field<F>(p) = static_cast<typename TMemberOf<decltype(F)>::Type>(i);
      return true;
    }
  }
  return false;
}

template <auto F, const auto& Names>
std::string GetEnum(const TIOParamsVals& p) {
  // The value is used as an index into the names; past the end of the list the number itself is
  // printed, such as "7".
  const size_t i = static_cast<size_t>(Field<F>(p));
  return i < std::size(Names) ? Names[i] : std::to_string(i);
}

// ---- enumeration value names, in value order ----

constexpr const char* kBMPVersion[] = {"ioBMP_BM", "ioBMP_BM3", "ioBMP_BMOS2V1", "ioBMP_BMOS2V2"};
constexpr const char* kBMPCompression[] = {"ioBMP_UNCOMPRESSED", "ioBMP_RLE"};
constexpr const char* kPCXCompression[] = {"ioPCX_UNCOMPRESSED", "ioPCX_RLE"};
constexpr const char* kPNGFilter[] = {"ioPNG_FILTER_NONE", "ioPNG_FILTER_SUB", "ioPNG_FILTER_PAETH"};
// JPEG_ColorSpace and TIFF_JPEGColorSpace share this list because they use the same enum.
constexpr const char* kJPEGColorspace[] = {"ioJPEG_RGB", "ioJPEG_GRAYLEV", "ioJPEG_YCbCr", "ioJPEG_CMYK",
                                           "ioJPEG_YCbCrK"};
constexpr const char* kJPEGDctMethod[] = {"ioJPEG_ISLOW", "ioJPEG_IFAST", "ioJPEG_FLOAT"};
constexpr const char* kJPEGCromaSubsampling[] = {"ioJPEG_MEDIUM", "ioJPEG_HIGH", "ioJPEG_NONE"};
constexpr const char* kJPEGScale[] = {"ioJPEG_AUTOCALC", "ioJPEG_FULLSIZE", "ioJPEG_HALF", "ioJPEG_QUARTER",
                                      "ioJPEG_EIGHTH"};
constexpr const char* kGIFAction[] = {"ioGIF_None", "ioGIF_DontRemove", "ioGIF_DrawBackground", "ioGIF_RestorePrev"};
// Includes ioTIFF_UNKNOWN, so each of the twelve enum values has a name.
constexpr const char* kTIFFCompression[] = {
    "ioTIFF_UNCOMPRESSED", "ioTIFF_CCITT1D", "ioTIFF_G3FAX1D",  "ioTIFF_G3FAX2D", "ioTIFF_G4FAX",   "ioTIFF_LZW",
    "ioTIFF_OLDJPEG",      "ioTIFF_JPEG",    "ioTIFF_PACKBITS", "ioTIFF_ZIP",     "ioTIFF_DEFLATE", "ioTIFF_UNKNOWN"};
constexpr const char* kTIFFPhotometInterpret[] = {"ioTIFF_WHITEISZERO", "ioTIFF_BLACKISZERO", "ioTIFF_RGB",
                                                  "ioTIFF_RGBPALETTE",  "ioTIFF_TRANSPMASK",  "ioTIFF_CMYK",
                                                  "ioTIFF_YCBCR",       "ioTIFF_CIELAB"};
constexpr const char* kByteOrder[] = {"ioBigEndian", "ioLittleEndian"};

// ---- properties that need their own conversions ----

bool SetDpi(TIOParamsVals& p, std::string_view t) {
  // Parses once, then SetDpi runs both axis setters, so the owner gets two notifications.
  const auto v = ParseInt(t);
  if (v) p.SetDpi(*v);
  return v.has_value();
}

std::string GetColorMapCount(const TIOParamsVals& p) { return std::to_string(p.ColorMapCount()); }
std::string GetFileTypeStr(const TIOParamsVals& p) { return p.FileTypeStr(); }

// Colours are separated by ';' because each colour uses commas: "0,0,0;255,255,255" gives two
// entries. One bad entry rejects the whole text and leaves ColorMap unchanged, and empty text
// clears it.
bool SetColorMap(TIOParamsVals& p, std::string_view t) {
  std::vector<TRGB> map;
  for (const std::string& part : Split(t, ';')) {
    const auto c = ParseColor(part);
    if (!c) return false;
    map.push_back(*c);
  }
  p.ColorMap = std::move(map);
  return true;
}

std::string GetColorMap(const TIOParamsVals& p) { return Join(p.ColorMap, ";", FormatColor); }

// Expects year, month and day as "Y-M-D" numbers. The %c catches trailing text: sscanf then
// returns 4 and the date is rejected.
bool SetTGADate(TIOParamsVals& p, std::string_view text) {
  const std::string t = Trimmed(text);
  int y = 0, m = 0, d = 0;
  char tail = 0;
  // The month is checked to 1..12 but the day only to 1..31; mktime below rolls a day past the
  // month's end into the next month.
  if (std::sscanf(t.c_str(), "%d-%d-%d%c", &y, &m, &d, &tail) != 3 || m < 1 || m > 12 || d < 1 || d > 31) return false;
  std::tm local{};
  local.tm_year = y - 1900;
  local.tm_mon = m - 1;
  local.tm_mday = d;
  // -1 lets mktime decide daylight saving for that date, so the result is local midnight, as
  // Today() gives.
  local.tm_isdst = -1;
  p.TGA_Date = std::mktime(&local);
  return true;
}

std::string GetTGADate(const TIOParamsVals& p) {
  std::tm local{};
  // Converts back to the local calendar, so only the date part is shown and the time of day is
  // dropped.
  localtime_r(&p.TGA_Date, &local);
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  return buffer;
}

// The marker list is shown only as its count and has no setter.
std::string GetMarkerCount(const TIOParamsVals& p) { return std::to_string(p.JPEG_MarkerList.Count()); }

// ---- the table ----

using P = TIOParamsVals;
using X = TIOExifFields;
// Empty names mark the rows that are not enumerations; SetIOParamsProperty lists allowed values
// only when this is non-empty.
constexpr std::span<const char* const> kNoNames{};

// Stringizing turns the field name into the property name, and the same member pointer feeds both
// converters.
#define PX_FIELD(name, group, fromFile) \
  { #name, SetField < &P::name>, GetField < &P::name>, fromFile, group, kNoNames }
// A null setter makes the row read-only.
#define PX_READONLY(name, group, fromFile) \
  { #name, nullptr, GetField < &P::name>, fromFile, group, kNoNames }
// The getter has the property's name and the setter the same name with "Set" in front, so DpiX
// pairs &P::DpiX with &P::SetDpiX.
#define PX_METHOD(name, group, fromFile) \
  { #name, SetByMethod < &P::name, &P::Set##name>, GetByMethod < &P::name>, fromFile, group, kNoNames }
// The names array serves the converters as a template argument and the error message as
// ValueNames.
#define PX_ENUM(name, names, group, fromFile) \
  { #name, SetEnum < &P::name, names>, GetEnum < &P::name, names>, fromFile, group, names }
// All rows of the EXIF block share the "EXIF" group and a true flag.
#define PX_EXIF(name) \
  { #name, SetField < &X::name>, GetField < &X::name>, true, "EXIF", kNoNames }

// Each row holds, in order, the name, setter, getter, the macro's fromFile flag, the group and the
// value names, and lookup goes from top to bottom. Rows with a null getter, such as Dpi, are
// write-only. Rows with a null setter, such as FileTypeStr and ColorMapCount, are read-only.
const TIOParamsProperty kProperties[] = {
    // common
    PX_FIELD(BitsPerSample, "", true),
    PX_FIELD(FileName, "", true),
    PX_FIELD(SamplesPerPixel, "", true),
    PX_FIELD(Width, "", true),
    PX_FIELD(Height, "", true),
    PX_METHOD(DpiX, "", true),
    PX_METHOD(DpiY, "", true),
    {"Dpi", SetDpi, nullptr, false, "", kNoNames},
    PX_FIELD(FileType, "", true),
    {"FileTypeStr", nullptr, GetFileTypeStr, true, "", kNoNames},
    PX_METHOD(ImageIndex, "", false),
    PX_METHOD(ImageCount, "", true),
    PX_METHOD(GetThumbnail, "", false),
    PX_FIELD(IsResource, "", false),
    PX_METHOD(EnableAdjustOrientation, "", false),
    PX_FIELD(OriginalWidth, "", true),
    PX_FIELD(OriginalHeight, "", true),
    PX_FIELD(IsNativePixelFormat, "", false),
    {"ColorMap", SetColorMap, GetColorMap, true, "", kNoNames},
    {"ColorMapCount", nullptr, GetColorMapCount, true, "", kNoNames},
    // BMP
    PX_ENUM(BMP_Version, kBMPVersion, "BMP", true),
    PX_ENUM(BMP_Compression, kBMPCompression, "BMP", true),
    PX_FIELD(BMP_HandleTransparency, "BMP", false),
    // PCX
    PX_FIELD(PCX_Version, "PCX", true),
    PX_ENUM(PCX_Compression, kPCXCompression, "PCX", true),
    // PNG
    PX_FIELD(PNG_Interlaced, "PNG", true),
    PX_FIELD(PNG_Background, "PNG", true),
    PX_ENUM(PNG_Filter, kPNGFilter, "PNG", false),
    PX_FIELD(PNG_Compression, "PNG", false),
    PX_FIELD(PNG_TextKeys, "PNG", true),
    PX_FIELD(PNG_TextValues, "PNG", true),
    // JPEG
    PX_ENUM(JPEG_ColorSpace, kJPEGColorspace, "JPEG", true),
    PX_FIELD(JPEG_Quality, "JPEG", false),
    PX_ENUM(JPEG_DCTMethod, kJPEGDctMethod, "JPEG", false),
    PX_ENUM(JPEG_CromaSubsampling, kJPEGCromaSubsampling, "JPEG", false),
    PX_FIELD(JPEG_OptimalHuffman, "JPEG", false),
    PX_FIELD(JPEG_Smooth, "JPEG", false),
    PX_FIELD(JPEG_Progressive, "JPEG", true),
    PX_ENUM(JPEG_Scale, kJPEGScale, "JPEG", false),
    {"JPEG_MarkerList", nullptr, GetMarkerCount, true, "JPEG", kNoNames},
    PX_FIELD(JPEG_Scale_Used, "JPEG", true),
    PX_FIELD(JPEG_WarningTot, "JPEG", true),
    PX_FIELD(JPEG_WarningCode, "JPEG", true),
    PX_FIELD(JPEG_EnableAdjustOrientation, "JPEG", false),
    PX_METHOD(JPEG_GetExifThumbnail, "JPEG", false),
    // TGA
    PX_FIELD(TGA_XPos, "TGA", true),
    PX_FIELD(TGA_YPos, "TGA", true),
    PX_FIELD(TGA_Compressed, "TGA", true),
    PX_FIELD(TGA_Descriptor, "TGA", true),
    PX_FIELD(TGA_Author, "TGA", true),
    PX_FIELD(TGA_ImageName, "TGA", true),
    {"TGA_Date", SetTGADate, GetTGADate, true, "TGA", kNoNames},
    PX_FIELD(TGA_Background, "TGA", true),
    PX_FIELD(TGA_AspectRatio, "TGA", true),
    PX_FIELD(TGA_Gamma, "TGA", true),
    PX_FIELD(TGA_GrayLevel, "TGA", true),
    // GIF
    PX_FIELD(GIF_Version, "GIF", true),
    PX_FIELD(GIF_ImageIndex, "GIF", false),
    PX_FIELD(GIF_XPos, "GIF", true),
    PX_FIELD(GIF_YPos, "GIF", true),
    PX_FIELD(GIF_DelayTime, "GIF", true),
    PX_FIELD(GIF_FlagTranspColor, "GIF", true),
    PX_FIELD(GIF_TranspColor, "GIF", true),
    PX_FIELD(GIF_Interlaced, "GIF", true),
    PX_FIELD(GIF_WinWidth, "GIF", true),
    PX_FIELD(GIF_WinHeight, "GIF", true),
    PX_FIELD(GIF_Background, "GIF", true),
    PX_FIELD(GIF_Ratio, "GIF", true),
    PX_FIELD(GIF_Comments, "GIF", true),
    PX_ENUM(GIF_Action, kGIFAction, "GIF", true),
    PX_FIELD(GIF_ImageCount, "GIF", true),
    // TIFF
    PX_ENUM(TIFF_Compression, kTIFFCompression, "TIFF", true),
    PX_FIELD(TIFF_ImageIndex, "TIFF", false),
    PX_FIELD(TIFF_SubIndex, "TIFF", false),
    PX_ENUM(TIFF_PhotometInterpret, kTIFFPhotometInterpret, "TIFF", true),
    PX_FIELD(TIFF_PlanarConf, "TIFF", true),
    PX_FIELD(TIFF_XPos, "TIFF", true),
    PX_FIELD(TIFF_YPos, "TIFF", true),
    PX_FIELD(TIFF_GetTile, "TIFF", false),
    PX_FIELD(TIFF_DocumentName, "TIFF", true),
    PX_FIELD(TIFF_ImageDescription, "TIFF", true),
    PX_FIELD(TIFF_PageName, "TIFF", true),
    PX_FIELD(TIFF_PageNumber, "TIFF", true),
    PX_FIELD(TIFF_PageCount, "TIFF", true),
    PX_METHOD(TIFF_Orientation, "TIFF", true),
    PX_FIELD(TIFF_EnableAdjustOrientation, "TIFF", false),
    PX_FIELD(TIFF_JPEGQuality, "TIFF", false),
    PX_ENUM(TIFF_JPEGColorSpace, kJPEGColorspace, "TIFF", true),
    PX_FIELD(TIFF_ZIPCompression, "TIFF", false),
    PX_FIELD(TIFF_ImageCount, "TIFF", true),
    PX_FIELD(TIFF_FillOrder, "TIFF", true),
    PX_ENUM(TIFF_ByteOrder, kByteOrder, "TIFF", true),
    // metadata
    PX_FIELD(EXIF_HasEXIFData, "EXIF", true),
    PX_METHOD(EXIF_Orientation, "EXIF", true),
    PX_METHOD(EXIF_XResolution, "EXIF", true),
    PX_METHOD(EXIF_YResolution, "EXIF", true),
    PX_FIELD(XMP_Info, "", true),
    // the EXIF, GPS and Windows XP fields
    PX_EXIF(EXIF_ImageDescription),
    PX_EXIF(EXIF_Make),
    PX_EXIF(EXIF_Model),
    PX_EXIF(EXIF_Software),
    PX_EXIF(EXIF_Artist),
    PX_EXIF(EXIF_Copyright),
    PX_EXIF(EXIF_DateTime),
    PX_EXIF(EXIF_DateTimeOriginal),
    PX_EXIF(EXIF_DateTimeDigitized),
    PX_EXIF(EXIF_SubsecTime),
    PX_EXIF(EXIF_SubsecTimeOriginal),
    PX_EXIF(EXIF_SubsecTimeDigitized),
    PX_EXIF(EXIF_OffsetTime),
    PX_EXIF(EXIF_OffsetTimeOriginal),
    PX_EXIF(EXIF_OffsetTimeDigitized),
    PX_EXIF(EXIF_ComponentsConfiguration),
    PX_EXIF(EXIF_UserComment),
    PX_EXIF(EXIF_ExifVersion),
    PX_EXIF(EXIF_FlashPixVersion),
    PX_EXIF(EXIF_RelatedSoundFile),
    PX_EXIF(EXIF_CameraOwnerName),
    PX_EXIF(EXIF_BodySerialNumber),
    PX_EXIF(EXIF_LensMake),
    PX_EXIF(EXIF_LensModel),
    PX_EXIF(EXIF_LensSerialNumber),
    PX_EXIF(EXIF_ImageUniqueID),
    PX_EXIF(EXIF_InteropIndex),
    PX_EXIF(EXIF_InteropVersion),
    PX_EXIF(EXIF_XPTitle),
    PX_EXIF(EXIF_XPComment),
    PX_EXIF(EXIF_XPAuthor),
    PX_EXIF(EXIF_XPKeywords),
    PX_EXIF(EXIF_XPSubject),
    PX_EXIF(EXIF_XPRating),
    PX_EXIF(EXIF_XPRatingPercent),
    PX_EXIF(EXIF_ResolutionUnit),
    PX_EXIF(EXIF_YCbCrPositioning),
    PX_EXIF(EXIF_WhitePoint),
    PX_EXIF(EXIF_PrimaryChromaticities),
    PX_EXIF(EXIF_YCbCrCoefficients),
    PX_EXIF(EXIF_ReferenceBlackWhite),
    PX_EXIF(EXIF_ExifImageWidth),
    PX_EXIF(EXIF_ExifImageHeight),
    PX_EXIF(EXIF_ExposureTime),
    PX_EXIF(EXIF_FNumber),
    PX_EXIF(EXIF_ExposureProgram),
    PX_EXIF(EXIF_ISOSpeedRatings),
    PX_EXIF(EXIF_SensitivityType),
    PX_EXIF(EXIF_RecommendedExposureIndex),
    PX_EXIF(EXIF_CompressedBitsPerPixel),
    PX_EXIF(EXIF_ShutterSpeedValue),
    PX_EXIF(EXIF_ApertureValue),
    PX_EXIF(EXIF_BrightnessValue),
    PX_EXIF(EXIF_ExposureBiasValue),
    PX_EXIF(EXIF_MaxApertureValue),
    PX_EXIF(EXIF_SubjectDistance),
    PX_EXIF(EXIF_MeteringMode),
    PX_EXIF(EXIF_LightSource),
    PX_EXIF(EXIF_Flash),
    PX_EXIF(EXIF_FocalLength),
    PX_EXIF(EXIF_ColorSpace),
    PX_EXIF(EXIF_FocalPlaneXResolution),
    PX_EXIF(EXIF_FocalPlaneYResolution),
    PX_EXIF(EXIF_FocalPlaneResolutionUnit),
    PX_EXIF(EXIF_ExposureIndex),
    PX_EXIF(EXIF_SensingMethod),
    PX_EXIF(EXIF_FileSource),
    PX_EXIF(EXIF_SceneType),
    PX_EXIF(EXIF_CustomRendered),
    PX_EXIF(EXIF_ExposureMode),
    PX_EXIF(EXIF_WhiteBalance),
    PX_EXIF(EXIF_DigitalZoomRatio),
    PX_EXIF(EXIF_FocalLengthIn35mmFilm),
    PX_EXIF(EXIF_SceneCaptureType),
    PX_EXIF(EXIF_GainControl),
    PX_EXIF(EXIF_Contrast),
    PX_EXIF(EXIF_Saturation),
    PX_EXIF(EXIF_Sharpness),
    PX_EXIF(EXIF_SubjectDistanceRange),
    PX_EXIF(EXIF_SubjectArea),
    PX_EXIF(EXIF_LensSpecification),
    PX_EXIF(EXIF_GPSVersionID),
    PX_EXIF(EXIF_GPSLatitudeRef),
    PX_EXIF(EXIF_GPSLongitudeRef),
    PX_EXIF(EXIF_GPSSatellites),
    PX_EXIF(EXIF_GPSStatus),
    PX_EXIF(EXIF_GPSMeasureMode),
    PX_EXIF(EXIF_GPSSpeedRef),
    PX_EXIF(EXIF_GPSTrackRef),
    PX_EXIF(EXIF_GPSImgDirectionRef),
    PX_EXIF(EXIF_GPSMapDatum),
    PX_EXIF(EXIF_GPSDestLatitudeRef),
    PX_EXIF(EXIF_GPSDestLongitudeRef),
    PX_EXIF(EXIF_GPSDestBearingRef),
    PX_EXIF(EXIF_GPSDestDistanceRef),
    PX_EXIF(EXIF_GPSDateStamp),
    PX_EXIF(EXIF_GPSProcessingMethod),
    PX_EXIF(EXIF_GPSAreaInformation),
    PX_EXIF(EXIF_GPSLatitudeDegrees),
    PX_EXIF(EXIF_GPSLatitudeMinutes),
    PX_EXIF(EXIF_GPSLatitudeSeconds),
    PX_EXIF(EXIF_GPSLongitudeDegrees),
    PX_EXIF(EXIF_GPSLongitudeMinutes),
    PX_EXIF(EXIF_GPSLongitudeSeconds),
    PX_EXIF(EXIF_GPSAltitudeRef),
    PX_EXIF(EXIF_GPSAltitude),
    PX_EXIF(EXIF_GPSTimeStampHour),
    PX_EXIF(EXIF_GPSTimeStampMinute),
    PX_EXIF(EXIF_GPSTimeStampSecond),
    PX_EXIF(EXIF_GPSDOP),
    PX_EXIF(EXIF_GPSSpeed),
    PX_EXIF(EXIF_GPSTrack),
    PX_EXIF(EXIF_GPSImgDirection),
    PX_EXIF(EXIF_GPSDestLatitudeDegrees),
    PX_EXIF(EXIF_GPSDestLatitudeMinutes),
    PX_EXIF(EXIF_GPSDestLatitudeSeconds),
    PX_EXIF(EXIF_GPSDestLongitudeDegrees),
    PX_EXIF(EXIF_GPSDestLongitudeMinutes),
    PX_EXIF(EXIF_GPSDestLongitudeSeconds),
    PX_EXIF(EXIF_GPSDestBearing),
    PX_EXIF(EXIF_GPSDestDistance),
    PX_EXIF(EXIF_GPSHPositioningError),
    PX_EXIF(EXIF_GPSDifferential),
    PX_EXIF(EXIF_Tags),
};

#undef PX_FIELD
#undef PX_READONLY
#undef PX_METHOD
#undef PX_ENUM
#undef PX_EXIF

}  // namespace

// Returns a span over the static table, which stays valid for the program's whole run.
std::span<const TIOParamsProperty> IOParamsProperties() { return kProperties; }

// Searches linearly for an exact, case-sensitive name; the first matching row wins.
const TIOParamsProperty* FindIOParamsProperty(std::string_view name) {
  for (const TIOParamsProperty& p : kProperties)
    if (name == p.Name) return &p;
  return nullptr;
}

// error is optional; when given, it receives the reason for a false return. BMP_Compression with
// "RLE" fails with "'RLE' is not a value of BMP_Compression (one of ioBMP_UNCOMPRESSED
// ioBMP_RLE)".
bool SetIOParamsProperty(TIOParamsVals& params, std::string_view name, std::string_view text, std::string* error) {
  const TIOParamsProperty* p = FindIOParamsProperty(name);
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  if (!p) return fail("unknown parameter '" + std::string(name) + "'");
  if (!p->Set) return fail("parameter '" + std::string(name) + "' cannot be set");
  // Each setter in the table writes only after its text has parsed, so a failure leaves the
  // parameters as they were.
  if (!p->Set(params, text)) {
    std::string why = "'" + std::string(text) + "' is not a value of " + std::string(name);
    if (!p->ValueNames.empty()) {
      why += " (one of";
      for (const char* v : p->ValueNames) why += std::string(" ") + v;
      why += ")";
    }
    return fail(why);
  }
  return true;
}

std::optional<std::string> GetIOParamsProperty(const TIOParamsVals& params, std::string_view name) {
  const TIOParamsProperty* p = FindIOParamsProperty(name);
  // Unknown names and write-only rows both give nullopt.
  if (!p || !p->Get) return std::nullopt;
  return p->Get(params);
}

// Maps a file type code to the group string used in the table. Other types, ICO or PSD for
// instance, get "", the same string the common rows use.
const char* IOParamsGroupOf(int fileType) {
  switch (fileType) {
    case ioTIFF: return "TIFF";
    case ioGIF: return "GIF";
    case ioJPEG: return "JPEG";
    case ioPCX: return "PCX";
    case ioBMP: return "BMP";
    case ioPNG: return "PNG";
    case ioTGA: return "TGA";
    default: return "";
  }
}

}  // namespace px
