// The TIFF writer's page plan: from the picture and the parameters to the working
// picture and the stored model, bits, samples and compression, fixed before a byte is
// written. The parameters are normalised on the way, so the caller sees what was written.
#include <algorithm>

#include "imaging/io/codecs/one_bit.h"
#include "imaging/io/codecs/tiff_write_page.h"
#include "imaging/io/codecs/working_copy.h"

namespace px::tiff_writer {

namespace {

// Whether the picture's alpha channel lets anything show through.
bool AlphaIsUsed(const TPxBitmap& bitmap) {
  if (!bitmap.HasAlphaChannel()) return false;
  const TPxBitmap* alpha = bitmap.ExistingAlphaChannel();
  if (alpha->Width() != bitmap.Width() || alpha->Height() != bitmap.Height()) return false;
  const TPxRowReader rows = alpha->ReadRows();
  for (int y = 0; y < alpha->Height(); ++y) {
    const uint8_t* a = rows.Row(y);
    for (int x = 0; x < alpha->Width(); ++x)
      if (a[x] != 255) return true;
  }
  return false;
}

bool IsCCITT(TIOTIFFCompression c) {
  return c == ioTIFF_CCITT1D || c == ioTIFF_G3FAX1D || c == ioTIFF_G3FAX2D || c == ioTIFF_G4FAX;
}

bool IsGreyPhotometric(TIOTIFFPhotometInterpret p) { return p == ioTIFF_WHITEISZERO || p == ioTIFF_BLACKISZERO; }

}  // namespace

// The working picture, the quantizer and the normalised parameters; false when no
// working picture can be made.
bool PlanPage(const TPxBitmap& bitmap, TIOParamsVals& params, TPagePlan& plan) {
  // One sample stores 1 to 8 or 16 bits; any other depth is taken as 8.
  if (params.SamplesPerPixel < 1) params.SamplesPerPixel = 3;
  if (params.SamplesPerPixel == 1 && !(params.BitsPerSample >= 1 && params.BitsPerSample <= 8) &&
      params.BitsPerSample != 16)
    params.BitsPerSample = 8;
  const bool oneBit = params.SamplesPerPixel == 1 && params.BitsPerSample == 1;
  const TPxPixelFormat format = bitmap.PixelFormat();

  // 1. The working picture: px1g for 1-bit output; px24RGB, px48RGB and pxCMYK as they
  // are otherwise, px16g for 16-bit grey, and every other picture as a px24RGB copy.
  plan.Work = &bitmap;
  if (oneBit) {
    if (format != px1g) {
      std::array<TRGB, 2> colours{};
      plan.Owned = MakeOneBitIfTwoColors(bitmap, colours);
    }
  } else {
    const bool direct = format == px24RGB || format == px48RGB || format == pxCMYK ||
                        (format == px16g && params.SamplesPerPixel == 1 && params.BitsPerSample == 16);
    if (!direct) plan.Owned = MakeWorkingCopy(bitmap, px24RGB);
  }
  if (plan.Owned) plan.Work = plan.Owned.get();
  if (!plan.Work || plan.Work->IsEmpty() || plan.Work->Width() != bitmap.Width() ||
      plan.Work->Height() != bitmap.Height())
    return false;
  const TPxPixelFormat work = plan.Work->PixelFormat();

  // 2. One sample of 2 to 8 or 16 bits: grey ramp or palette from the quantizer.
  if (params.SamplesPerPixel == 1 && params.BitsPerSample >= 2) {
    const TIOTIFFCompression c = params.TIFF_Compression;
    if (c != ioTIFF_LZW && c != ioTIFF_PACKBITS && c != ioTIFF_ZIP) params.TIFF_Compression = ioTIFF_UNCOMPRESSED;
    bool grey = true;  // px16g is grey; px48RGB and pxCMYK take their own model below
    if (work == px24RGB) {
      const int colours = std::min(1 << std::min(params.BitsPerSample, 8), 256);
      plan.Quantizer = std::make_unique<TPxQuantizer>(*plan.Work, std::span<TRGB>(plan.Palette), colours);
      grey = plan.Quantizer->Way() == TPxQuantizer::qwGrayRamp;
    }
    if (grey) {
      params.TIFF_PhotometInterpret = ioTIFF_BLACKISZERO;
    } else {
      params.TIFF_PhotometInterpret = ioTIFF_RGBPALETTE;
      if (params.BitsPerSample == 16) params.BitsPerSample = 8;
    }
  }

  // 3. Normalisation, in this order.
  auto setRGB = [&params](int samples, int bits) {
    params.SamplesPerPixel = samples, params.BitsPerSample = bits, params.TIFF_PhotometInterpret = ioTIFF_RGB;
  };
  if (params.TIFF_PhotometInterpret == ioTIFF_RGBPALETTE && params.SamplesPerPixel > 1)
    params.TIFF_PhotometInterpret = ioTIFF_RGB;
  if (work == px48RGB) setRGB(3, 16);
  if (params.BitsPerSample > 8 && params.SamplesPerPixel > 1) setRGB(3, 8);
  if (IsGreyPhotometric(params.TIFF_PhotometInterpret) && params.BitsPerSample == 8 && params.SamplesPerPixel == 3)
    params.TIFF_PhotometInterpret = ioTIFF_RGB;
  if (params.TIFF_PhotometInterpret == ioTIFF_RGB && params.SamplesPerPixel == 1 && params.BitsPerSample == 1)
    params.TIFF_PhotometInterpret = ioTIFF_BLACKISZERO;
  if (params.TIFF_PhotometInterpret == ioTIFF_YCBCR && params.TIFF_Compression != ioTIFF_JPEG)
    params.TIFF_PhotometInterpret = ioTIFF_RGB;
  if (params.TIFF_PhotometInterpret == ioTIFF_RGB && params.SamplesPerPixel > 3) params.SamplesPerPixel = 3;
  if (work == px48RGB) setRGB(3, 16);
  if (work == pxCMYK) {
    params.SamplesPerPixel = 4, params.BitsPerSample = 8;
    params.TIFF_PhotometInterpret = ioTIFF_CMYK;
  }
  // Grey of several samples has no quantizer behind it (no grey rows to store): RGB.
  if (IsGreyPhotometric(params.TIFF_PhotometInterpret) && params.SamplesPerPixel != 1 && work != px1g)
    params.TIFF_PhotometInterpret = ioTIFF_RGB;

  // 4. The stored model.
  switch (params.TIFF_PhotometInterpret) {
    case ioTIFF_WHITEISZERO:
    case ioTIFF_BLACKISZERO: plan.Model = tmGrey; break;
    case ioTIFF_RGBPALETTE: plan.Model = tmPalette; break;
    case ioTIFF_CMYK: plan.Model = tmCMYK; break;
    case ioTIFF_CIELAB: plan.Model = tmLab; break;
    default: plan.Model = tmRGB; break;
  }
  if (work == px1g) plan.Model = tmBilevel;

  // 5. The compression code.
  const TIOTIFFCompression c = params.TIFF_Compression;
  if (IsCCITT(c) && work == px1g) {
    plan.Code = c == ioTIFF_CCITT1D ? tcCCITTRLE : c == ioTIFF_G4FAX ? tcCCITTT6 : tcCCITTT4;
    plan.Scheme = c == ioTIFF_CCITT1D ? ccittModifiedHuffman : c == ioTIFF_G4FAX ? ccittT6 : ccittT4;
    plan.TwoDimensional = c == ioTIFF_G3FAX2D;
    plan.ReverseBits = params.TIFF_FillOrder == 2;
    plan.CCITTInvert = true;  // white is zero
  } else if (c == ioTIFF_LZW) {
    plan.Code = params.TIFF_LZWCompFunc ? tcLZW : tcNone;
  } else if (c == ioTIFF_JPEG || c == ioTIFF_OLDJPEG) {
    plan.Code = tcJPEG;
  } else if (c == ioTIFF_PACKBITS) {
    plan.Code = tcPackBits;
  } else if (c == ioTIFF_ZIP || c == ioTIFF_DEFLATE) {
    plan.Code = tcDeflate;
  } else {
    plan.Code = tcNone;
  }

  if (plan.Code == tcJPEG) {
    // The JPEG colour space chooses the model; samples are 8 bits.
    switch (params.TIFF_JPEGColorSpace) {
      case ioJPEG_GRAYLEV: plan.Model = tmGrey, plan.Samples = 1; break;
      case ioJPEG_YCbCr: plan.Model = tmYCbCr, plan.Samples = 3; break;
      case ioJPEG_CMYK: plan.Model = tmCMYK, plan.Samples = 4; break;
      default: plan.Model = tmRGB, plan.Samples = 3; break;
    }
    plan.Bits = 8;
    if (work != px24RGB && !(work == pxCMYK && plan.Model == tmCMYK)) {
      plan.Owned = MakeWorkingCopy(*plan.Work, px24RGB);
      plan.Work = plan.Owned.get();
      if (!plan.Work) return false;
    }
    return true;
  }

  switch (plan.Model) {
    case tmBilevel: plan.Bits = 1, plan.Samples = 1; break;
    case tmGrey:
    case tmPalette:
      plan.Bits = work == px16g ? 16 : params.BitsPerSample;
      plan.Samples = 1;
      if (work == px24RGB && !plan.Quantizer)
        plan.Quantizer = std::make_unique<TPxQuantizer>(*plan.Work, std::span<TRGB>(plan.Palette),
                                                        std::min(1 << std::min(plan.Bits, 8), 256));
      break;
    case tmCMYK: plan.Bits = 8, plan.Samples = 4; break;
    case tmLab: plan.Bits = 8, plan.Samples = 3; break;
    default: plan.Bits = work == px48RGB ? 16 : 8, plan.Samples = 3; break;
  }
  plan.Alpha = work == px24RGB && plan.Model == tmRGB &&
               (plan.Code == tcNone || plan.Code == tcLZW || plan.Code == tcPackBits) && AlphaIsUsed(bitmap);
  if (plan.Alpha) plan.Samples = 4;
  plan.Predictor = plan.Code == tcLZW && params.BitsPerSample == 8 &&
                   (params.SamplesPerPixel == 1 || params.SamplesPerPixel == 3) && plan.Model != tmPalette &&
                   plan.Model != tmGrey && plan.Model != tmBilevel && plan.Bits == 8 && !bitmap.HasAlphaChannel();
  return true;
}

}  // namespace px::tiff_writer
