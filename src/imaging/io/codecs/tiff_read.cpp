// The TIFF reader's pixel half: from a page's tags to the picture. Strips and tiles are
// decoded into a band of full-width sample rows (one row at a time for chunky strips, a
// strip or tile row otherwise), which is then converted to the picture's format. The
// segment decoders and the photometric conversion live beside this file (see
// tiff_read_page.h).
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/io/codecs/jpeg_format.h"
#include "imaging/io/codecs/orientation.h"
#include "imaging/io/codecs/tiff_format.h"
#include "imaging/io/codecs/tiff_read_page.h"
#include "imaging/io/stream_window.h"
#include "platform/numeric.h"

namespace px {

namespace tiff_reader {

namespace {

constexpr int kMaxSamples = 32;
constexpr int kMaxFaxWidth = 1 << 17;

}  // namespace

bool TTIFFPixelReader::Plan() {
  TTIFFPage& p = fPage;
  TLayout& l = fL;
  l.width = p.Width, l.height = p.Height;
  l.spp = std::max(p.SamplesPerPixel, 1);
  l.bits = p.BitsPerSample.empty() ? 1 : p.BitsPerSample[0];
  l.photometric = p.Photometric;
  l.compression = p.Compression;
  l.fillOrder = p.FillOrder == kTIFFFillLSB2MSB ? kTIFFFillLSB2MSB : kTIFFFillMSB2LSB;
  l.predictor = p.Predictor;
  l.planar = p.PlanarConfig == kTIFFPlanarSeparate && l.spp > 1;
  l.bigEndian = p.BigEndian;
  if (l.width <= 0 || l.height <= 0) return Fail("the page has no pixels");
  // No colour model here uses more than a few samples; thousands would only cost time.
  if (l.spp > kMaxSamples) return Fail(std::to_string(l.spp) + " samples per pixel are too many");
  if (l.bits < 1 || (l.bits > 16 && l.bits != 24 && l.bits != 32))
    return Fail(std::to_string(l.bits) + " bits per sample are not supported");
  if (const TTIFFEntry* e = FindTIFFEntry(p.Entries, tagSampleFormat)) {
    fStream.SetPosition(fBase);
    TTIFFFile file(fStream);
    const std::vector<int64_t> format = file.Ints(*e, 1);
    // Floating-point samples have no picture format here.
    if (!format.empty() && format[0] == 3) return Fail("floating-point samples are not supported");
  }

  switch (l.photometric) {
    case tpWhiteIsZero:
    case tpBlackIsZero: l.model = l.bits == 1 && l.spp == 1 ? tmBilevel : tmGrey, l.colorSamples = 1; break;
    case tpPalette: l.model = tmPalette, l.colorSamples = 1; break;
    case tpSeparated: l.model = tmCMYK, l.colorSamples = std::min(l.spp, 4); break;
    case tpYCbCr: l.model = tmYCbCr, l.colorSamples = 3; break;
    case tpCIELab: l.model = tmLab, l.colorSamples = 3; break;
    default: l.model = l.spp == 1 ? tmGrey : tmRGB, l.colorSamples = l.spp == 1 ? 1 : 3; break;
  }
  if (l.bits == 1 && l.spp == 1 && l.model != tmPalette) l.model = tmBilevel;
  if (l.model == tmPalette) {
    fColorMap = TIFFColorMap(p);
    if (fColorMap.empty() || l.bits > 8) return Fail("the palette page has no usable colour map");
  }
  if (l.model == tmCMYK && l.spp < 4) return Fail("CMYK needs 4 samples per pixel");
  if ((l.model == tmRGB || l.model == tmLab || l.model == tmYCbCr) && l.spp < 3)
    return Fail("colour needs 3 samples per pixel");
  if ((l.model == tmLab || l.model == tmYCbCr) && l.bits != 8) return Fail("CIELab and YCbCr need 8 bits per sample");

  if (l.compression == tcJPEG) {
    // libjpeg hands back colour already converted: RGB (or grey) rows of 8 bits.
    if (l.bits != 8 || l.planar) return Fail("JPEG pages must be 8-bit and interleaved");
    l.decodedRGB = true;
  } else if (l.model == tmYCbCr) {
    l.hs = std::clamp(p.YCbCrSubsampling[0], 1, 4);
    l.vs = std::clamp(p.YCbCrSubsampling[1], 1, 4);
    if (l.hs == 3 || l.vs == 3 || l.vs > l.hs) return Fail("YCbCr subsampling is not supported");
    if (l.planar && (l.hs > 1 || l.vs > 1)) return Fail("planar subsampled YCbCr is not supported");
    if (l.spp != 3 && (l.hs > 1 || l.vs > 1)) return Fail("subsampled YCbCr needs 3 samples per pixel");
  }

  // The alpha conditions of the reader.
  const std::vector<int>& extra = p.ExtraSamples;
  const bool wantAlpha = (l.spp == 4 && !extra.empty() && extra[0] == kTIFFExtraUnassociatedAlpha) ||
                         (l.spp >= 4 && !extra.empty()) || (l.spp == 2 && l.bits == 8) ||
                         (l.spp >= 2 && !extra.empty() && extra[0] == kTIFFExtraAssociatedAlpha) ||
                         (l.spp == 4 && l.photometric == tpRGB);
  if (!fIgnoreAlpha && wantAlpha && !l.decodedRGB && l.model != tmBilevel) {
    l.alphaIndex = extra.empty() ? l.spp - 1 : std::max(l.spp - static_cast<int>(extra.size()), 0);
    if (l.alphaIndex < l.colorSamples) l.alphaIndex = l.spp > l.colorSamples ? l.colorSamples : -1;
  }

  // Strips or tiles.
  l.tiled = p.TileWidth > 0 || p.TileLength > 0;
  if (l.tiled) {
    l.segW = p.TileWidth > 0 ? p.TileWidth : l.width;
    l.segH = p.TileLength > 0 ? p.TileLength : l.height;
    l.offsets = !p.TileOffsets.empty() ? p.TileOffsets : p.StripOffsets;
    l.counts = !p.TileOffsets.empty() ? p.TileByteCounts : p.StripByteCounts;
    if (l.segW > 65536 || l.segH > 65536) return Fail("tiles larger than 65536 pixels are refused");
  } else {
    l.segW = l.width;
    l.segH = p.RowsPerStrip > 0 ? std::min<int64_t>(p.RowsPerStrip, l.height) : l.height;
    l.offsets = p.StripOffsets;
    l.counts = p.StripByteCounts;
  }
  if (l.offsets.empty()) return Fail("the page has no strip or tile offsets");
  if (fParams.TIFF_GetTile != -1) {
    // One tile alone, at the tile's size (which the directory made the page's size).
    if (!l.tiled) return Fail("a tile was asked of a page in strips");
    const size_t perPlane = l.offsets.size() / static_cast<size_t>(l.Planes());
    const size_t tile = static_cast<size_t>(fParams.TIFF_GetTile);
    if (fParams.TIFF_GetTile < 0 || tile >= perPlane)
      return Fail("tile " + std::to_string(fParams.TIFF_GetTile) + " does not exist");
    std::vector<int64_t> offsets, counts;
    for (size_t plane = 0; plane < static_cast<size_t>(l.Planes()); ++plane) {
      const size_t i = plane * perPlane + tile;
      offsets.push_back(l.offsets[i]);
      counts.push_back(i < l.counts.size() ? l.counts[i] : 0);
    }
    l.offsets = std::move(offsets), l.counts = std::move(counts);
  }
  if (l.vs > 1 && l.segH % l.vs != 0 && l.segH != l.height)
    return Fail("strip height does not fit the YCbCr subsampling");
  l.across = (l.width + l.segW - 1) / l.segW;
  l.down = (l.height + l.segH - 1) / l.segH;
  fBytesPerSample = l.bits > 8 ? 2 : 1;
  // A band (a strip or tile row of every plane) must stay of a sane size.
  const std::optional<size_t> bandBytes =
      CheckedMul(CheckedMul(CheckedMul(l.BandRows(), l.width), l.spp), fBytesPerSample);
  const std::optional<size_t> segmentRow = CheckedMul(CheckedMul(l.segW, l.spp), 4);
  if (!segmentRow || *segmentRow > (size_t{1} << 31) || !bandBytes || *bandBytes > (size_t{1} << 30))
    return Fail("strips or tiles are too large");
  if (!EnoughData())
    return Fail("header claims " + std::to_string(l.width) + " x " + std::to_string(l.height) +
                " pixels, more than the data can hold");
  return true;
}

// Whether the strips or tiles can fill a large picture: each compression has a ratio
// no real file passes, so a few bytes claiming millions of pixels are refused before
// anything is allocated.
bool TTIFFPixelReader::EnoughData() const {
  const TLayout& l = fL;
  const int64_t pixels = int64_t{l.width} * l.height;
  if (pixels <= (int64_t{1} << 20)) return true;
  int64_t available = 0;
  for (size_t i = 0; i < l.offsets.size(); ++i) {
    const int64_t offset = l.offsets[i];
    if (offset <= 0 || offset >= fFileSize) continue;
    const int64_t count = i < l.counts.size() && l.counts[i] > 0 ? l.counts[i] : fFileSize - offset;
    // Saturates: strips may overlap, and a long list of them must not overflow the sum.
    available = std::min(available + std::min(count, fFileSize - offset), int64_t{1} << 62);
  }
  // Sizes come from the file's header: multiplied with overflow checks, and a product
  // that does not fit is more than any data can fill.
  const std::optional<size_t> bits = CheckedMul(CheckedMul(pixels, l.spp), l.bits);
  if (!bits) return false;
  const size_t bytes = *bits / 8;
  auto covers = [&](int64_t ratio) {
    const std::optional<size_t> most = CheckedMul(available, ratio);
    return !most || *most >= bytes;
  };
  switch (l.compression) {
    case tcCCITTRLE:
    case tcCCITTT4:
    case tcCCITTT6:
      // At best a bit a row whatever the width, so the width is bounded too: no fax or
      // scan is a hundred thousand pixels wide.
      return available >= (int64_t{l.height} + 7) / 8 && l.width <= kMaxFaxWidth;  // bits >= rows
    case tcNone: return covers(16);                                                // a truncated file still loads
    case tcPackBits: return covers(64);
    default: return covers(4096);
  }
}

bool TTIFFPixelReader::Allocate() {
  const TLayout& l = fL;
  TPxPixelFormat format = px24RGB;
  if (l.model == tmBilevel) {
    format = px1g;
  } else if (fParams.IsNativePixelFormat) {
    if (l.model == tmPalette && l.bits == 8)
      format = px8p;
    else if (l.model == tmGrey && l.bits == 8)
      format = px8g;
    else if (l.model == tmGrey && l.bits == 16 && !l.decodedRGB)
      format = px16g;
    else if (l.model == tmCMYK && !l.decodedRGB && ((l.bits == 8 && l.spp > 3) || (l.bits == 16 && l.spp == 4)))
      format = pxCMYK;
    else if (l.model == tmRGB && l.bits == 16 && l.spp == 3)
      format = px48RGB;
  }
  if (!fBitmap.Allocate(l.width, l.height, format)) return Fail("cannot allocate the picture");
  fBitmap.Fill(0);
  if (format == px8p) {
    fBitmap.SetPaletteUsed(static_cast<int>(std::min<size_t>(fColorMap.size(), 256)));
    for (size_t i = 0; i < fColorMap.size() && i < 256; ++i) fBitmap.SetPalette(static_cast<int>(i), fColorMap[i]);
  }
  if (l.alphaIndex >= 0) {
    if (!fAlpha) fAlpha = std::make_unique<TPxMask>();
    if (!fAlpha->AllocateBits(l.width, l.height, 8)) return Fail("cannot allocate the alpha channel");
    fAlpha->Fill(255);
  }
  return true;
}

std::unique_ptr<TSegmentRows> TTIFFPixelReader::OpenSegment(size_t index, int64_t rowBytes, int64_t width) {
  const TLayout& l = fL;
  if (index >= l.offsets.size()) return nullptr;
  const int64_t offset = l.offsets[index];
  if (offset <= 0 || offset >= fFileSize) return nullptr;
  int64_t count = index < l.counts.size() ? l.counts[index] : 0;
  // A missing or zero byte count reads to the end of the file.
  if (count <= 0 || count > fFileSize - offset) count = fFileSize - offset;
  const bool reverse = l.fillOrder == kTIFFFillLSB2MSB;
  if (l.compression == tcNone || l.compression == 0)
    return OpenRawRows(fStream, fBase + offset, count, rowBytes, reverse && l.bits <= 8);

  std::vector<uint8_t> data(static_cast<size_t>(count));
  fStream.SetPosition(fBase + offset);
  if (fStream.Read(data.data(), count) != count) return nullptr;
  return OpenCodedRows(std::move(data), l, fPage, LZWDecoder(), fParams, rowBytes, width);
}

void TTIFFPixelReader::ReportRow() {
  ++fRowsDone;
  const int percent = static_cast<int>(int64_t{fRowsDone} * 100 / fL.height);
  if (percent != fLastPercent) {
    fLastPercent = percent;
    fProgress.Report(percent);
  }
}

// Decodes every strip or tile: segments of one band (a strip row or tile row, with every
// plane) are decoded into the band, then the band's rows go to the picture. Chunky
// strips go a row at a time, so a page stored as one strip needs no band of its size.
bool TTIFFPixelReader::DecodeBands() {
  const TLayout& l = fL;
  const bool rowAtATime = l.RowAtATime();
  const int bandRows = l.BandRows();
  if (l.model == tmBilevel) {
    fBandRowBytes = (int64_t{l.width} + 7) / 8;
  } else {
    const int stride = l.decodedRGB ? (l.spp == 1 ? 1 : 3) : l.spp;
    fBandRowBytes = int64_t{l.width} * stride * fBytesPerSample;
  }
  fBand.assign(static_cast<size_t>(fBandRowBytes * bandRows), 0);
  const int64_t rowBytes = l.decodedRGB ? l.segW * (l.spp == 1 ? 1 : 3) : l.StoredRowBytes();
  std::vector<uint8_t> stored(static_cast<size_t>(rowBytes) + 8);
  const int64_t storedRows = l.decodedRGB ? l.segH : l.StoredRows();
  const int64_t perPlane = l.across * l.down;
  const bool predict = l.predictor == kTIFFPredictorHorizontal &&
                       (l.compression == tcLZW || l.compression == tcAdobeDeflate || l.compression == tcDeflate);
  const int rowSamples = l.SegmentSamples();
  // Chunky strips of whole bytes per sample are stored exactly as band rows.
  const bool direct =
      rowAtATime && l.hs == 1 && l.vs == 1 && (l.bits == 8 || l.bits == 16 || l.model == tmBilevel || l.decodedRGB);
  bool ok = true;
  std::string why;  // the first bad segment, said when the page ends

  for (int64_t band = 0; band < l.down && ok; ++band) {
    const int64_t y0 = band * l.segH;
    const int rowsHere = static_cast<int>(std::min<int64_t>(l.segH, l.height - y0));
    if (!rowAtATime) std::fill(fBand.begin(), fBand.end(), uint8_t{0});
    for (int plane = 0; plane < l.Planes() && ok; ++plane) {
      for (int64_t col = 0; col < l.across && ok; ++col) {
        const int64_t x0 = col * l.segW;
        const int64_t pixels = std::min<int64_t>(l.segW, l.width - x0);
        const size_t index = static_cast<size_t>(plane * perPlane + band * l.across + col);
        std::unique_ptr<TSegmentRows> rows = OpenSegment(index, rowBytes, l.segW);
        if (!rows) {
          const bool inside = index < l.offsets.size() && l.offsets[index] > 0 && l.offsets[index] < fFileSize;
          ok = false;
          why = SegmentName(index) + (inside ? " cannot be decoded" : " lies outside the file");
          break;
        }
        for (int64_t r = 0; r < storedRows; ++r) {
          const int imageRow = static_cast<int>(r * l.vs);
          if (imageRow >= rowsHere) break;
          if (!rows->Next(stored.data())) {
            if (ok) why = "data of " + SegmentName(index) + " end early or are damaged";
            ok = false;
          }
          if (!l.decodedRGB && l.bits == 16 && l.bigEndian)
            for (int64_t i = 0; i + 1 < rowBytes; i += 2) std::swap(stored[i], stored[i + 1]);
          if (predict && !l.decodedRGB) UndoPredictor(stored.data(), l.segW, rowSamples, l.bits);
          const int bandRow = rowAtATime ? 0 : imageRow;
          if (direct) {
            // The stored row is already a band row.
            EmitRow(static_cast<int>(y0) + imageRow, stored.data());
            ReportRow();
          } else {
            if (l.hs > 1 || l.vs > 1) {
              UnpackSubsampled(stored.data(), x0, pixels, bandRow);
            } else {
              Unpack(stored.data(), x0, pixels, bandRow, plane);
            }
            if (rowAtATime) {
              for (int j = 0; j < l.vs && imageRow + j < rowsHere; ++j) {
                EmitRow(static_cast<int>(y0) + imageRow + j, fBand.data() + j * fBandRowBytes);
                ReportRow();
              }
            }
          }
          // A bad row ends the page after this segment; the segment's later rows still
          // come (a fax decoder picks up again at the next line).
          if (fProgress.Aborted()) break;
        }
      }
    }
    if (!rowAtATime) {
      for (int j = 0; j < rowsHere; ++j) {
        EmitRow(static_cast<int>(y0) + j, fBand.data() + j * fBandRowBytes);
        ReportRow();
      }
    }
    if (fProgress.Aborted()) ok = false;
  }
  if (!ok && !why.empty())
    return Fail(why + ", " + std::to_string(fRowsDone) + " of " + std::to_string(l.height) + " rows read");
  return ok;
}

bool TTIFFPixelReader::DecodeOldJPEG() {
  const int64_t offset = fPage.JPEGInterchangeFormat;
  if (offset <= 0 || offset >= fFileSize) return Fail("the old-style JPEG data lie outside the file");
  TPxStreamWindow window(fStream, fBase + offset, fFileSize - offset);
  TJPEGDecodeOptions options;
  options.ReadICC = false;
  options.ParseMetadata = false;
  TIOParamsVals scratch;
  bool aborting = false;
  TProgressRec progress = fProgress;
  progress.Aborting = &aborting;
  TPxBitmap picture;
  DecodeJPEGStream(window, picture, scratch, progress, options);
  if (aborting || picture.IsEmpty()) return Fail("the old-style JPEG data cannot be decoded");
  picture.SwitchTo(fBitmap);
  return true;
}

bool TTIFFPixelReader::Run() {
  const bool oldJPEG = fPage.Compression == tcOldJPEG ||
                       (fPage.HasJPEGInterchangeFormat && fPage.Compression != tcLZW && fPage.JPEGProc < 2);
  if (fPage.Width <= 0 || fPage.Height <= 0) return Fail("the page has no pixels");
  if (oldJPEG) return DecodeOldJPEG();
  if (fPage.Compression == tcLZW && !LZWDecoder()) return Fail("no LZW decoder is installed");
  if (!Plan()) return false;
  if (!Allocate()) return false;
  return DecodeBands();
}

}  // namespace tiff_reader

void DecodeTIFFStream(TPxBitmap& Bitmap, TPxStream& Stream, int& PageCountFound, TIOParamsVals& Params,
                      TProgressRec& Progress, std::unique_ptr<TPxMask>& AlphaMask, bool IgnoreAlpha, bool ParamsOnly) {
  TTIFFPage page;
  PageCountFound = 0;
  const int64_t base = Stream.Position();
  if (!ReadTIFFDirectory(Stream, Params, Progress, PageCountFound, &page)) return;
  if (ParamsOnly) return;
  Stream.SetPosition(base);
  bool ok = false;
  {
    tiff_reader::TTIFFPixelReader reader(Stream, page, Params, Progress, Bitmap, AlphaMask, IgnoreAlpha);
    ok = reader.Run();
  }
  if (!ok) {
    Progress.Fail("TIFF: the page cannot be read");  // only when no step said why
    return;
  }
  if (Params.TIFF_EnableAdjustOrientation && Params.TIFF_Orientation() != 1) {
    if (AlphaMask) {
      AlphaMask->CopyToAlphaChannel(Bitmap);
      AlphaMask.reset();
    }
    if (ApplyOrientation(Bitmap, Params.TIFF_Orientation())) Params.SetTIFF_Orientation(1);
  }
}

}  // namespace px
