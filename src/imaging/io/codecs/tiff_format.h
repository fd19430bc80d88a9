#pragma once

// TIFF's numbers by the names TIFF 6.0 and its technical notes give them: field types,
// tags, compression schemes, photometric interpretations and the other small codes the
// reader and the writer use. A grep for a tag's documented name finds its uses.

#include <cstdint>
#include <memory>

#include "imaging/buffer/pxbitmap.h"
#include "imaging/buffer/pxmask.h"
#include "imaging/io/codecs/codec.h"
#include "imaging/io/params.h"
#include "imaging/io/progress.h"
#include "platform/stream.h"

namespace px {

// Field types of TIFF 6.0 (and 13, IFD, from the TIFF technical notes).
enum TTIFFType : uint16_t {
  ttBYTE = 1,
  ttASCII = 2,
  ttSHORT = 3,
  ttLONG = 4,
  ttRATIONAL = 5,
  ttSBYTE = 6,
  ttUNDEFINED = 7,
  ttSSHORT = 8,
  ttSLONG = 9,
  ttSRATIONAL = 10,
  ttFLOAT = 11,
  ttDOUBLE = 12,
  ttIFD = 13
};

// Tags.
enum TTIFFTag : uint16_t {
  tagNewSubfileType = 254,
  tagImageWidth = 256,
  tagImageLength = 257,
  tagBitsPerSample = 258,
  tagCompression = 259,
  tagPhotometricInterpretation = 262,
  tagFillOrder = 266,
  tagDocumentName = 269,
  tagImageDescription = 270,
  tagStripOffsets = 273,
  tagOrientation = 274,
  tagSamplesPerPixel = 277,
  tagRowsPerStrip = 278,
  tagStripByteCounts = 279,
  tagXResolution = 282,
  tagYResolution = 283,
  tagPlanarConfiguration = 284,
  tagPageName = 285,
  tagXPosition = 286,
  tagYPosition = 287,
  tagT4Options = 292,
  tagT6Options = 293,
  tagResolutionUnit = 296,
  tagPageNumber = 297,
  tagPredictor = 317,
  tagColorMap = 320,
  tagTileWidth = 322,
  tagTileLength = 323,
  tagTileOffsets = 324,
  tagTileByteCounts = 325,
  tagBadFaxLines = 326,
  tagCleanFaxData = 327,
  tagSubIFDs = 330,
  tagExtraSamples = 338,
  tagSampleFormat = 339,
  tagJPEGTables = 347,
  tagJPEGProc = 512,
  tagJPEGInterchangeFormat = 513,
  tagJPEGInterchangeFormatLength = 514,
  tagJPEGRestartInterval = 515,
  tagJPEGLosslessPredictors = 517,
  tagJPEGPointTransforms = 518,
  tagJPEGQTables = 519,
  tagJPEGDCTables = 520,
  tagJPEGACTables = 521,
  tagYCbCrSubSampling = 530,
  tagImagingAnnotation = 32932,
  tagIPTC = 33723,
  tagICCProfile = 34675,
};

// Values of tagCompression.
enum TTIFFCompressionCode : uint16_t {
  tcNone = 1,
  tcCCITTRLE = 2,
  tcCCITTT4 = 3,
  tcCCITTT6 = 4,
  tcLZW = 5,
  tcOldJPEG = 6,
  tcJPEG = 7,
  tcAdobeDeflate = 8,
  tcPackBits = 32773,
  tcDeflate = 32946
};

// Values of tagPhotometricInterpretation.
enum TTIFFPhotometric : uint16_t {
  tpWhiteIsZero = 0,
  tpBlackIsZero = 1,
  tpRGB = 2,
  tpPalette = 3,
  tpTransparencyMask = 4,
  tpSeparated = 5,
  tpYCbCr = 6,
  tpCIELab = 8
};

// Values of tagPredictor, tagPlanarConfiguration, tagFillOrder, tagResolutionUnit and
// tagExtraSamples that the codec names.
enum : uint16_t { kTIFFPredictorNone = 1, kTIFFPredictorHorizontal = 2 };
enum : uint16_t { kTIFFPlanarContig = 1, kTIFFPlanarSeparate = 2 };
enum : uint16_t { kTIFFFillMSB2LSB = 1, kTIFFFillLSB2MSB = 2 };
enum : uint16_t { kTIFFResUnitNone = 1, kTIFFResUnitInch = 2, kTIFFResUnitCentimetre = 3 };
enum : uint16_t { kTIFFExtraUnspecified = 0, kTIFFExtraAssociatedAlpha = 1, kTIFFExtraUnassociatedAlpha = 2 };
// What the samples of a pixel mean, as the reader decodes them and the writer stores
// them (several photometric values map to one model).
enum TTIFFModel : uint8_t { tmBilevel, tmGrey, tmPalette, tmRGB, tmCMYK, tmLab, tmYCbCr };

// Bit 0 of tagT4Options: the data are two-dimensionally coded.
constexpr uint32_t kTIFFT4TwoDimensional = 1;

// The TIFF codec: one page of a file (strips or tiles, every compression of TIFF 6.0
// this program knows) read into a picture, and a picture written as a one-page file.

// A TIFF header whose first directory holds the width and height tags. rawOut (when
// given) tells whether that directory looks like a camera's raw file.
bool IsTIFFHeader(TPxStream& stream, bool* rawOut = nullptr);

// Reads page Params.TIFF_ImageIndex (all offsets count from the stream's position) into
// Bitmap and Params; PageCountFound receives the number of pages. With ParamsOnly only
// the parameters are read. Unless IgnoreAlpha, a page with an alpha sample hands it back
// in AlphaMask (8 bits, 255 opaque; created when null). Problems set the abort flag and
// keep the parameters read so far; rows never decoded are black.
void DecodeTIFFStream(TPxBitmap& Bitmap, TPxStream& Stream, int& PageCountFound, TIOParamsVals& Params,
                      TProgressRec& Progress, std::unique_ptr<TPxMask>& AlphaMask, bool IgnoreAlpha, bool ParamsOnly);

// Writes Bitmap as a complete one-page little-endian TIFF at the stream's position, by
// Params (compression, photometric, bits and samples). Returns 1; a short write sets the
// abort flag and leaves the directory unwritten.
int EncodeTIFFStream(TPxStream& Stream, const TPxBitmap& Bitmap, TIOParamsVals& Params, TProgressRec& Progress);

}  // namespace px
