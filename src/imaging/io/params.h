#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "imaging/buffer/pxbitmap.h"
#include "imaging/buffer/settings.h"  // DefaultDpiX, DefaultDpiY: the resolution new parameters start with
#include "imaging/io/exif.h"
#include "imaging/io/marker_list.h"
#include "platform/color.h"
#include "platform/object.h"
#include "platform/stream.h"

namespace px {

// File type codes (stored and compared as plain integers).
enum : int {
  ioUnknown = 0,
  ioTIFF = 1,
  ioGIF = 2,
  ioJPEG = 3,
  ioPCX = 4,
  ioBMP = 5,
  ioICO = 6,
  ioCUR = 7,
  ioPNG = 8,
  ioWMF = 9,
  ioEMF = 10,
  ioTGA = 11,
  ioPXM = 12,
  ioJP2 = 13,
  ioJ2K = 14,
  ioAVI = 15,
  ioWBMP = 16,
  ioPS = 17,
  ioPDF = 18,
  ioDCX = 19,
  ioRAW = 20,
  ioBMPRAW = 21,
  ioPSD = 24,
  ioIEV = 25,
  ioLYR = 26,
  ioALL = 27,
  ioDICOM = 28,
  ioHDP = 29
};

enum TIOBMPVersion : uint8_t { ioBMP_BM, ioBMP_BM3, ioBMP_BMOS2V1, ioBMP_BMOS2V2 };
enum TIOBMPCompression : uint8_t { ioBMP_UNCOMPRESSED, ioBMP_RLE };
enum TIOPCXCompression : uint8_t { ioPCX_UNCOMPRESSED, ioPCX_RLE };
enum TIOPNGFilter : uint8_t { ioPNG_FILTER_NONE, ioPNG_FILTER_SUB, ioPNG_FILTER_PAETH };
enum TIOJPEGColorspace : uint8_t { ioJPEG_RGB, ioJPEG_GRAYLEV, ioJPEG_YCbCr, ioJPEG_CMYK, ioJPEG_YCbCrK };
enum TIOJPEGDctMethod : uint8_t { ioJPEG_ISLOW, ioJPEG_IFAST, ioJPEG_FLOAT };
enum TIOJPEGCromaSubsampling : uint8_t { ioJPEG_MEDIUM, ioJPEG_HIGH, ioJPEG_NONE };
enum TIOJPEGScale : uint8_t { ioJPEG_AUTOCALC, ioJPEG_FULLSIZE, ioJPEG_HALF, ioJPEG_QUARTER, ioJPEG_EIGHTH };
enum TPxGIFAction : uint8_t { ioGIF_None, ioGIF_DontRemove, ioGIF_DrawBackground, ioGIF_RestorePrev };
enum TIOTIFFCompression : uint8_t {
  ioTIFF_UNCOMPRESSED,
  ioTIFF_CCITT1D,
  ioTIFF_G3FAX1D,
  ioTIFF_G3FAX2D,
  ioTIFF_G4FAX,
  ioTIFF_LZW,
  ioTIFF_OLDJPEG,
  ioTIFF_JPEG,
  ioTIFF_PACKBITS,
  ioTIFF_ZIP,
  ioTIFF_DEFLATE,
  ioTIFF_UNKNOWN
};
enum TIOTIFFPhotometInterpret : uint8_t {
  ioTIFF_WHITEISZERO,
  ioTIFF_BLACKISZERO,
  ioTIFF_RGB,
  ioTIFF_RGBPALETTE,
  ioTIFF_TRANSPMASK,
  ioTIFF_CMYK,
  ioTIFF_YCBCR,
  ioTIFF_CIELAB
};
enum TIOByteOrder : uint8_t { ioBigEndian, ioLittleEndian };

// GIF image-data coders. The decoder reads one frame's data at the stream's position (the
// minimum-code-size byte and the sub-blocks up to their terminator) and stores Width x
// Height palette indexes row by row in FData, interlaced data in its four passes. It
// returns how many indexes it stored, counted in coding order (pass by pass), so the
// caller knows which pixels the data never reached. On bad data it leaves the stream
// where it found it: that is how the caller tells a failure.
using TGIFLZWDecompFunc =
    std::function<int64_t(TPxStream& Stream, int Height, int Width, bool Interlaced, std::span<uint8_t> FData)>;
// The encoder writes the code-size byte, the sub-blocks and the terminator for the
// Width x Height indexes of FData; false when the stream took fewer bytes than given.
using TGIFLZWCompFunc = std::function<bool(TPxStream& Stream, int Height, int Width, bool Interlaced,
                                           std::span<const uint8_t> FData, int BitsPerPixel)>;
// What a TIFF LZW coder keeps between the calls of one strip; the caller holds it, null
// at a strip's first call.
class TTIFFLZWContext {
 public:
  virtual ~TTIFFLZWContext() = default;
};
// TIFF's LZW decoder hook: returns the next LineSize decoded bytes of the strip whose
// coded bytes are CompBuf, or null on failure. The decoder keeps its state in Id and the
// bytes decoded beyond the row for the next call. A call with an empty CompBuf ends the
// strip and frees Id. FillOrder 2 reverses the bits of every coded byte first.
using TTIFFLZWDecompFunc = std::function<const uint8_t*(std::span<const uint8_t> CompBuf, int LineSize,
                                                        std::unique_ptr<TTIFFLZWContext>& Id, int FillOrder)>;
// TIFF's LZW encoder hook: codes indata into outstream, keeping its state in id (null at
// a strip's first call); a call with empty indata ends the strip's code stream and frees
// id. False when the stream took fewer bytes than given.
using TTIFFLZWCompFunc =
    std::function<bool(std::span<const uint8_t> indata, TPxStream& outstream, std::unique_ptr<TTIFFLZWContext>& id)>;

// The built-in coders the hooks start with; the GIF and TIFF codecs install them at start-up.
TGIFLZWDecompFunc& DefaultGIFLZWDecompFunc();
TGIFLZWCompFunc& DefaultGIFLZWCompFunc();
TTIFFLZWDecompFunc& DefaultTIFFLZWDecompFunc();
TTIFFLZWCompFunc& DefaultTIFFLZWCompFunc();

// What the parameters need of the input/output object that owns them.
class TIOParamsOwner {
 public:
  virtual ~TIOParamsOwner() = default;
  // The picture the object reads into and writes from (may be none).
  virtual TPxBitmap* ParamsTargetBitmap() = 0;
  // Passes a resolution on to the attached view, if any (0: that axis is unchanged).
  virtual void ParamsDpiChanged(int dpiX, int dpiY) = 0;
  // The plain platform bitmap attached to the owner, whose size new parameters take.
  virtual TPlatformBitmap* ParamsPlainBitmap() { return nullptr; }
};

// The parameters of the last file read, and the options of the next one written: size,
// resolution, bit depth and the per-format groups. Fields with side effects on others
// are reached through getters and setters; the rest are plain fields.
class TIOParamsVals : public TObject {
 public:
  explicit TIOParamsVals(TIOParamsOwner* owner = nullptr);
  ~TIOParamsVals() override;

  void SetDefaultParams();
  // Clears the metadata of the last file, keeping size, resolution, depth and options.
  void ResetInfo();
  void ResetEXIF();
  // Copies every field (lists, colour map, markers and thumbnail deeply).
  void Assign(const TIOParamsVals& source);
  // Copies only the per-format compression and quality options.
  void AssignCompressionInfo(const TIOParamsVals& source);
  // Resamples the owner's picture into EXIF_Bitmap, 160 pixels wide.
  void UpdateEXIFThumbnail();
  void FreeColorMap();
  // "FullName (EXT)" from the format registry and the format's suffix, for the last
  // file type; empty for an unknown one.
  std::string FileTypeStr() const;

  // ---- common ----
  int BitsPerSample = 8;
  std::string FileName;
  int SamplesPerPixel = 3;
  int Width = 0, Height = 0;
  int DpiX() const { return fDpiX; }
  int DpiY() const { return fDpiY; }
  void SetDpiX(int value);
  void SetDpiY(int value);
  void SetDpi(int value) { SetDpiX(value), SetDpiY(value); }
  int FileType = ioUnknown;
  int ImageIndex() const { return fImageIndex; }
  void SetImageIndex(int value);
  int ImageCount() const { return fImageCount; }
  void SetImageCount(int value);
  bool GetThumbnail() const { return fGetThumbnail; }
  void SetGetThumbnail(bool value);
  bool IsResource = false;
  bool EnableAdjustOrientation() const { return fEnableAdjustOrientation; }
  void SetEnableAdjustOrientation(bool value);
  int OriginalWidth = 0, OriginalHeight = 0;

  // ---- BMP ----
  TIOBMPVersion BMP_Version = ioBMP_BM3;
  TIOBMPCompression BMP_Compression = ioBMP_UNCOMPRESSED;
  bool BMP_HandleTransparency = false;

  // ---- PCX ----
  int PCX_Version = 5;
  TIOPCXCompression PCX_Compression = ioPCX_RLE;

  // ---- PNG ----
  bool PNG_Interlaced = false;
  TRGB PNG_Background{};
  TIOPNGFilter PNG_Filter = ioPNG_FILTER_NONE;
  int PNG_Compression = 5;
  std::vector<std::string> PNG_TextKeys, PNG_TextValues;

  // ---- JPEG ----
  TIOJPEGColorspace JPEG_ColorSpace = ioJPEG_YCbCr;
  int JPEG_Quality = 80;
  TIOJPEGDctMethod JPEG_DCTMethod = ioJPEG_ISLOW;
  TIOJPEGCromaSubsampling JPEG_CromaSubsampling = ioJPEG_HIGH;
  bool JPEG_OptimalHuffman = false;
  int JPEG_Smooth = 0;
  bool JPEG_Progressive = false;
  TIOJPEGScale JPEG_Scale = ioJPEG_FULLSIZE;
  TPxMarkerList JPEG_MarkerList;
  int JPEG_Scale_Used = 1;
  int JPEG_WarningTot = 0, JPEG_WarningCode = 0;
  bool JPEG_EnableAdjustOrientation = false;
  bool JPEG_GetExifThumbnail() const { return fJPEG_GetExifThumbnail; }
  void SetJPEG_GetExifThumbnail(bool value);

  // ---- TGA ----
  int TGA_XPos = 0, TGA_YPos = 0;
  bool TGA_Compressed = true;
  std::string TGA_Descriptor, TGA_Author, TGA_ImageName;
  std::time_t TGA_Date = 0;  // seconds since the epoch, local calendar time
  TRGB TGA_Background{};
  double TGA_AspectRatio = 1.0;
  double TGA_Gamma = 2.2;
  bool TGA_GrayLevel = false;

  // ---- GIF ----
  std::string GIF_Version = "GIF89a";
  int GIF_ImageIndex = 0;
  int GIF_XPos = 0, GIF_YPos = 0, GIF_DelayTime = 0;
  bool GIF_FlagTranspColor = false;
  TRGB GIF_TranspColor{};
  bool GIF_Interlaced = false;
  int GIF_WinWidth = 0, GIF_WinHeight = 0;
  TRGB GIF_Background{};
  int GIF_Ratio = 0;
  std::vector<std::string> GIF_Comments;
  TPxGIFAction GIF_Action = ioGIF_DrawBackground;
  TGIFLZWDecompFunc GIF_LZWDecompFunc;
  TGIFLZWCompFunc GIF_LZWCompFunc;
  int GIF_ImageCount = 0;

  // ---- TIFF ----
  TIOTIFFCompression TIFF_Compression = ioTIFF_UNCOMPRESSED;
  int TIFF_ImageIndex = 0;
  int TIFF_SubIndex = -1;
  TIOTIFFPhotometInterpret TIFF_PhotometInterpret = ioTIFF_RGB;
  int TIFF_PlanarConf = 1;
  int TIFF_XPos = 0, TIFF_YPos = 0;
  int TIFF_GetTile = -1;
  std::string TIFF_DocumentName, TIFF_ImageDescription, TIFF_PageName;
  int TIFF_PageNumber = -1, TIFF_PageCount = -1;
  int TIFF_Orientation() const { return fOrientation; }
  void SetTIFF_Orientation(int value) { fOrientation = fEXIFOrientation = value; }
  TTIFFLZWDecompFunc TIFF_LZWDecompFunc;
  TTIFFLZWCompFunc TIFF_LZWCompFunc;
  bool TIFF_EnableAdjustOrientation = false;
  int TIFF_JPEGQuality = 80;
  TIOJPEGColorspace TIFF_JPEGColorSpace = ioJPEG_YCbCr;
  int TIFF_ZIPCompression = 1;
  int TIFF_ImageCount = 0;
  int TIFF_FillOrder = 1;
  TIOByteOrder TIFF_ByteOrder = ioLittleEndian;

  // ---- metadata ----
  bool EXIF_HasEXIFData = false;
  std::unique_ptr<TPxBitmap> EXIF_Bitmap;
  // TIFF_Orientation and EXIF_Orientation set each other; clearing the EXIF block clears
  // only the EXIF one (to 0), the TIFF tag keeps its default of 1.
  int EXIF_Orientation() const { return fEXIFOrientation; }
  void SetEXIF_Orientation(int value) { fOrientation = fEXIFOrientation = value; }
  // Setting a resolution also sets DpiX (DpiY) to its truncated value.
  double EXIF_XResolution() const { return fExif.EXIF_XResolution; }
  double EXIF_YResolution() const { return fExif.EXIF_YResolution; }
  void SetEXIF_XResolution(double value);
  void SetEXIF_YResolution(double value);
  TIOExifFields& Exif() { return fExif; }
  const TIOExifFields& Exif() const { return fExif; }
  std::vector<TIPTCRecord> IPTC_Info;
  std::vector<uint8_t> ImagingAnnot;
  std::string XMP_Info;
  std::vector<uint8_t> InputICCProfile, OutputICCProfile, DefaultICCProfile;

  // ---- further common fields ----
  bool IsNativePixelFormat = false;
  std::vector<TRGB> ColorMap;
  int ColorMapCount() const { return static_cast<int>(ColorMap.size()); }

  TIOParamsOwner* Owner() const { return fOwner; }

 private:
  TIOParamsOwner* fOwner;
  int fDpiX = 300, fDpiY = 300;
  int fImageIndex = 0;
  int fImageCount = 0;
  bool fGetThumbnail = false;
  bool fEnableAdjustOrientation = false;
  bool fJPEG_GetExifThumbnail = false;
  int fOrientation = 1;
  int fEXIFOrientation = 0;
  TIOExifFields fExif;
};

}  // namespace px
