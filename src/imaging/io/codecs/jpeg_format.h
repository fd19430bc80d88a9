#pragma once

// JPEG reading and writing through libjpeg (baseline and progressive, JFIF and Adobe
// files), with the file's APPn and comment markers carried in JPEG_MarkerList so that a
// loaded file is saved again with its metadata.

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/buffer/pxbitmap.h"
#include "imaging/io/codecs/codec.h"
#include "imaging/io/params.h"
#include "imaging/io/progress.h"
#include "platform/stream.h"

namespace px {

// The reader's options; the defaults are what loading a JPEG file uses.
struct TJPEGDecodeOptions {
  // Abbreviated table-only header read first, when not null and not the stream itself.
  TPxStream* TablesStream = nullptr;
  // Grey files load as px8g and CMYK files as pxCMYK instead of px24RGB.
  bool NativeFormat = false;
  // Rows to decode at most; -1 is the picture's height.
  int MaxRows = -1;
  // Assemble an ICC profile from APP2 chunks into InputICCProfile.
  bool ReadICC = true;
  // Drop the APP2 markers of a profile that was applied (never applied here).
  bool DropAppliedICC = true;
  // Invert CMYK bytes before converting to px24RGB.
  bool InvertCMYK = false;
  // Fill IPTC_Info, the EXIF fields and XMP_Info from the markers.
  bool ParseMetadata = true;
  // Deliver YCbCr samples unconverted (in the three bytes of a px24RGB pixel).
  bool RawYCbCr = false;
  // Three components are red, green and blue whatever the markers suggest (a container
  // such as TIFF says so).
  bool StoredRGB = false;
  // Fill params only.
  bool Preview = false;
  // Extract the EXIF thumbnail into EXIF_Bitmap (set by the reader itself).
  bool ExtractExifThumbnail = false;
};

// Reads one JPEG from the stream's position (after up to 149 bytes of other data) and
// returns the number of rows decoded. Failures set the abort flag; nothing is raised. A
// truncated file loads complete in size, with the library's warnings counted in
// JPEG_WarningTot and JPEG_WarningCode.
int DecodeJPEGStream(TPxStream& stream, TPxBitmap& bitmap, TIOParamsVals& params, TProgressRec& progress,
                     const TJPEGDecodeOptions& options = {});

// Writes bitmap as one JPEG file by params, with the markers of JPEG_MarkerList (sorted
// first, APP14 excepted). A picture without pixels sets the abort flag and writes
// nothing; a short write sets it too. Library errors raise EPxJpegException with the
// library's message (except "too few scanlines", which only sets the abort flag).
void EncodeJPEGStream(TPxStream& stream, const TPxBitmap& bitmap, TIOParamsVals& params, TProgressRec& progress);

// Brings JPEG_MarkerList in step with params before a save: the Photoshop resolution
// record, the IPTC records, an EXIF block built from the fields (when EXIF_HasEXIFData,
// with EXIF_Bitmap as thumbnail) and the XMP packet.
void PrepareJPEGMarkers(TIOParamsVals& params);

// Marker kinds.
bool IsExifMarker(uint8_t type, const std::string& data);
bool IsXmpMarker(uint8_t type, const std::string& data);
bool IsICCMarker(uint8_t type, const std::string& data);

// The XMP namespace identifier that starts an XMP APP1 marker (a zero byte follows it).
inline constexpr char kXmpIdentifier[] = "http://ns.adobe.com/xap/1.0/";

}  // namespace px
