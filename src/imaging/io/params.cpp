/*
 * Keeps the parameters an image reader fills in and a writer consumes, along with the rules that
 * tie fields together. The constructor runs SetDefaultParams, which takes its size from the
 * owner's plain bitmap and announces the default resolution to the owner, so the owner's hooks are
 * called while the parameters are still being built. Linked setters write one value into several
 * fields: the common index, count, thumbnail and orientation flags, and the dpi together with the
 * EXIF resolution. Assign and the plain fields copy values without those side effects. The LZW
 * coder hooks live in function-local statics returned by reference, and SetDefaultParams copies
 * whatever they hold at that moment.
 */
#include "imaging/io/params.h"

#include <algorithm>

#include "imaging/buffer/resample.h"
#include "imaging/io/codecs/tiff_lzw.h"
#include "imaging/io/registry.h"
#include "platform/numeric.h"

namespace px {

namespace {

// Width of the thumbnail UpdateEXIFThumbnail makes; its height follows the picture's aspect ratio.
constexpr int kThumbnailWidth = 160;

// Resamples a picture of any format, keeping the format: other formats go through 24-bit
// colour and back.
void ResampleInFormat(TPxBitmap& source, TPxBitmap& dest, int width, int height, TResampleFilter filter) {
  std::unique_ptr<TPxBitmap> result;
  if (source.PixelFormat() == px24RGB) {
    result = Resample(source, width, height, filter);
  } else {
    TPxBitmap rgb;
    // If the 24-bit copy cannot be allocated, the function returns at once and dest keeps its old
    // content.
    if (!rgb.Allocate(source.Width(), source.Height(), px24RGB)) return;
    rgb.CopyAndConvertFormat(source);
    result = Resample(rgb, width, height, filter);
    // Gives the resampled 24-bit result the source's pixel format before dest is assigned from it.
    if (result) result->SetPixelFormat(source.PixelFormat());
  }
  // A null result from a failed resample leaves dest untouched; otherwise dest is assigned the new
  // picture.
  if (result) dest.Assign(*result);
}

// Returns local midnight of the current day: a call at 14:35:10 yields the time_t of 00:00:00 on
// the same date. SetDefaultParams uses it as the TGA date.
std::time_t Today() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r is the reentrant POSIX form, so no shared static tm is touched.
  localtime_r(&now, &local);
  local.tm_hour = local.tm_min = local.tm_sec = 0;
  // mktime reads the zeroed clock fields as local time, keeping the tm_isdst that localtime_r
  // found for that day.
  return std::mktime(&local);
}

}  // namespace

// The GIF hooks start as empty std::function objects. Each is one static instance created on first
// call, so an assignment through the returned reference is seen by every later SetDefaultParams.
TGIFLZWDecompFunc& DefaultGIFLZWDecompFunc() {
  static TGIFLZWDecompFunc f;
  return f;
}
TGIFLZWCompFunc& DefaultGIFLZWCompFunc() {
  static TGIFLZWCompFunc f;
  return f;
}
// TIFF's built-in LZW coders are the defaults from the first use on.
TTIFFLZWDecompFunc& DefaultTIFFLZWDecompFunc() {
  static TTIFFLZWDecompFunc f = StandardTIFFLZWDecoder;
  return f;
}
TTIFFLZWCompFunc& DefaultTIFFLZWCompFunc() {
  static TTIFFLZWCompFunc f = StandardTIFFLZWEncoder;
  return f;
}

// SetDefaultParams runs here, so with an owner its ParamsPlainBitmap and ParamsDpiChanged are
// called from within this constructor.
TIOParamsVals::TIOParamsVals(TIOParamsOwner* owner) : fOwner(owner) { SetDefaultParams(); }

TIOParamsVals::~TIOParamsVals() = default;

void TIOParamsVals::SetDefaultParams() {
  FreeColorMap();
  FileName.clear();
  FileType = ioUnknown;
  BitsPerSample = 8;
  SamplesPerPixel = 3;
  IsNativePixelFormat = false;
  Width = Height = 0;
  // Width and Height take the plain bitmap's size when the owner supplies one, and stay 0
  // otherwise.
  if (TPlatformBitmap* plain = fOwner ? fOwner->ParamsPlainBitmap() : nullptr) {
    Width = plain->Width();
    Height = plain->Height();
  }
  OriginalWidth = OriginalHeight = 0;
  // With an owner the setters are used, so the owner hears the default resolution; without one the
  // fields are set directly. ResetEXIF near the end replaces the whole EXIF block, so only
  // fDpiX/fDpiY and the notification remain from this step.
  if (fOwner) {
    SetDpiX(DefaultDpiX());
    SetDpiY(DefaultDpiY());
  } else {
    fDpiX = DefaultDpiX();
    fDpiY = DefaultDpiY();
  }
  fImageIndex = 0;
  fImageCount = 0;
  fGetThumbnail = false;
  IsResource = false;
  fEnableAdjustOrientation = false;

  BMP_Version = ioBMP_BM3;
  BMP_Compression = ioBMP_UNCOMPRESSED;
  BMP_HandleTransparency = false;

  PCX_Version = 5;
  PCX_Compression = ioPCX_RLE;

  PNG_Interlaced = false;
  PNG_Background = TRGB{};
  PNG_Filter = ioPNG_FILTER_NONE;
  PNG_Compression = 5;
  PNG_TextKeys.clear();
  PNG_TextValues.clear();

  JPEG_ColorSpace = ioJPEG_YCbCr;
  JPEG_Quality = 80;
  JPEG_DCTMethod = ioJPEG_ISLOW;
  JPEG_CromaSubsampling = ioJPEG_HIGH;
  JPEG_OptimalHuffman = false;
  JPEG_Smooth = 0;
  JPEG_Progressive = false;
  JPEG_Scale = ioJPEG_FULLSIZE;
  JPEG_MarkerList.Clear();
  JPEG_Scale_Used = 1;
  JPEG_WarningTot = JPEG_WarningCode = 0;
  JPEG_EnableAdjustOrientation = false;
  fJPEG_GetExifThumbnail = false;

  TGA_XPos = TGA_YPos = 0;
  TGA_Compressed = true;
  TGA_Descriptor.clear();
  TGA_Author.clear();
  TGA_ImageName.clear();
  // The TGA date defaults to local midnight of today, so two resets on the same day give equal
  // values.
  TGA_Date = Today();
  TGA_Background = TRGB{};
  TGA_AspectRatio = 1.0;
  TGA_Gamma = 2.2;
  TGA_GrayLevel = false;

  GIF_Version = "GIF89a";
  GIF_ImageIndex = 0;
  GIF_XPos = GIF_YPos = GIF_DelayTime = 0;
  GIF_FlagTranspColor = false;
  GIF_TranspColor = TRGB{};
  GIF_Interlaced = false;
  GIF_WinWidth = GIF_WinHeight = 0;
  GIF_Background = TRGB{};
  GIF_Ratio = 0;
  GIF_Comments.clear();
  GIF_Action = ioGIF_DrawBackground;
  // The hooks are copied by value from the current defaults; changing a default later affects only
  // parameters reset after the change.
  GIF_LZWDecompFunc = DefaultGIFLZWDecompFunc();
  GIF_LZWCompFunc = DefaultGIFLZWCompFunc();
  GIF_ImageCount = 0;

  TIFF_Compression = ioTIFF_UNCOMPRESSED;
  TIFF_ImageIndex = 0;
  TIFF_SubIndex = -1;
  TIFF_PhotometInterpret = ioTIFF_RGB;
  TIFF_PlanarConf = 1;
  TIFF_XPos = TIFF_YPos = 0;
  TIFF_GetTile = -1;
  TIFF_DocumentName.clear();
  TIFF_ImageDescription.clear();
  TIFF_PageName.clear();
  TIFF_PageNumber = TIFF_PageCount = -1;
  // The orientation default is the tag's 1; ResetEXIF below sets it to 1 again and the EXIF copy
  // to 0.
  fOrientation = 1;
  TIFF_LZWDecompFunc = DefaultTIFFLZWDecompFunc();
  TIFF_LZWCompFunc = DefaultTIFFLZWCompFunc();
  TIFF_EnableAdjustOrientation = false;
  TIFF_JPEGQuality = 80;
  TIFF_JPEGColorSpace = ioJPEG_YCbCr;
  TIFF_ZIPCompression = 1;
  TIFF_ImageCount = 0;
  TIFF_FillOrder = 1;
  TIFF_ByteOrder = ioLittleEndian;

  IPTC_Info.clear();
  ImagingAnnot.clear();
  XMP_Info.clear();
  ResetEXIF();
  InputICCProfile.clear();
  OutputICCProfile.clear();
  DefaultICCProfile.clear();
}

// Clears per-file metadata. Of the ICC profiles only the input one goes, so OutputICCProfile and
// DefaultICCProfile survive for the next write.
void TIOParamsVals::ResetInfo() {
  IPTC_Info.clear();
  ImagingAnnot.clear();
  JPEG_MarkerList.Clear();
  ResetEXIF();
  GIF_Comments.clear();
  PNG_TextKeys.clear();
  PNG_TextValues.clear();
  TIFF_DocumentName.clear();
  TIFF_ImageDescription.clear();
  TIFF_PageName.clear();
  TGA_Descriptor.clear();
  TGA_Author.clear();
  TGA_ImageName.clear();
  XMP_Info.clear();
  InputICCProfile.clear();
}

// Clears every EXIF field, the thumbnail and both orientations, and drops the raw EXIF block from
// the JPEG markers so the marker list no longer carries it.
void TIOParamsVals::ResetEXIF() {
  fExif = TIOExifFields{};
  EXIF_HasEXIFData = false;
  EXIF_Bitmap.reset();
  fEXIFOrientation = 0;
  fOrientation = 1;  // the last file's TIFF orientation goes with it; the tag's default is 1
  // The EXIF block is kept among the markers as the first APP1 that starts "Exif".
  auto& markers = JPEG_MarkerList.Markers();
  for (size_t i = 0; i < markers.size(); ++i) {
    // For data shorter than four bytes, compare checks fewer characters against "Exif" and never
    // reports equal, so short APP1 markers are skipped.
    if (markers[i].Type == 0xE1 && markers[i].Data.compare(0, 4, "Exif") == 0) {
      markers.erase(markers.begin() + static_cast<std::ptrdiff_t>(i));
      // Only the first match is removed; stopping here also avoids using i after erase has shifted
      // the elements.
      break;
    }
  }
}

void TIOParamsVals::Assign(const TIOParamsVals& s) {
  // Self-assignment returns at once. Otherwise every field but fOwner is overwritten, so the
  // target keeps its own owner.
  if (&s == this) return;
  BitsPerSample = s.BitsPerSample;
  FileName = s.FileName;
  SamplesPerPixel = s.SamplesPerPixel;
  Width = s.Width, Height = s.Height;
  // Resolution is copied straight into fDpiX/fDpiY, bypassing SetDpiX, so the owner is not told of
  // the new values.
  fDpiX = s.fDpiX, fDpiY = s.fDpiY;
  FileType = s.FileType;
  fImageIndex = s.fImageIndex;
  fImageCount = s.fImageCount;
  fGetThumbnail = s.fGetThumbnail;
  IsResource = s.IsResource;
  fEnableAdjustOrientation = s.fEnableAdjustOrientation;
  OriginalWidth = s.OriginalWidth, OriginalHeight = s.OriginalHeight;
  BMP_Version = s.BMP_Version, BMP_Compression = s.BMP_Compression, BMP_HandleTransparency = s.BMP_HandleTransparency;
  PCX_Version = s.PCX_Version, PCX_Compression = s.PCX_Compression;
  PNG_Interlaced = s.PNG_Interlaced, PNG_Background = s.PNG_Background, PNG_Filter = s.PNG_Filter;
  PNG_Compression = s.PNG_Compression, PNG_TextKeys = s.PNG_TextKeys, PNG_TextValues = s.PNG_TextValues;
  JPEG_ColorSpace = s.JPEG_ColorSpace, JPEG_Quality = s.JPEG_Quality, JPEG_DCTMethod = s.JPEG_DCTMethod;
  JPEG_CromaSubsampling = s.JPEG_CromaSubsampling, JPEG_OptimalHuffman = s.JPEG_OptimalHuffman;
  JPEG_Smooth = s.JPEG_Smooth, JPEG_Progressive = s.JPEG_Progressive, JPEG_Scale = s.JPEG_Scale;
  JPEG_MarkerList = s.JPEG_MarkerList, JPEG_Scale_Used = s.JPEG_Scale_Used;
  JPEG_WarningTot = s.JPEG_WarningTot, JPEG_WarningCode = s.JPEG_WarningCode;
  JPEG_EnableAdjustOrientation = s.JPEG_EnableAdjustOrientation, fJPEG_GetExifThumbnail = s.fJPEG_GetExifThumbnail;
  TGA_XPos = s.TGA_XPos, TGA_YPos = s.TGA_YPos, TGA_Compressed = s.TGA_Compressed;
  TGA_Descriptor = s.TGA_Descriptor, TGA_Author = s.TGA_Author, TGA_ImageName = s.TGA_ImageName;
  TGA_Date = s.TGA_Date, TGA_Background = s.TGA_Background, TGA_AspectRatio = s.TGA_AspectRatio;
  TGA_Gamma = s.TGA_Gamma, TGA_GrayLevel = s.TGA_GrayLevel;
  GIF_Version = s.GIF_Version, GIF_ImageIndex = s.GIF_ImageIndex, GIF_XPos = s.GIF_XPos, GIF_YPos = s.GIF_YPos;
  GIF_DelayTime = s.GIF_DelayTime, GIF_FlagTranspColor = s.GIF_FlagTranspColor, GIF_TranspColor = s.GIF_TranspColor;
  GIF_Interlaced = s.GIF_Interlaced, GIF_WinWidth = s.GIF_WinWidth, GIF_WinHeight = s.GIF_WinHeight;
  GIF_Background = s.GIF_Background, GIF_Ratio = s.GIF_Ratio, GIF_Comments = s.GIF_Comments;
  GIF_Action = s.GIF_Action, GIF_LZWDecompFunc = s.GIF_LZWDecompFunc, GIF_LZWCompFunc = s.GIF_LZWCompFunc;
  GIF_ImageCount = s.GIF_ImageCount;
  TIFF_Compression = s.TIFF_Compression, TIFF_ImageIndex = s.TIFF_ImageIndex, TIFF_SubIndex = s.TIFF_SubIndex;
  TIFF_PhotometInterpret = s.TIFF_PhotometInterpret, TIFF_PlanarConf = s.TIFF_PlanarConf;
  TIFF_XPos = s.TIFF_XPos, TIFF_YPos = s.TIFF_YPos, TIFF_GetTile = s.TIFF_GetTile;
  TIFF_DocumentName = s.TIFF_DocumentName, TIFF_ImageDescription = s.TIFF_ImageDescription;
  TIFF_PageName = s.TIFF_PageName, TIFF_PageNumber = s.TIFF_PageNumber, TIFF_PageCount = s.TIFF_PageCount;
  fOrientation = s.fOrientation;
  fEXIFOrientation = s.fEXIFOrientation;
  TIFF_LZWDecompFunc = s.TIFF_LZWDecompFunc, TIFF_LZWCompFunc = s.TIFF_LZWCompFunc;
  TIFF_EnableAdjustOrientation = s.TIFF_EnableAdjustOrientation, TIFF_JPEGQuality = s.TIFF_JPEGQuality;
  TIFF_JPEGColorSpace = s.TIFF_JPEGColorSpace, TIFF_ZIPCompression = s.TIFF_ZIPCompression;
  TIFF_ImageCount = s.TIFF_ImageCount, TIFF_FillOrder = s.TIFF_FillOrder, TIFF_ByteOrder = s.TIFF_ByteOrder;
  EXIF_HasEXIFData = s.EXIF_HasEXIFData;
  // The thumbnail is rebuilt as a separate bitmap owned by this object; a source without one
  // leaves this object without one too.
  EXIF_Bitmap.reset();
  if (s.EXIF_Bitmap) {
    EXIF_Bitmap = std::make_unique<TPxBitmap>();
    EXIF_Bitmap->Assign(*s.EXIF_Bitmap);
  }
  fExif = s.fExif;
  IPTC_Info = s.IPTC_Info;
  ImagingAnnot = s.ImagingAnnot;
  XMP_Info = s.XMP_Info;
  InputICCProfile = s.InputICCProfile, OutputICCProfile = s.OutputICCProfile;
  DefaultICCProfile = s.DefaultICCProfile;
  IsNativePixelFormat = s.IsNativePixelFormat;
  ColorMap = s.ColorMap;
}

// Copies just the encoder choices: compression kinds, levels, quality, interlacing, progressive,
// DCT and subsampling. Size, JPEG_ColorSpace, metadata and indexes are left alone.
void TIOParamsVals::AssignCompressionInfo(const TIOParamsVals& s) {
  BMP_Compression = s.BMP_Compression;
  PCX_Compression = s.PCX_Compression;
  PNG_Interlaced = s.PNG_Interlaced;
  PNG_Filter = s.PNG_Filter;
  PNG_Compression = s.PNG_Compression;
  JPEG_Quality = s.JPEG_Quality;
  JPEG_DCTMethod = s.JPEG_DCTMethod;
  JPEG_CromaSubsampling = s.JPEG_CromaSubsampling;
  JPEG_OptimalHuffman = s.JPEG_OptimalHuffman;
  JPEG_Smooth = s.JPEG_Smooth;
  JPEG_Progressive = s.JPEG_Progressive;
  TGA_Compressed = s.TGA_Compressed;
  GIF_Interlaced = s.GIF_Interlaced;
  TIFF_Compression = s.TIFF_Compression;
  TIFF_JPEGQuality = s.TIFF_JPEGQuality;
  TIFF_JPEGColorSpace = s.TIFF_JPEGColorSpace;
  TIFF_ZIPCompression = s.TIFF_ZIPCompression;
}

void TIOParamsVals::UpdateEXIFThumbnail() {
  TPxBitmap* source = fOwner ? fOwner->ParamsTargetBitmap() : nullptr;
  // With no owner, no target picture or an empty one, EXIF_Bitmap stays as it was.
  if (!source || source->IsEmpty()) return;
  if (!EXIF_Bitmap) EXIF_Bitmap = std::make_unique<TPxBitmap>();
  // Height keeps the aspect ratio, computed in 64 bits and floored at 1. A 4000x3000 picture gives
  // 160*3000/4000 = 120; a 5000x20 strip gives 0, which is raised to 1.
  const int height =
      std::max(1, static_cast<int>(static_cast<int64_t>(kThumbnailWidth) * source->Height() / source->Width()));
  // If the resample fails, EXIF_Bitmap stays as it was, which may be the empty bitmap created just
  // above.
  ResampleInFormat(*source, *EXIF_Bitmap, kThumbnailWidth, height, rfTriangle);
}

void TIOParamsVals::FreeColorMap() { ColorMap.clear(); }

// Keeps the EXIF X resolution equal to the dpi and tells the owner, passing 0 for the untouched Y
// axis.
void TIOParamsVals::SetDpiX(int value) {
  fDpiX = value;
  fExif.EXIF_XResolution = value;
  if (fOwner) fOwner->ParamsDpiChanged(fDpiX, 0);
}

void TIOParamsVals::SetDpiY(int value) {
  fDpiY = value;
  fExif.EXIF_YResolution = value;
  if (fOwner) fOwner->ParamsDpiChanged(0, fDpiY);
}

// Stores the exact value in the EXIF block and its truncation as dpi, so 299.7 gives DpiX 299.
// Unlike SetDpiX, this does not notify the owner.
void TIOParamsVals::SetEXIF_XResolution(double value) {
  fExif.EXIF_XResolution = value;
  fDpiX = static_cast<int>(Trunc(value));
}

void TIOParamsVals::SetEXIF_YResolution(double value) {
  fExif.EXIF_YResolution = value;
  fDpiY = static_cast<int>(Trunc(value));
}

// One index drives all formats: the common, TIFF and GIF copies get the same value. Writing
// TIFF_ImageIndex or GIF_ImageIndex directly changes only that copy.
void TIOParamsVals::SetImageIndex(int value) {
  fImageIndex = value;
  TIFF_ImageIndex = value;
  GIF_ImageIndex = value;
}

void TIOParamsVals::SetImageCount(int value) {
  fImageCount = value;
  TIFF_ImageCount = value;
  GIF_ImageCount = value;
}

// Through this setter and SetJPEG_GetExifThumbnail, the general thumbnail flag and the JPEG
// EXIF-thumbnail flag are given the same value.
void TIOParamsVals::SetGetThumbnail(bool value) {
  fGetThumbnail = value;
  fJPEG_GetExifThumbnail = value;
}

void TIOParamsVals::SetJPEG_GetExifThumbnail(bool value) {
  fJPEG_GetExifThumbnail = value;
  fGetThumbnail = value;
}

// Sets the common flag and the TIFF and JPEG ones together; the per-format fields can still be
// changed alone afterwards.
void TIOParamsVals::SetEnableAdjustOrientation(bool value) {
  fEnableAdjustOrientation = value;
  TIFF_EnableAdjustOrientation = value;
  JPEG_EnableAdjustOrientation = value;
}

std::string TIOParamsVals::FileTypeStr() const {
  // An unknown type and a type the registry has no entry for both give an empty string.
  const TPxFileFormatInfo* format = FileType != ioUnknown ? FileFormatInfoByType(FileType) : nullptr;
  if (!format) return "";
  std::string suffix;
  switch (FileType) {
    case ioTIFF: {
      static const char* const names[] = {" Uncompressed", " Huffman", " Group 3 Fax", " Group 3 Fax 2D",
                                          " Group 4 Fax",  " LZW",     " Jpeg v.5",    " Jpeg",
                                          " PackBits RLE", " ZIP",     " Deflate",     ""};
      // Names follow the enum order. min clamps larger values to ioTIFF_UNKNOWN, whose name is
      // empty; ioTIFF_LZW (5) picks " LZW".
      suffix = names[std::min<int>(TIFF_Compression, ioTIFF_UNKNOWN)];
      break;
    }
    case ioGIF:
      if (GIF_Interlaced) suffix = " Interlaced";
      break;
    case ioJPEG: {
      static const char* const names[] = {"", " Gray level", " YCbCr", " CMYK", " YCbCrK"};
      // ioJPEG_RGB maps to the empty first name, so only the other colour spaces add a suffix;
      // ioJPEG_CMYK (3) gives " CMYK".
      suffix = names[std::min<int>(JPEG_ColorSpace, ioJPEG_YCbCrK)];
      break;
    }
    case ioPCX:
      if (PCX_Compression == ioPCX_UNCOMPRESSED) suffix = " Uncompressed";
      break;
    case ioBMP: {
      static const char* const names[] = {" ver.1", " ver.3", " OS/2 v.1", " OS/2 v.2"};
      // Clamped to the last version like the others; the default ioBMP_BM3 (1) gives " ver.3".
      suffix = names[std::min<int>(BMP_Version, ioBMP_BMOS2V2)];
      break;
    }
    case ioPNG:
      if (PNG_Interlaced) suffix = " Interlaced";
      break;
    case ioTGA: suffix = TGA_Compressed ? " Compressed" : " Uncompressed"; break;
    default: break;
  }
  // The result is the registry's full name, then its main extension in parentheses, then the
  // suffix; a compressed TGA ends in " Compressed".
  return format->FullName + " (" + format->MainExtension() + ")" + suffix;
}

}  // namespace px
