#pragma once

// The parameters form apart from its window: the working copy of the parameters its
// pages edit, the rules that tie the TIFF page's controls together, what OK writes, and
// the preview (encoded size and result picture) of a set of values.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/io/params.h"
#include "imaging/io/registry.h"

namespace app {

// One entry of a colours list: the samples and bits per sample it stands for.
struct TColoursChoice {
  const char* Caption;
  int Samples, Bits;
};

// The colours lists of the pages.
extern const std::vector<TColoursChoice> kTIFFColours;      // "2", "16", "256", "16777216"
extern const std::vector<TColoursChoice> kTIFFFullColours;  // "B/W", "16", "256", "65536", "16M"
extern const std::vector<TColoursChoice> kBMPColours;       // "B/W", "16", "256", "16M", "16M (32bit)"
extern const std::vector<TColoursChoice> kPCXColours;       // "B/W", "16", "256", "16M"
extern const std::vector<TColoursChoice> kPNGColours;       // "B/W", "256", "16M"
extern const std::vector<TColoursChoice> kTGAColours;       // "B/W", "256", "16M"
// The GIF list: "B/W", "4", "8", ..., "256" (BitsPerSample is the index + 1).
extern const std::vector<std::string> kGIFColours;

// The entry of a list for samples x bits: the exact one, else the smallest that holds as
// many colours, else the last.
int ColoursIndex(const std::vector<TColoursChoice>& list, int samples, int bits);

// The TIFF compression list in the order shown ("LZW" only with an LZW encoder).
std::vector<px::TIOTIFFCompression> TIFFCompressionList(bool withLZW);
const char* TIFFCompressionCaption(px::TIOTIFFCompression compression);
bool IsCCITT(px::TIOTIFFCompression compression);

// The number of a number field, or fallback when the text does not read as one.
int ReadNumber(const std::string& text, int fallback);

// The working copy of the parameters, in fields named after them.
struct TPreviewValues {
  // JPEG
  int JPEG_Quality = 80;
  px::TIOJPEGDctMethod JPEG_DCTMethod = px::ioJPEG_ISLOW;
  int JPEG_Smooth = 0;
  px::TIOJPEGColorspace JPEG_ColorSpace = px::ioJPEG_YCbCr;
  bool JPEG_OptimalHuffman = false;
  bool JPEG_Progressive = false;
  // TIFF
  px::TIOTIFFCompression TIFF_Compression = px::ioTIFF_UNCOMPRESSED;
  px::TIOTIFFPhotometInterpret TIFF_PhotometInterpret = px::ioTIFF_RGB;
  int TIFF_BitsPerSample = 8, TIFF_SamplesPerPixel = 3;
  int TIFF_ImageIndex = 0;
  int TIFF_XPos = 0, TIFF_YPos = 0;
  std::string TIFF_DocumentName, TIFF_ImageDescription, TIFF_PageName;
  int TIFF_PageNumber = -1, TIFF_PageCount = -1;
  // GIF
  int GIF_BitsPerSample = 8;
  bool GIF_Interlaced = false;
  int GIF_ImageIndex = 0;
  bool GIF_FlagTranspColor = false;
  px::TRGB GIF_TranspColor{};
  px::TRGB GIF_Background{};
  int GIF_DelayTime = 0;
  int GIF_XPos = 0, GIF_YPos = 0;
  // BMP
  px::TIOBMPCompression BMP_Compression = px::ioBMP_UNCOMPRESSED;
  int BMP_BitsPerPixel = 24;
  int BMP_Colours = 3;  // index in kBMPColours
  // PCX
  px::TIOPCXCompression PCX_Compression = px::ioPCX_RLE;
  int PCX_BitsPerPixel = 24;
  // PNG
  int PNG_Colors = 2;  // index in kPNGColours
  px::TRGB PNG_Background{};
  px::TIOPNGFilter PNG_Filter = px::ioPNG_FILTER_NONE;
  int PNG_Compression = 5;
  bool PNG_Interlaced = false;
  // TGA
  int TGA_Colors = 2;  // index in kTGAColours
  px::TRGB TGA_Background{};
  std::string TGA_ImageName, TGA_Descriptor;
  bool TGA_Compressed = true;

  // Loads every field from the parameters.
  void Load(const px::TIOParamsVals& params);

  // The TIFF page's rules. A CCITT compression takes two colours and black-is-zero, JPEG
  // takes 16M colours and YCbCr; colours that a CCITT or JPEG compression cannot store
  // set the compression back to none.
  void SetTIFFCompression(px::TIOTIFFCompression compression);
  void SetTIFFColours(int samples, int bits);

  // OK on a page: its values (the simplified page's, or with full all of them) into
  // params, and FileType.
  void ApplyPage(px::TPreviewParamsItem page, bool full, px::TIOParamsVals& params) const;
  // The PCX colours entry that PCX_BitsPerPixel stands for.
  int PCXColoursIndex() const;
};

// The file type of a page (3 for ppJPEG ...; 0 for none).
int FileTypeOfPage(px::TPreviewParamsItem page);

// The colours the result picture of a non-JPEG preview is reduced to (0: all of them).
int PreviewColours(int fileType, const px::TIOParamsVals& params);

// The preview of one set of values.
struct TPreviewOutcome {
  int64_t Size = -1;                      // bytes the writer produced, -1 when it failed
  std::unique_ptr<px::TPxBitmap> Result;  // the result picture, null when it failed
  bool Cancelled = false;
};

// The bytes the writer of fileType gives for source with params, written into a
// counting stream; -1 when the writer gave up or cancel was raised. When bytes is given,
// the encoded file is kept there instead. Neither source nor params change.
int64_t EncodedSize(px::TPxBitmap& source, const px::TIOParamsVals& params, int fileType,
                    const std::atomic<bool>* cancel, std::vector<uint8_t>* bytes = nullptr);

// The size, and the result picture: for JPEG the encoded file decoded again, for the
// other formats the display copy reduced to the colours chosen (dither as given, grey for
// 8-bit grey TIFF). The result is made no larger than maxSide on its longer side.
TPreviewOutcome ComputePreview(px::TPxBitmap& source, px::TPxBitmap& display, const px::TIOParamsVals& params,
                               int fileType, px::TPxDitherMethod dither, int maxSide, const std::atomic<bool>* cancel);

// A copy of picture no larger than maxSide on its longer side (a 24-bit or bilevel
// source; others are returned converted to 24 bits).
std::unique_ptr<px::TPxBitmap> DisplayCopy(px::TPxBitmap& picture, int maxSide);

}  // namespace app
