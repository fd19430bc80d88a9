// Scaled drawing of a picture into a px24RGB picture: clipping, lookup tables, the 1:1
// row copy, row reuse over a solid background, display adjustments, blend operations and
// transparency. The per-row work is in render_rows.cpp.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/buffer/blend.h"
#include "imaging/buffer/pxbitmap.h"
#include "imaging/buffer/render_rows.h"
#include "imaging/buffer/resample.h"
#include "platform/numeric.h"

namespace px {

namespace {

using render::TChannelMaps;
using render::TSourceReader;

constexpr int kUnitStep = 16384;  // the scaling step of 1:1

// Rows of a file-backed destination mapped for the call and written back at its end.
class TMappedRows {
 public:
  explicit TMappedRows(TPxBitmap& b) : fBitmap(b) {}
  ~TMappedRows() {
    for (int r : fRows) fBitmap.FreeRow(r);
  }
  TMappedRows(const TMappedRows&) = delete;
  TMappedRows& operator=(const TMappedRows&) = delete;
  uint8_t* Map(int r) {
    uint8_t* p = fBitmap.GetRow(r, TPxDataAccess{pxdRead, pxdWrite});
    if (p) fRows.push_back(r);
    return p;
  }

 private:
  TPxBitmap& fBitmap;
  std::vector<int> fRows;
};

// Moves the destination start into the picture and the end to its edge, moving the source
// rectangle along: Round for the part cut at the start, Trunc for the part cut at the end.
void ClipAxis(int64_t& dst, int64_t& dstExtent, int64_t& src, int64_t& srcExtent, double ratio, int size) {
  if (dst < 0) {
    const int64_t moved = Round(static_cast<double>(-dst) * ratio);
    dstExtent += dst;
    srcExtent -= moved;
    src += moved;
    dst = 0;
  }
  if (dst + dstExtent > size) {
    const int64_t excess = dst + dstExtent - size;
    dstExtent -= excess;
    srcExtent -= Trunc(static_cast<double>(excess) * ratio);
  }
}

// The display range map of a grey value: Trunc((clamp(v) - Trunc(black)) / (white - black)
// x 255), saturated to a byte.
uint8_t RangeValue(int64_t v, double black, double white) {
  const int64_t lo = Trunc(black), hi = Trunc(white);
  const int64_t c = std::max(lo, std::min(v, hi));
  return static_cast<uint8_t>(
      std::clamp<int64_t>(Trunc(static_cast<double>(c - lo) / (white - black) * 255.0), 0, 255));
}

// Channel offsets and contrast: clamp(w (c + offset - 128) div 65536 + 128, 0, 255), then
// the display range when asked.
TChannelMaps AdjustMaps(const TPxBitmap& src, bool withRange) {
  const int contrast = src.Contrast();
  const int64_t w = contrast < 0 ? Trunc((1 - std::sqrt(static_cast<double>(-contrast)) / 10) * 65536)
                                 : Trunc((contrast / 10.0 + 1) * 65536);
  const bool range = withRange && src.WhiteValue() != src.BlackValue();
  auto channel = [&](int offset, std::array<uint8_t, 256>& map) {
    for (int c = 0; c < 256; ++c) {
      int64_t v = std::clamp<int64_t>(w * (c + offset - 128) / 65536 + 128, 0, 255);
      if (range) v = RangeValue(v, src.BlackValue(), src.WhiteValue());
      map[c] = static_cast<uint8_t>(v);
    }
  };
  const bool offsets = src.EnableChannelOffset();
  TChannelMaps maps;
  channel(offsets ? src.ChannelOffset(0) : 0, maps.r);
  channel(offsets ? src.ChannelOffset(1) : 0, maps.g);
  channel(offsets ? src.ChannelOffset(2) : 0, maps.b);
  return maps;
}

bool IsIdentity(const TChannelMaps& maps) {
  for (int c = 0; c < 256; ++c)
    if (maps.b[c] != c || maps.g[c] != c || maps.r[c] != c) return false;
  return true;
}

// Uses the caller's lookup table when it covers the entries [from, to) with source
// indices inside 0 .. limit - 1; trailing entries at or beyond limit shorten the range
// (to moves back). Any other table is replaced by one built for all count entries of the
// rectangle: clamp(Trunc(k ratio + start), 0, limit - 1). Returns whether it was built.
bool PrepareLut(std::vector<int32_t>& lut, int64_t count, double ratio, int64_t start, int limit, int64_t from,
                int64_t& to) {
  if (!lut.empty() && static_cast<int64_t>(lut.size()) >= to) {
    int64_t end = to;
    while (end > from && lut[static_cast<size_t>(end - 1)] >= limit) --end;
    const bool inside =
        std::all_of(lut.begin() + from, lut.begin() + end, [limit](int32_t v) { return v >= 0 && v < limit; });
    if (inside) {
      to = end;
      return false;
    }
  }
  lut.resize(static_cast<size_t>(count));
  for (int64_t k = 0; k < count; ++k)
    lut[static_cast<size_t>(k)] = static_cast<int32_t>(
        std::clamp<int64_t>(Trunc(static_cast<double>(k) * ratio + static_cast<double>(start)), 0, limit - 1));
  return true;
}

// Everything one call works with once the geometry is settled.
struct TDrawJob {
  const TPxBitmap* src;
  const TPxBitmap* alpha;  // when alpha is in use
  uint8_t* const* rows;
  int64_t x0, x1, y0, y1;  // the drawing area
  int64_t xDst, yDst;
  const int32_t* xLut;
  const int32_t* yLut;
  int transparency;
  bool blending;
  bool reuseRows;
  bool direct24;  // px24RGB gathered straight into the destination
  TSourceReader reader;
  const TChannelMaps* maps;   // nullptr when no adjustment applies
  const uint8_t* blendTable;  // nullptr for pxlNormal
};

void DrawRows(const TDrawJob& job) {
  const int n = static_cast<int>(job.x1 - job.x0);
  const int32_t* xl = job.xLut + (job.x0 - job.xDst);
  std::vector<TRGB> pixels(job.direct24 ? 0 : static_cast<size_t>(n));
  std::vector<uint8_t> weight(job.blending ? static_cast<size_t>(n) : 0, static_cast<uint8_t>(job.transparency));
  int64_t previous = -1;
  const TPxRowReader srcRows = job.src->ReadRows();
  for (int64_t y = job.y0; y < job.y1; ++y) {
    const int32_t s = job.yLut[y - job.yDst];
    uint8_t* d = job.rows[y] + 3 * job.x0;
    if (job.reuseRows && s == previous) {
      std::memcpy(d, job.rows[y - 1] + 3 * job.x0, static_cast<size_t>(n) * 3);
      continue;
    }
    previous = s;
    const uint8_t* row = srcRows.Row(s);
    if (!row) continue;
    if (job.direct24) {
      render::GatherRow24(row, xl, n, d);
      continue;
    }
    render::FetchRow(job.reader, row, xl, n, pixels.data());
    if (job.maps) render::MapRow(pixels.data(), n, *job.maps);
    if (job.blendTable) render::CombineRow(job.blendTable, pixels.data(), d, n);
    if (!job.blending) {
      std::memcpy(d, pixels.data(), static_cast<size_t>(n) * 3);
      continue;
    }
    if (job.alpha) {
      const uint8_t* a = job.alpha->ReadRows().Row(s);
      if (a) render::AlphaWeights(a, xl, n, job.transparency, weight.data());
    }
    render::BlendRow(d, pixels.data(), weight.data(), n);
  }
}

// The tables one call built, handed back or freed at its end.
struct TBuiltTables {
  bool rows = false, x = false, y = false;
};

void RenderImpl(TPxBitmap& src, TPxBitmap& dst, std::vector<uint8_t*>& rowTable, std::vector<int32_t>& xLut,
                std::vector<int32_t>& yLut, const TRect* updRect, int64_t xDst, int64_t yDst, int64_t dxDst,
                int64_t dyDst, int64_t xSrc, int64_t ySrc, int64_t dxSrc, int64_t dySrc, bool enableAlpha,
                bool solidBackground, int transparency, TResampleFilter filter, bool freeTables,
                TPxRenderOperation operation, TBuiltTables& built) {
  if (&src == &dst || dst.PixelFormat() != px24RGB || dst.IsEmpty() || src.IsEmpty() || src.PixelFormat() == pxnull)
    return;
  const int dw = dst.Width(), dh = dst.Height(), sw = src.Width(), sh = src.Height();
  if (dxDst == 0 || dyDst == 0 || dxSrc == 0 || dySrc == 0) return;
  if (yDst > dh - 1 || xDst > dw - 1) return;

  const double ratioY = static_cast<double>(dySrc) / static_cast<double>(dyDst);
  const double ratioX = static_cast<double>(dxSrc) / static_cast<double>(dxDst);
  ClipAxis(yDst, dyDst, ySrc, dySrc, ratioY, dh);
  ClipAxis(xDst, dxDst, xSrc, dxSrc, ratioX, dw);
  yDst = std::clamp<int64_t>(yDst, 0, dh - 1);
  xDst = std::clamp<int64_t>(xDst, 0, dw - 1);
  dyDst = std::clamp<int64_t>(dyDst, 0, dh);
  dxDst = std::clamp<int64_t>(dxDst, 0, dw);
  ySrc = std::clamp<int64_t>(ySrc, 0, sh - 1);
  xSrc = std::clamp<int64_t>(xSrc, 0, sw - 1);
  dySrc = std::clamp<int64_t>(dySrc, 0, sh);
  dxSrc = std::clamp<int64_t>(dxSrc, 0, sw);
  if (dxDst == 0 || dyDst == 0 || dxSrc == 0 || dySrc == 0) return;

  const TPxPixelFormat format = src.PixelFormat();
  TPxBitmap* alpha = nullptr;
  if (enableAlpha && src.HasAlphaChannel()) {
    TPxBitmap* a = src.AlphaChannel();
    if (!a->Full() && a->Width() == sw && a->Height() == sh && a->PixelFormat() == px8g) alpha = a;
  }

  // A real scaling with a filter: resample the source rectangle to the destination size
  // and draw that 1:1.
  if (filter != rfNone && (dxDst != dxSrc || dyDst != dySrc) && (format == px24RGB || format == px1g)) {
    const TRect area{static_cast<int>(xSrc), static_cast<int>(ySrc), static_cast<int>(xSrc + dxSrc),
                     static_cast<int>(ySrc + dySrc)};
    std::unique_ptr<TPxBitmap> scaled =
        ResampleRect(src, area, static_cast<int>(dxDst), static_cast<int>(dyDst), filter, alpha != nullptr);
    if (scaled) {
      scaled->SetBlackValue(src.BlackValue());
      scaled->SetWhiteValue(src.WhiteValue());
      scaled->SetContrast(src.Contrast());
      scaled->SetEnableChannelOffset(src.EnableChannelOffset());
      for (int c = 0; c < 4; ++c) scaled->SetChannelOffset(c, src.ChannelOffset(c));
      std::vector<int32_t> ownX, ownY;
      scaled->RenderToTPxBitmap(dst, rowTable, ownX, ownY, updRect, static_cast<int>(xDst), static_cast<int>(yDst),
                                static_cast<int>(dxDst), static_cast<int>(dyDst), 0, 0, static_cast<int>(dxDst),
                                static_cast<int>(dyDst), enableAlpha, solidBackground, transparency, rfNone, freeTables,
                                operation);
      return;
    }
  }

  // Destination rows: the caller's table, or one built here. A file-backed destination
  // maps the rows of the area for this call only.
  const bool fileDest = dst.Location() == pxFile;
  std::vector<uint8_t*> fileRows;
  TMappedRows mapped(dst);
  uint8_t* const* rows = nullptr;
  if (!fileDest && static_cast<int>(rowTable.size()) != dh) {
    rowTable.resize(static_cast<size_t>(dh));
    const TPxRowWriter destRows = dst.UpdateRows();  // in memory: the pointers stay
    for (int r = 0; r < dh; ++r) rowTable[static_cast<size_t>(r)] = destRows.Row(r);
    built.rows = true;
  }
  if (!fileDest) rows = rowTable.data();

  const int stepY = static_cast<int>(Trunc(static_cast<double>(dySrc) / static_cast<double>(dyDst) * kUnitStep));
  const int stepX = static_cast<int>(Trunc(static_cast<double>(dxSrc) / static_cast<double>(dxDst) * kUnitStep));

  // The drawing area: the destination rectangle within the update rectangle and the picture.
  int64_t x0 = xDst, x1 = xDst + dxDst, y0 = yDst, y1 = yDst + dyDst;
  if (updRect) {
    x0 = std::max<int64_t>(x0, updRect->Left);
    x1 = std::min<int64_t>(x1, updRect->Right);
    y0 = std::max<int64_t>(y0, updRect->Top);
    y1 = std::min<int64_t>(y1, updRect->Bottom);
  }
  x0 = std::max<int64_t>(x0, 0), y0 = std::max<int64_t>(y0, 0);
  x1 = std::min<int64_t>(x1, dw), y1 = std::min<int64_t>(y1, dh);

  const TPxRenderOperation op = EffectiveOperation(operation);
  transparency = std::clamp(transparency, 0, 255);
  const bool rangeSet = src.WhiteValue() != src.BlackValue();
  const bool offsetsOrContrast = src.EnableChannelOffset() || src.Contrast() != 0;

  // 1:1 plain colour: straight row copies, no tables.
  if (stepX == kUnitStep && stepY == kUnitStep && format == px24RGB && transparency == 255 && !alpha &&
      !offsetsOrContrast && op == pxlNormal && src.BlackValue() == 0 && src.WhiteValue() == 0) {
    // A source rectangle running past the source's end repeats its last row and column,
    // as the clamped lookup tables of the general path do.
    if (x0 >= x1) return;
    const int64_t sx0 = std::min<int64_t>(x0 + xSrc - xDst, sw - 1);
    const int64_t inside = std::min<int64_t>(x1 - x0, sw - sx0);
    const TPxRowReader srcRows = src.ReadRows();
    for (int64_t y = y0; y < y1; ++y) {
      const uint8_t* s = srcRows.Row(static_cast<int>(std::min<int64_t>(y + ySrc - yDst, sh - 1)));
      uint8_t* d = fileDest ? mapped.Map(static_cast<int>(y)) : rows[y];
      if (!s || !d) continue;
      d += 3 * x0;
      s += 3 * sx0;
      std::memcpy(d, s, static_cast<size_t>(inside) * 3);
      for (int64_t x = inside; x < x1 - x0; ++x) std::memcpy(d + 3 * x, s + 3 * (inside - 1), 3);
    }
    return;
  }

  // Table entries are indexed from the rectangle's start; the area is a part of it.
  int64_t xEnd = x1 - xDst, yEnd = y1 - yDst;
  built.x = PrepareLut(xLut, dxDst, ratioX, xSrc, sw, x0 - xDst, xEnd);
  built.y = PrepareLut(yLut, dyDst, ratioY, ySrc, sh, y0 - yDst, yEnd);
  x1 = xDst + xEnd;
  y1 = yDst + yEnd;
  if (x0 >= x1 || y0 >= y1) return;

  if (fileDest) {
    fileRows.assign(static_cast<size_t>(dh), nullptr);
    for (int64_t y = y0; y < y1; ++y) fileRows[static_cast<size_t>(y)] = mapped.Map(static_cast<int>(y));
    if (std::any_of(fileRows.begin() + y0, fileRows.begin() + y1, [](uint8_t* p) { return p == nullptr; })) return;
    rows = fileRows.data();
  }

  TDrawJob job{};
  job.src = &src;
  job.alpha = alpha;
  job.rows = rows;
  job.x0 = x0, job.x1 = x1, job.y0 = y0, job.y1 = y1;
  job.xDst = xDst, job.yDst = yDst;
  job.xLut = xLut.data();
  job.yLut = yLut.data();
  job.transparency = transparency;
  job.blending = transparency < 255 || alpha != nullptr;
  job.reuseRows = solidBackground && (format != px24RGB || src.BlackValue() == src.WhiteValue());

  // Per-format reading, display range and adjustments.
  TChannelMaps maps;
  std::vector<uint8_t> greyMap;
  job.reader.format = format;
  switch (format) {
    case px24RGB:
      // Without blending the display range applies too; with blending only offsets and contrast.
      if (offsetsOrContrast || (!job.blending && rangeSet)) {
        maps = AdjustMaps(src, !job.blending);
        if (!IsIdentity(maps)) job.maps = &maps;
      }
      job.blendTable = BlendTable(op);
      job.direct24 = !job.blending && !job.maps && !job.blendTable;
      break;
    case px48RGB:
    case px32RGB:
      if (offsetsOrContrast) {
        maps = AdjustMaps(src, false);
        if (!IsIdentity(maps)) job.maps = &maps;
      }
      job.blendTable = BlendTable(op);
      break;
    case px8p: job.reader.palette = src.PaletteLength() >= 256 ? src.PaletteBuffer() : nullptr; break;
    case px8g:
      if (rangeSet) {
        greyMap.resize(256);
        for (int v = 0; v < 256; ++v) greyMap[v] = RangeValue(v, src.BlackValue(), src.WhiteValue());
        job.reader.grey8 = greyMap.data();
      }
      break;
    case px16g:
      if (rangeSet) {
        greyMap.resize(65536);
        for (int v = 0; v < 65536; ++v) greyMap[v] = RangeValue(v, src.BlackValue(), src.WhiteValue());
        job.reader.grey16 = greyMap.data();
      }
      break;
    case px32f:
      job.reader.floatRange = rangeSet;
      job.reader.black = src.BlackValue();
      job.reader.white = src.WhiteValue();
      break;
    default: break;
  }
  DrawRows(job);
}

}  // namespace

void TPxBitmap::RenderToTPxBitmap(TPxBitmap& aBitmap, std::vector<uint8_t*>& aBitmapScanline,
                                  std::vector<int32_t>& xLut, std::vector<int32_t>& yLut, const TRect* updRect,
                                  int xDst, int yDst, int dxDst, int dyDst, int xSrc, int ySrc, int dxSrc, int dySrc,
                                  bool enableAlpha, bool solidBackground, int transparency, TResampleFilter filter,
                                  bool freeTables, TPxRenderOperation renderOperation) {
  TBuiltTables built;
  bool failed = false;
  try {
    RenderImpl(*this, aBitmap, aBitmapScanline, xLut, yLut, updRect, xDst, yDst, dxDst, dyDst, xSrc, ySrc, dxSrc, dySrc,
               enableAlpha, solidBackground, transparency, filter, freeTables, renderOperation, built);
  } catch (...) {
    // Drawing never raises; a half-built table is not handed back.
    failed = true;
  }
  if (freeTables || failed) {
    if (built.rows) aBitmapScanline.clear();
    if (built.x) xLut.clear();
    if (built.y) yLut.clear();
  }
}

void TPxBitmap::RenderToTPxBitmapEx(TPxBitmap& dest, int xDst, int yDst, int dxDst, int dyDst, int xSrc, int ySrc,
                                    int dxSrc, int dySrc, int transparency, TResampleFilter filter,
                                    TPxRenderOperation renderOperation) {
  std::vector<uint8_t*> rows;
  std::vector<int32_t> xLut, yLut;
  RenderToTPxBitmap(dest, rows, xLut, yLut, nullptr, xDst, yDst, dxDst, dyDst, xSrc, ySrc, dxSrc, dySrc, true, false,
                    transparency, filter, true, renderOperation);
}

void TPxBitmap::RenderToTBitmap(TPlatformBitmap& aBitmap, std::vector<uint8_t*>& aBitmapScanline,
                                std::vector<int32_t>& xLut, std::vector<int32_t>& yLut, const TRect* updRect, int xDst,
                                int yDst, int dxDst, int dyDst, int xSrc, int ySrc, int dxSrc, int dySrc,
                                bool enableAlpha, bool solidBackground, int transparency, TResampleFilter filter,
                                bool freeTables, TPxRenderOperation renderOperation) {
  TPxBitmap wrapped;
  wrapped.EncapsulateTBitmap(&aBitmap, true);
  if (wrapped.PixelFormat() != px24RGB) return;
  RenderToTPxBitmap(wrapped, aBitmapScanline, xLut, yLut, updRect, xDst, yDst, dxDst, dyDst, xSrc, ySrc, dxSrc, dySrc,
                    enableAlpha, solidBackground, transparency, filter, freeTables, renderOperation);
}

void TPxBitmap::RenderToTBitmapEx(TPlatformBitmap& dest, int xDst, int yDst, int dxDst, int dyDst, int xSrc, int ySrc,
                                  int dxSrc, int dySrc, int transparency, TResampleFilter filter,
                                  TPxRenderOperation renderOperation) {
  std::vector<uint8_t*> rows;
  std::vector<int32_t> xLut, yLut;
  RenderToTBitmap(dest, rows, xLut, yLut, nullptr, xDst, yDst, dxDst, dyDst, xSrc, ySrc, dxSrc, dySrc, true, false,
                  transparency, filter, true, renderOperation);
}

}  // namespace px
