// EXIF tag table (EXIF 2.32, its GPS directory, and the Windows XP and rating tags
// Windows writes into the main directory), shared by reading and writing.

#include "imaging/io/codecs/exif_tags.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "imaging/io/codecs/text_conv.h"
#include "imaging/io/codecs/tiff_dir.h"
#include "platform/numeric.h"

namespace px {

namespace {

using F = TIOExifFields;

// The kind decides which member pointer of a TExifTag row is used, and how ReadExifTags converts
// the file's value and how ExifTagEntries writes it back.
enum TExifKind : uint8_t {
  ekAscii,    // ASCII text
  ekBytes,    // BYTE or UNDEFINED bytes kept as they are
  ekXP,       // Windows XP text: UTF-16LE in BYTE values, UTF-8 in the field
  ekInt,      // one integer
  ekNumber,   // one (S)RATIONAL
  ekNumbers,  // several RATIONAL values
  ekInts,     // several SHORT values
  ekTriple,   // three RATIONAL values in three fields (degrees, minutes, seconds)
};

// One row per supported tag. Dir matters because tag numbers repeat across directories: tag 1 is
// InteropIndex in the interoperability directory and GPSLatitudeRef in the GPS one. Type is the
// field type written out. Only the member pointers the Kind uses are set: Str for the text and
// byte kinds, Int, Num, Num to Num3 for a triple, Nums or Ints.
struct TExifTag {
  uint16_t Tag;
  TExifDirectory Dir;
  TExifKind Kind;
  uint16_t Type;
  std::string F::*Str = nullptr;
  int F::*Int = nullptr;
  double F::*Num = nullptr;
  double F::*Num2 = nullptr;
  double F::*Num3 = nullptr;
  std::vector<double> F::*Nums = nullptr;
  std::vector<int> F::*Ints = nullptr;
};

// clang-format off
const TExifTag kExifTags[] = {
  // Main directory.
  {.Tag = 270, .Dir = edMain, .Kind = ekAscii, .Type = ttASCII, .Str = &F::EXIF_ImageDescription},
  {.Tag = 271, .Dir = edMain, .Kind = ekAscii, .Type = ttASCII, .Str = &F::EXIF_Make},
  {.Tag = 272, .Dir = edMain, .Kind = ekAscii, .Type = ttASCII, .Str = &F::EXIF_Model},
  {.Tag = 305, .Dir = edMain, .Kind = ekAscii, .Type = ttASCII, .Str = &F::EXIF_Software},
  {.Tag = 306, .Dir = edMain, .Kind = ekAscii, .Type = ttASCII, .Str = &F::EXIF_DateTime},
  {.Tag = 315, .Dir = edMain, .Kind = ekAscii, .Type = ttASCII, .Str = &F::EXIF_Artist},
  {.Tag = 318, .Dir = edMain, .Kind = ekNumbers, .Type = ttRATIONAL, .Nums = &F::EXIF_WhitePoint},
  {.Tag = 319, .Dir = edMain, .Kind = ekNumbers, .Type = ttRATIONAL, .Nums = &F::EXIF_PrimaryChromaticities},
  {.Tag = 529, .Dir = edMain, .Kind = ekNumbers, .Type = ttRATIONAL, .Nums = &F::EXIF_YCbCrCoefficients},
  {.Tag = 531, .Dir = edMain, .Kind = ekInt, .Type = ttSHORT, .Int = &F::EXIF_YCbCrPositioning},
  {.Tag = 532, .Dir = edMain, .Kind = ekNumbers, .Type = ttRATIONAL, .Nums = &F::EXIF_ReferenceBlackWhite},
  {.Tag = 18246, .Dir = edMain, .Kind = ekInt, .Type = ttSHORT, .Int = &F::EXIF_XPRating},
  {.Tag = 18249, .Dir = edMain, .Kind = ekInt, .Type = ttSHORT, .Int = &F::EXIF_XPRatingPercent},
  {.Tag = 33432, .Dir = edMain, .Kind = ekAscii, .Type = ttASCII, .Str = &F::EXIF_Copyright},
  {.Tag = 40091, .Dir = edMain, .Kind = ekXP, .Type = ttBYTE, .Str = &F::EXIF_XPTitle},
  {.Tag = 40092, .Dir = edMain, .Kind = ekXP, .Type = ttBYTE, .Str = &F::EXIF_XPComment},
  {.Tag = 40093, .Dir = edMain, .Kind = ekXP, .Type = ttBYTE, .Str = &F::EXIF_XPAuthor},
  {.Tag = 40094, .Dir = edMain, .Kind = ekXP, .Type = ttBYTE, .Str = &F::EXIF_XPKeywords},
  {.Tag = 40095, .Dir = edMain, .Kind = ekXP, .Type = ttBYTE, .Str = &F::EXIF_XPSubject},
  // EXIF directory.
  {.Tag = 33434, .Dir = edExif, .Kind = ekNumber, .Type = ttRATIONAL, .Num = &F::EXIF_ExposureTime},
  {.Tag = 33437, .Dir = edExif, .Kind = ekNumber, .Type = ttRATIONAL, .Num = &F::EXIF_FNumber},
  {.Tag = 34850, .Dir = edExif, .Kind = ekInt, .Type = ttSHORT, .Int = &F::EXIF_ExposureProgram},
  {.Tag = 34855, .Dir = edExif, .Kind = ekInt, .Type = ttSHORT, .Int = &F::EXIF_ISOSpeedRatings},
  {.Tag = 34864, .Dir = edExif, .Kind = ekInt, .Type = ttSHORT, .Int = &F::EXIF_SensitivityType},
  {.Tag = 34866, .Dir = edExif, .Kind = ekInt, .Type = ttLONG, .Int = &F::EXIF_RecommendedExposureIndex},
  {.Tag = 36864, .Dir = edExif, .Kind = ekBytes, .Type = ttUNDEFINED, .Str = &F::EXIF_ExifVersion},
  {.Tag = 36867, .Dir = edExif, .Kind = ekAscii, .Type = ttASCII, .Str = &F::EXIF_DateTimeOriginal},
  {.Tag = 36868, .Dir = edExif, .Kind = ekAscii, .Type = ttASCII, .Str = &F::EXIF_DateTimeDigitized},
  {.Tag = 36880, .Dir = edExif, .Kind = ekAscii, .Type = ttASCII, .Str = &F::EXIF_OffsetTime},
  {.Tag = 36881, .Dir = edExif, .Kind = ekAscii, .Type = ttASCII, .Str = &F::EXIF_OffsetTimeOriginal},
  {.Tag = 36882, .Dir = edExif, .Kind = ekAscii, .Type = ttASCII, .Str = &F::EXIF_OffsetTimeDigitized},
  {.Tag = 37121, .Dir = edExif, .Kind = ekBytes, .Type = ttUNDEFINED, .Str = &F::EXIF_ComponentsConfiguration},
  {.Tag = 37122, .Dir = edExif, .Kind = ekNumber, .Type = ttRATIONAL, .Num = &F::EXIF_CompressedBitsPerPixel},
  {.Tag = 37377, .Dir = edExif, .Kind = ekNumber, .Type = ttSRATIONAL, .Num = &F::EXIF_ShutterSpeedValue},
  {.Tag = 37378, .Dir = edExif, .Kind = ekNumber, .Type = ttRATIONAL, .Num = &F::EXIF_ApertureValue},
  {.Tag = 37379, .Dir = edExif, .Kind = ekNumber, .Type = ttSRATIONAL, .Num = &F::EXIF_BrightnessValue},
  {.Tag = 37380, .Dir = edExif, .Kind = ekNumber, .Type = ttSRATIONAL, .Num = &F::EXIF_ExposureBiasValue},
  {.Tag = 37381, .Dir = edExif, .Kind = ekNumber, .Type = ttRATIONAL, .Num = &F::EXIF_MaxApertureValue},
  {.Tag = 37382, .Dir = edExif, .Kind = ekNumber, .Type = ttRATIONAL, .Num = &F::EXIF_SubjectDistance},
  {.Tag = 37383, .Dir = edExif, .Kind = ekInt, .Type = ttSHORT, .Int = &F::EXIF_MeteringMode},
  {.Tag = 37384, .Dir = edExif, .Kind = ekInt, .Type = ttSHORT, .Int = &F::EXIF_LightSource},
  {.Tag = 37385, .Dir = edExif, .Kind = ekInt, .Type = ttSHORT, .Int = &F::EXIF_Flash},
  {.Tag = 37386, .Dir = edExif, .Kind = ekNumber, .Type = ttRATIONAL, .Num = &F::EXIF_FocalLength},
  {.Tag = 37396, .Dir = edExif, .Kind = ekInts, .Type = ttSHORT, .Ints = &F::EXIF_SubjectArea},
  {.Tag = 37510, .Dir = edExif, .Kind = ekBytes, .Type = ttUNDEFINED, .Str = &F::EXIF_UserComment},
  {.Tag = 37520, .Dir = edExif, .Kind = ekAscii, .Type = ttASCII, .Str = &F::EXIF_SubsecTime},
  {.Tag = 37521, .Dir = edExif, .Kind = ekAscii, .Type = ttASCII, .Str = &F::EXIF_SubsecTimeOriginal},
  {.Tag = 37522, .Dir = edExif, .Kind = ekAscii, .Type = ttASCII, .Str = &F::EXIF_SubsecTimeDigitized},
  {.Tag = 40960, .Dir = edExif, .Kind = ekBytes, .Type = ttUNDEFINED, .Str = &F::EXIF_FlashPixVersion},
  {.Tag = 40961, .Dir = edExif, .Kind = ekInt, .Type = ttSHORT, .Int = &F::EXIF_ColorSpace},
  {.Tag = 40962, .Dir = edExif, .Kind = ekInt, .Type = ttLONG, .Int = &F::EXIF_ExifImageWidth},
  {.Tag = 40963, .Dir = edExif, .Kind = ekInt, .Type = ttLONG, .Int = &F::EXIF_ExifImageHeight},
  {.Tag = 40964, .Dir = edExif, .Kind = ekAscii, .Type = ttASCII, .Str = &F::EXIF_RelatedSoundFile},
  {.Tag = 41486, .Dir = edExif, .Kind = ekNumber, .Type = ttRATIONAL, .Num = &F::EXIF_FocalPlaneXResolution},
  {.Tag = 41487, .Dir = edExif, .Kind = ekNumber, .Type = ttRATIONAL, .Num = &F::EXIF_FocalPlaneYResolution},
  {.Tag = 41488, .Dir = edExif, .Kind = ekInt, .Type = ttSHORT, .Int = &F::EXIF_FocalPlaneResolutionUnit},
  {.Tag = 41493, .Dir = edExif, .Kind = ekNumber, .Type = ttRATIONAL, .Num = &F::EXIF_ExposureIndex},
  {.Tag = 41495, .Dir = edExif, .Kind = ekInt, .Type = ttSHORT, .Int = &F::EXIF_SensingMethod},
  {.Tag = 41728, .Dir = edExif, .Kind = ekInt, .Type = ttUNDEFINED, .Int = &F::EXIF_FileSource},
  {.Tag = 41729, .Dir = edExif, .Kind = ekInt, .Type = ttUNDEFINED, .Int = &F::EXIF_SceneType},
  {.Tag = 41985, .Dir = edExif, .Kind = ekInt, .Type = ttSHORT, .Int = &F::EXIF_CustomRendered},
  {.Tag = 41986, .Dir = edExif, .Kind = ekInt, .Type = ttSHORT, .Int = &F::EXIF_ExposureMode},
  {.Tag = 41987, .Dir = edExif, .Kind = ekInt, .Type = ttSHORT, .Int = &F::EXIF_WhiteBalance},
  {.Tag = 41988, .Dir = edExif, .Kind = ekNumber, .Type = ttRATIONAL, .Num = &F::EXIF_DigitalZoomRatio},
  {.Tag = 41989, .Dir = edExif, .Kind = ekInt, .Type = ttSHORT, .Int = &F::EXIF_FocalLengthIn35mmFilm},
  {.Tag = 41990, .Dir = edExif, .Kind = ekInt, .Type = ttSHORT, .Int = &F::EXIF_SceneCaptureType},
  {.Tag = 41991, .Dir = edExif, .Kind = ekInt, .Type = ttSHORT, .Int = &F::EXIF_GainControl},
  {.Tag = 41992, .Dir = edExif, .Kind = ekInt, .Type = ttSHORT, .Int = &F::EXIF_Contrast},
  {.Tag = 41993, .Dir = edExif, .Kind = ekInt, .Type = ttSHORT, .Int = &F::EXIF_Saturation},
  {.Tag = 41994, .Dir = edExif, .Kind = ekInt, .Type = ttSHORT, .Int = &F::EXIF_Sharpness},
  {.Tag = 41996, .Dir = edExif, .Kind = ekInt, .Type = ttSHORT, .Int = &F::EXIF_SubjectDistanceRange},
  {.Tag = 42016, .Dir = edExif, .Kind = ekAscii, .Type = ttASCII, .Str = &F::EXIF_ImageUniqueID},
  {.Tag = 42032, .Dir = edExif, .Kind = ekAscii, .Type = ttASCII, .Str = &F::EXIF_CameraOwnerName},
  {.Tag = 42033, .Dir = edExif, .Kind = ekAscii, .Type = ttASCII, .Str = &F::EXIF_BodySerialNumber},
  {.Tag = 42034, .Dir = edExif, .Kind = ekNumbers, .Type = ttRATIONAL, .Nums = &F::EXIF_LensSpecification},
  {.Tag = 42035, .Dir = edExif, .Kind = ekAscii, .Type = ttASCII, .Str = &F::EXIF_LensMake},
  {.Tag = 42036, .Dir = edExif, .Kind = ekAscii, .Type = ttASCII, .Str = &F::EXIF_LensModel},
  {.Tag = 42037, .Dir = edExif, .Kind = ekAscii, .Type = ttASCII, .Str = &F::EXIF_LensSerialNumber},
  // Interoperability directory.
  {.Tag = 1, .Dir = edInterop, .Kind = ekAscii, .Type = ttASCII, .Str = &F::EXIF_InteropIndex},
  {.Tag = 2, .Dir = edInterop, .Kind = ekBytes, .Type = ttUNDEFINED, .Str = &F::EXIF_InteropVersion},
  // GPS directory.
  {.Tag = 0, .Dir = edGPS, .Kind = ekBytes, .Type = ttBYTE, .Str = &F::EXIF_GPSVersionID},
  {.Tag = 1, .Dir = edGPS, .Kind = ekAscii, .Type = ttASCII, .Str = &F::EXIF_GPSLatitudeRef},
  {.Tag = 2, .Dir = edGPS, .Kind = ekTriple, .Type = ttRATIONAL, .Num = &F::EXIF_GPSLatitudeDegrees,
   .Num2 = &F::EXIF_GPSLatitudeMinutes, .Num3 = &F::EXIF_GPSLatitudeSeconds},
  {.Tag = 3, .Dir = edGPS, .Kind = ekAscii, .Type = ttASCII, .Str = &F::EXIF_GPSLongitudeRef},
  {.Tag = 4, .Dir = edGPS, .Kind = ekTriple, .Type = ttRATIONAL, .Num = &F::EXIF_GPSLongitudeDegrees,
   .Num2 = &F::EXIF_GPSLongitudeMinutes, .Num3 = &F::EXIF_GPSLongitudeSeconds},
  {.Tag = 5, .Dir = edGPS, .Kind = ekInt, .Type = ttBYTE, .Int = &F::EXIF_GPSAltitudeRef},
  {.Tag = 6, .Dir = edGPS, .Kind = ekNumber, .Type = ttRATIONAL, .Num = &F::EXIF_GPSAltitude},
  {.Tag = 7, .Dir = edGPS, .Kind = ekTriple, .Type = ttRATIONAL, .Num = &F::EXIF_GPSTimeStampHour,
   .Num2 = &F::EXIF_GPSTimeStampMinute, .Num3 = &F::EXIF_GPSTimeStampSecond},
  {.Tag = 8, .Dir = edGPS, .Kind = ekAscii, .Type = ttASCII, .Str = &F::EXIF_GPSSatellites},
  {.Tag = 9, .Dir = edGPS, .Kind = ekAscii, .Type = ttASCII, .Str = &F::EXIF_GPSStatus},
  {.Tag = 10, .Dir = edGPS, .Kind = ekAscii, .Type = ttASCII, .Str = &F::EXIF_GPSMeasureMode},
  {.Tag = 11, .Dir = edGPS, .Kind = ekNumber, .Type = ttRATIONAL, .Num = &F::EXIF_GPSDOP},
  {.Tag = 12, .Dir = edGPS, .Kind = ekAscii, .Type = ttASCII, .Str = &F::EXIF_GPSSpeedRef},
  {.Tag = 13, .Dir = edGPS, .Kind = ekNumber, .Type = ttRATIONAL, .Num = &F::EXIF_GPSSpeed},
  {.Tag = 14, .Dir = edGPS, .Kind = ekAscii, .Type = ttASCII, .Str = &F::EXIF_GPSTrackRef},
  {.Tag = 15, .Dir = edGPS, .Kind = ekNumber, .Type = ttRATIONAL, .Num = &F::EXIF_GPSTrack},
  {.Tag = 16, .Dir = edGPS, .Kind = ekAscii, .Type = ttASCII, .Str = &F::EXIF_GPSImgDirectionRef},
  {.Tag = 17, .Dir = edGPS, .Kind = ekNumber, .Type = ttRATIONAL, .Num = &F::EXIF_GPSImgDirection},
  {.Tag = 18, .Dir = edGPS, .Kind = ekAscii, .Type = ttASCII, .Str = &F::EXIF_GPSMapDatum},
  {.Tag = 19, .Dir = edGPS, .Kind = ekAscii, .Type = ttASCII, .Str = &F::EXIF_GPSDestLatitudeRef},
  {.Tag = 20, .Dir = edGPS, .Kind = ekTriple, .Type = ttRATIONAL, .Num = &F::EXIF_GPSDestLatitudeDegrees,
   .Num2 = &F::EXIF_GPSDestLatitudeMinutes, .Num3 = &F::EXIF_GPSDestLatitudeSeconds},
  {.Tag = 21, .Dir = edGPS, .Kind = ekAscii, .Type = ttASCII, .Str = &F::EXIF_GPSDestLongitudeRef},
  {.Tag = 22, .Dir = edGPS, .Kind = ekTriple, .Type = ttRATIONAL, .Num = &F::EXIF_GPSDestLongitudeDegrees,
   .Num2 = &F::EXIF_GPSDestLongitudeMinutes, .Num3 = &F::EXIF_GPSDestLongitudeSeconds},
  {.Tag = 23, .Dir = edGPS, .Kind = ekAscii, .Type = ttASCII, .Str = &F::EXIF_GPSDestBearingRef},
  {.Tag = 24, .Dir = edGPS, .Kind = ekNumber, .Type = ttRATIONAL, .Num = &F::EXIF_GPSDestBearing},
  {.Tag = 25, .Dir = edGPS, .Kind = ekAscii, .Type = ttASCII, .Str = &F::EXIF_GPSDestDistanceRef},
  {.Tag = 26, .Dir = edGPS, .Kind = ekNumber, .Type = ttRATIONAL, .Num = &F::EXIF_GPSDestDistance},
  {.Tag = 27, .Dir = edGPS, .Kind = ekBytes, .Type = ttUNDEFINED, .Str = &F::EXIF_GPSProcessingMethod},
  {.Tag = 28, .Dir = edGPS, .Kind = ekBytes, .Type = ttUNDEFINED, .Str = &F::EXIF_GPSAreaInformation},
  {.Tag = 29, .Dir = edGPS, .Kind = ekAscii, .Type = ttASCII, .Str = &F::EXIF_GPSDateStamp},
  {.Tag = 30, .Dir = edGPS, .Kind = ekInt, .Type = ttSHORT, .Int = &F::EXIF_GPSDifferential},
  {.Tag = 31, .Dir = edGPS, .Kind = ekNumber, .Type = ttRATIONAL, .Num = &F::EXIF_GPSHPositioningError},
};
// clang-format on

// Lists read from a file are cut at this many values (the longest standard one has 6).
constexpr size_t kMaxListValues = 16;

// EXIF_Tags holds one number per tag from every directory. Adding a per-directory base keeps GPS
// tag 2 and interoperability tag 2 apart, and tags in the main and EXIF directories keep their own
// numbers.
int EncodedTag(uint16_t tag, TExifDirectory dir) {
  if (dir == edGPS) return TIOExifFields::kExifGPSTagBase + tag;
  if (dir == edInterop) return TIOExifFields::kExifInteropTagBase + tag;
  return tag;
}

// A linear scan over the table. Both the number and the directory must match, because the number
// alone is not unique.
const TExifTag* FindTag(uint16_t tag, TExifDirectory dir) {
  for (const TExifTag& t : kExifTags)
    if (t.Tag == tag && t.Dir == dir) return &t;
  return nullptr;
}

// Saturates instead of wrapping: a LONG value of 3000000000 becomes 2147483647.
int ClampToInt(int64_t v) {
  return static_cast<int>(std::clamp<int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// Low byte first, matching the little-endian "II" header that BuildExifBlock writes.
void AppendU16(std::string& s, uint16_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>(v >> 8);
}

void AppendU32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The fraction closest to v whose terms fit in 32 bits (signed or unsigned), by the
// continued fraction of v.
std::pair<int64_t, int64_t> ToFraction(double v, bool isSigned) {
  // 2147483647 is the largest SRATIONAL term and 4294967295 the largest RATIONAL term.
  const double maxTerm = isSigned ? 2147483647.0 : 4294967295.0;
  // NaN and infinity are written as 0/1.
  if (!std::isfinite(v)) return {0, 1};
  const bool negative = v < 0;
  // An unsigned rational cannot hold a negative value, so it becomes 0/1.
  if (negative && !isSigned) return {0, 1};
  double x = std::fabs(v);
  // Values too large for any fraction with denominator 1 saturate, for example 5e9 unsigned gives
  // 4294967295/1.
  if (x >= maxTerm) return {static_cast<int64_t>(negative ? -maxTerm : maxTerm), 1};
  // Convergents h/k of the continued fraction.
  int64_t h0 = 0, h1 = 1, k0 = 1, k1 = 0;
  // Each step takes the integer part a of x and forms the next convergent with h2 = a*h1 + h0 and
  // k2 = a*k1 + k0. Example for v = 0.75: a = 0 gives 0/1, x = 4/3; a = 1 gives 1/1, x = 3; a = 3
  // gives 3/4, the remainder is 0 and the loop stops with 3/4. The loop runs at most 40 steps.
  for (int i = 0; i < 40; ++i) {
    const double a = std::floor(x);
    const double h2 = a * h1 + h0, k2 = a * k1 + k0;
    // When the next convergent would not fit, the loop stops and keeps the previous one, which
    // still fits in 32 bits.
    if (h2 > maxTerm || k2 > maxTerm) break;
    h0 = h1, h1 = static_cast<int64_t>(h2);
    k0 = k1, k1 = static_cast<int64_t>(k2);
    const double frac = x - a;
    // The loop stops once the remainder is negligible or the convergent is within a relative 1e-12
    // of v. For v = 0, the first step already gives 0/1 with remainder 0.
    if (frac < 1e-12 || std::fabs(static_cast<double>(h1) / k1 - std::fabs(v)) < 1e-12 * std::fabs(v)) break;
    x = 1.0 / frac;
  }
  // A denominator of 0 is only the starting state of the recurrence and is never returned.
  if (k1 == 0) return {0, 1};
  return {negative ? -h1 : h1, k1};
}

TTIFFTagEntry MakeEntry(uint16_t tag, uint16_t type, uint32_t count, std::string data) {
  return TTIFFTagEntry{tag, type, count, std::move(data)};
}

// The value is cut to the field's width by the casts: 1 byte for BYTE and UNDEFINED, 2 bytes for
// SHORT, and 4 little-endian bytes for every other type, with count 1. ExifTagEntries checks
// FitsType before calling this.
TTIFFTagEntry MakeIntEntry(uint16_t tag, uint16_t type, int64_t value) {
  std::string data;
  switch (type) {
    case ttBYTE:
    case ttUNDEFINED: data += static_cast<char>(value & 0xFF); break;
    case ttSHORT: AppendU16(data, static_cast<uint16_t>(value)); break;
    default: AppendU32(data, static_cast<uint32_t>(value)); break;
  }
  return MakeEntry(tag, type, 1, std::move(data));
}

// The text is cut at its first NUL, and one terminating NUL is added and counted, so "Canon"
// becomes 6 bytes with count 6.
TTIFFTagEntry MakeAsciiEntry(uint16_t tag, const std::string& text) {
  std::string data = text.substr(0, text.find('\0'));
  data += '\0';
  const auto count = static_cast<uint32_t>(data.size());
  return MakeEntry(tag, ttASCII, count, std::move(data));
}

// Whether an integer can be stored in a field of that type.
bool FitsType(int64_t v, uint16_t type) {
  switch (type) {
    case ttBYTE:
    case ttUNDEFINED: return v >= 0 && v <= 0xFF;
    case ttSHORT: return v >= 0 && v <= 0xFFFF;
    default: return v >= 0 && v <= 0xFFFFFFFFLL;
  }
}

}  // namespace

TTIFFTagEntry MakeShortEntry(uint16_t tag, uint16_t value) { return MakeIntEntry(tag, ttSHORT, value); }

TTIFFTagEntry MakeLongEntry(uint16_t tag, uint32_t value) { return MakeIntEntry(tag, ttLONG, value); }

// Each value takes 8 bytes, numerator then denominator. A signed numerator keeps its
// two's-complement bits through the cast, so -1/2 is written as 0xFFFFFFFF and then 2. Count is
// the number of values, not the number of bytes.
TTIFFTagEntry MakeRationalEntry(uint16_t tag, const std::vector<double>& values, bool isSigned) {
  std::string data;
  for (double v : values) {
    const auto [num, den] = ToFraction(v, isSigned);
    AppendU32(data, static_cast<uint32_t>(num));
    AppendU32(data, static_cast<uint32_t>(den));
  }
  return MakeEntry(tag, isSigned ? ttSRATIONAL : ttRATIONAL, static_cast<uint32_t>(values.size()), std::move(data));
}

// Every recognised tag is recorded in EXIF_Tags under its encoded number. This lets ExifTagEntries
// write a scalar back even when its value equals the default. Unknown tags are recorded too, but
// only outside the main directory.
void ReadExifTags(TTIFFFile& file, const std::vector<TTIFFEntry>& entries, TExifDirectory dir, TIOExifFields& fields) {
  for (const TTIFFEntry& e : entries) {
    // The maker note is kept as raw bytes and listed under its plain tag number, with no table
    // row.
    if (dir == edExif && e.Tag == kTagMakerNote) {
      fields.EXIF_MakerNote = file.ValueBytes(e);
      fields.EXIF_Tags.push_back(e.Tag);
      continue;
    }
    const TExifTag* t = FindTag(e.Tag, dir);
    // A tag without a table row keeps no value, only its number in EXIF_Tags when the directory is
    // not the main one.
    if (!t) {
      if (dir != edMain) fields.EXIF_Tags.push_back(EncodedTag(e.Tag, dir));
      continue;
    }
    fields.EXIF_Tags.push_back(EncodedTag(e.Tag, dir));
    switch (t->Kind) {
      case ekAscii: fields.*t->Str = file.Text(e); break;
      case ekBytes: {
        const std::vector<uint8_t> bytes = file.ValueBytes(e);
        fields.*t->Str = std::string(bytes.begin(), bytes.end());
        break;
      }
      case ekXP: fields.*t->Str = Utf16LEToUtf8(file.ValueBytes(e)); break;
      // The field's current value is passed to file.Int as its second argument. The result is
      // clamped into int range.
      case ekInt: fields.*t->Int = ClampToInt(file.Int(e, fields.*t->Int)); break;
      case ekNumber: fields.*t->Num = file.Number(e, fields.*t->Num); break;
      // Lists longer than kMaxListValues are cut to that many values.
      case ekNumbers: fields.*t->Nums = file.Numbers(e, kMaxListValues); break;
      case ekInts: {
        std::vector<int>& out = fields.*t->Ints;
        out.clear();
        for (int64_t v : file.Ints(e, kMaxListValues)) out.push_back(ClampToInt(v));
        break;
      }
      case ekTriple: {
        // At most three values are read. If fewer are present, the fields beyond them keep their
        // earlier values.
        const std::vector<double> v = file.Numbers(e, 3);
        if (v.size() > 0) fields.*t->Num = v[0];
        if (v.size() > 1) fields.*t->Num2 = v[1];
        if (v.size() > 2) fields.*t->Num3 = v[2];
        break;
      }
    }
  }
}

// Builds one directory's entries in table order for SerializeTIFFDirectory. Text, byte and list
// kinds are written when non-empty. Scalars and triples are written when they differ from a
// default-constructed TIOExifFields or when their tag was listed on read.
std::vector<TTIFFTagEntry> ExifTagEntries(const TIOExifFields& fields, TExifDirectory dir) {
  // Built once, with default values. A scalar equal to its default counts as unset unless
  // EXIF_Tags lists it.
  static const TIOExifFields kReset;
  auto listed = [&fields](const TExifTag& t) {
    return std::find(fields.EXIF_Tags.begin(), fields.EXIF_Tags.end(), EncodedTag(t.Tag, t.Dir)) !=
           fields.EXIF_Tags.end();
  };
  std::vector<TTIFFTagEntry> out;
  for (const TExifTag& t : kExifTags) {
    if (t.Dir != dir) continue;
    switch (t.Kind) {
      case ekAscii:
        if (!(fields.*t.Str).empty()) out.push_back(MakeAsciiEntry(t.Tag, fields.*t.Str));
        break;
      case ekBytes: {
        const std::string& bytes = fields.*t.Str;
        // Bytes are written as they are; the count is the byte count, and the type comes from the
        // row (BYTE or UNDEFINED).
        if (!bytes.empty()) out.push_back(MakeEntry(t.Tag, t.Type, static_cast<uint32_t>(bytes.size()), bytes));
        break;
      }
      case ekXP: {
        if ((fields.*t.Str).empty()) break;
        // The UTF-8 field goes back to UTF-16LE, and the count is the number of bytes, not
        // characters.
        std::string data = Utf8ToUtf16LE(fields.*t.Str);
        const auto count = static_cast<uint32_t>(data.size());
        out.push_back(MakeEntry(t.Tag, ttBYTE, count, std::move(data)));
        break;
      }
      case ekInt: {
        const int v = fields.*t.Int;
        // Both tests must hold: the value is set (or listed), and it fits the row's type.
        if ((v != kReset.*t.Int || listed(t)) && FitsType(v, t.Type)) out.push_back(MakeIntEntry(t.Tag, t.Type, v));
        break;
      }
      case ekNumber: {
        const double v = fields.*t.Num;
        const bool isSigned = t.Type == ttSRATIONAL;
        // A negative value is written only for an SRATIONAL tag.
        if ((v != kReset.*t.Num || listed(t)) && (isSigned || v >= 0))
          out.push_back(MakeRationalEntry(t.Tag, {v}, isSigned));
        break;
      }
      case ekNumbers:
        // Lists are always written as unsigned RATIONAL.
        if (!(fields.*t.Nums).empty()) out.push_back(MakeRationalEntry(t.Tag, fields.*t.Nums));
        break;
      case ekInts: {
        const std::vector<int>& v = fields.*t.Ints;
        if (v.empty()) break;
        std::string data;
        // Each value becomes 2 little-endian bytes, and the count is the number of values.
        for (int x : v) AppendU16(data, static_cast<uint16_t>(x));
        out.push_back(MakeEntry(t.Tag, ttSHORT, static_cast<uint32_t>(v.size()), std::move(data)));
        break;
      }
      case ekTriple: {
        const double a = fields.*t.Num, b = fields.*t.Num2, c = fields.*t.Num3;
        // The triple is written when any one of its three fields differs from its default, or when
        // the tag was listed. All three must be non-negative, since RATIONAL is unsigned.
        const bool set = a != kReset.*t.Num || b != kReset.*t.Num2 || c != kReset.*t.Num3 || listed(t);
        if (set && a >= 0 && b >= 0 && c >= 0) out.push_back(MakeRationalEntry(t.Tag, {a, b, c}));
        break;
      }
    }
  }
  return out;
}

// The layout is a 2-byte entry count, 12 bytes per entry, a 4-byte offset to the next directory,
// then a data area for values over 4 bytes. offset is where the directory will sit from the TIFF
// header, so the data offsets come out absolute. The stable sort puts tags in ascending order and
// keeps duplicate tags in insertion order.
std::string SerializeTIFFDirectory(std::vector<TTIFFTagEntry> entries, uint32_t offset, uint32_t next) {
  std::stable_sort(entries.begin(), entries.end(),
                   [](const TTIFFTagEntry& a, const TTIFFTagEntry& b) { return a.Tag < b.Tag; });
  std::string ifd;
  std::string data;
  // Example: 5 entries at offset 8 give a data area starting at 8 + 2 + 60 + 4 = 74.
  const uint32_t dataStart = offset + 2 + 12 * static_cast<uint32_t>(entries.size()) + 4;
  AppendU16(ifd, static_cast<uint16_t>(entries.size()));
  for (const TTIFFTagEntry& e : entries) {
    AppendU16(ifd, e.Tag);
    AppendU16(ifd, e.Type);
    AppendU32(ifd, e.Count);
    // Values of 4 bytes or fewer sit in the entry itself, left-justified and zero-padded.
    if (e.Data.size() <= 4) {
      std::string field = e.Data;
      field.resize(4, '\0');
      ifd += field;
    } else {
      // A zero byte is inserted when needed, so that every out-of-line value starts at an even
      // offset.
      if ((dataStart + data.size()) & 1) data += '\0';
      AppendU32(ifd, dataStart + static_cast<uint32_t>(data.size()));
      data += e.Data;
    }
  }
  AppendU32(ifd, next);
  // The directory and its data area are returned as one string. With an even offset, the padding
  // comes out the same as at offset 0, which BuildExifBlock's size estimate relies on.
  return ifd + data;
}

// Returns an APP1-style payload: "Exif\0\0", then a little-endian TIFF structure. Its main
// directory sits at 8, followed by the EXIF, interoperability and GPS directories and, when a JPEG
// thumbnail is given, a second directory with the thumbnail bytes. Every offset is fixed before
// anything is serialised, so each pointer entry can hold its final value.
std::string BuildExifBlock(const TIOParamsVals& params, const std::string& thumbnailJpeg) {
  const TIOExifFields& fields = params.Exif();
  std::vector<TTIFFTagEntry> main = ExifTagEntries(fields, edMain);
  // The orientation is written only when it is positive.
  if (params.EXIF_Orientation() > 0)
    main.push_back(MakeShortEntry(274, static_cast<uint16_t>(params.EXIF_Orientation())));
  // The resolution fields hold dots per inch; the unit says how the file states them.
  const int unit = fields.EXIF_ResolutionUnit == 3 || fields.EXIF_ResolutionUnit == 1 ? fields.EXIF_ResolutionUnit : 2;
  // The fields hold dots per inch, so centimetre units (3) divide by 2.54: 300 becomes about
  // 118.11. Units 1 and 2 write the value unchanged.
  const double factor = unit == 3 ? 2.54 : 1.0;
  // Negative resolutions are written as 0.
  main.push_back(MakeRationalEntry(282, {std::max(0.0, fields.EXIF_XResolution) / factor}));
  main.push_back(MakeRationalEntry(283, {std::max(0.0, fields.EXIF_YResolution) / factor}));
  main.push_back(MakeShortEntry(296, static_cast<uint16_t>(unit)));

  std::vector<TTIFFTagEntry> exif = ExifTagEntries(fields, edExif);
  // Without a stored version, "0230" is written. At 4 bytes, it fits inside the entry.
  if (fields.EXIF_ExifVersion.empty()) exif.push_back(MakeEntry(36864, ttUNDEFINED, 4, "0230"));
  // The maker note goes back out as raw UNDEFINED bytes.
  if (!fields.EXIF_MakerNote.empty())
    exif.push_back(MakeEntry(kTagMakerNote, ttUNDEFINED, static_cast<uint32_t>(fields.EXIF_MakerNote.size()),
                             std::string(fields.EXIF_MakerNote.begin(), fields.EXIF_MakerNote.end())));
  const std::vector<TTIFFTagEntry> interop = ExifTagEntries(fields, edInterop);
  const std::vector<TTIFFTagEntry> gps = ExifTagEntries(fields, edGPS);

  // Pointer entries first, so every directory's size is known before any is laid out.
  main.push_back(MakeLongEntry(kTagExifIFD, 0));
  // The EXIF pointer is always written, while the GPS and interoperability pointers are written
  // only when their directory has entries. Each starts at 0 and is filled in after the layout is
  // known.
  if (!gps.empty()) main.push_back(MakeLongEntry(kTagGPSIFD, 0));
  if (!interop.empty()) exif.push_back(MakeLongEntry(kTagInteropIFD, 0));
  // Rewrites every entry with that tag. If the directory has no such tag, it is left as it is, so
  // setting the GPS pointer when there is no GPS directory does nothing.
  auto setPointer = [](std::vector<TTIFFTagEntry>& dir, uint16_t tag, uint32_t value) {
    for (TTIFFTagEntry& e : dir)
      if (e.Tag == tag) e = MakeLongEntry(tag, value);
  };
  // The size is measured at offset 0. Every directory is placed at an even offset, where dataStart
  // is even too, so the padding matches. The extra byte is spare room.
  auto sizeOf = [](const std::vector<TTIFFTagEntry>& dir) {
    return static_cast<uint32_t>(SerializeTIFFDirectory(dir, 0, 0).size() + 1);  // + a possible pad byte
  };
  // Rounds up to even: 75 becomes 76.
  auto even = [](uint32_t v) { return v + (v & 1); };

  // The main directory comes right after the 8-byte TIFF header.
  const uint32_t mainAt = 8;
  const uint32_t exifAt = even(mainAt + sizeOf(main));
  // interopAt is computed even without an interoperability directory. The GPS directory then
  // starts there, because the empty one adds no size.
  const uint32_t interopAt = even(exifAt + sizeOf(exif));
  const uint32_t gpsAt = even(interopAt + (interop.empty() ? 0 : sizeOf(interop)));
  const uint32_t thumbIfdAt = even(gpsAt + (gps.empty() ? 0 : sizeOf(gps)));
  setPointer(main, kTagExifIFD, exifAt);
  setPointer(main, kTagGPSIFD, gpsAt);
  setPointer(exif, kTagInteropIFD, interopAt);

  std::vector<TTIFFTagEntry> thumb;
  if (!thumbnailJpeg.empty()) {
    // Standard TIFF tags for the thumbnail: Compression (259) = 6 (JPEG), 72 dpi in inches (282,
    // 283, 296), and the JPEG's offset (513) and length (514).
    thumb.push_back(MakeShortEntry(259, 6));
    thumb.push_back(MakeRationalEntry(282, {72}));
    thumb.push_back(MakeRationalEntry(283, {72}));
    thumb.push_back(MakeShortEntry(296, 2));
    thumb.push_back(MakeLongEntry(513, 0));
    thumb.push_back(MakeLongEntry(514, static_cast<uint32_t>(thumbnailJpeg.size())));
    // The JPEG bytes go at the even offset right after the thumbnail directory, the same position
    // the final place call uses.
    setPointer(thumb, 513, even(thumbIfdAt + sizeOf(thumb)));
  }

  // The TIFF header is "II" for little-endian, the number 42, then the offset of the first
  // directory.
  std::string tiff = "II";
  AppendU16(tiff, 42);
  AppendU32(tiff, mainAt);
  // Pads with zeros up to at, then appends the bytes. Each at is past everything placed so far,
  // because every offset was built from the previous one plus its size.
  auto place = [&tiff](uint32_t at, const std::string& bytes) {
    tiff.resize(at, '\0');
    tiff += bytes;
  };
  // The main directory's next-directory offset links to the thumbnail directory, or is 0 when
  // there is no thumbnail.
  place(mainAt, SerializeTIFFDirectory(main, mainAt, thumb.empty() ? 0 : thumbIfdAt));
  place(exifAt, SerializeTIFFDirectory(exif, exifAt, 0));
  if (!interop.empty()) place(interopAt, SerializeTIFFDirectory(interop, interopAt, 0));
  if (!gps.empty()) place(gpsAt, SerializeTIFFDirectory(gps, gpsAt, 0));
  if (!thumb.empty()) {
    place(thumbIfdAt, SerializeTIFFDirectory(thumb, thumbIfdAt, 0));
    place(even(thumbIfdAt + sizeOf(thumb)), thumbnailJpeg);
  }
  // The length 6 is given explicitly because the literal contains NUL bytes, which a plain
  // C-string constructor would stop at.
  return std::string("Exif\0\0", 6) + tiff;
}

}  // namespace px
