// Drawing a picture on a TPxCanvas: blended over what the canvas shows, or stretched
// whole onto it as printing does (optionally resampled, gamma-corrected, sent in bands).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

#include "imaging/buffer/pxbitmap.h"
#include "imaging/buffer/resample.h"
#include "platform/numeric.h"

namespace px {

namespace {

// Printer drivers take at most this many bytes of 24-bit rows in one transfer.
constexpr int64_t kMaxBandBytes = 41943040;

// A top-down 24-bit block with 32-bit aligned rows, seen as a picture without copying.
struct TBlock24 {
  TBlock24(int width, int height)
      : stride(PxRowLen(width, 24, 32)), bytes(static_cast<size_t>(stride) * static_cast<size_t>(height)) {
    picture.EncapsulateMemory(bytes.data(), width, height, px24RGB, true, pxboTOPLEFT);
  }
  int64_t stride;
  std::vector<uint8_t> bytes;
  TPxBitmap picture;
};

// min(255, Round(255 (v / 255)^(1 / gamma))).
std::array<uint8_t, 256> GammaTable(double gamma) {
  std::array<uint8_t, 256> t{};
  for (int v = 0; v < 256; ++v)
    t[v] = static_cast<uint8_t>(std::min<int64_t>(255, Round(255.0 * std::pow(v / 255.0, 1.0 / gamma))));
  return t;
}

void ApplyGamma(const std::array<uint8_t, 256>& table, uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) p[i] = table[p[i]];
}

// The whole picture drawn 1:1 into a 24-bit block, as it is displayed (alpha ignored).
std::unique_ptr<TBlock24> To24(TPxBitmap& picture) {
  auto block = std::make_unique<TBlock24>(picture.Width(), picture.Height());
  std::vector<uint8_t*> rows;
  std::vector<int32_t> xLut, yLut;
  picture.RenderToTPxBitmap(block->picture, rows, xLut, yLut, nullptr, 0, 0, picture.Width(), picture.Height(), 0, 0,
                            picture.Width(), picture.Height(), false, false, 255, rfNone, true, pxlNormal);
  return block;
}

}  // namespace

int TPxBitmap::RenderToCanvasBandHeight(int dxDst, int dyDst) {
  if (dxDst <= 0 || dyDst <= 0) return 1;
  return static_cast<int>(std::clamp<int64_t>(kMaxBandBytes / PxRowLen(dxDst, 24, 32), 1, dyDst));
}

void TPxBitmap::RenderToCanvasWithAlpha(TPxCanvas& canvas, int xDst, int yDst, int dxDst, int dyDst, int xSrc, int ySrc,
                                        int dxSrc, int dySrc, int transparency, TResampleFilter filter,
                                        TPxRenderOperation renderOperation) {
  if (dxDst <= 0 || dyDst <= 0 || IsEmpty()) return;
  try {
    TBlock24 area(dxDst, dyDst);
    const TRect rect{xDst, yDst, xDst + dxDst, yDst + dyDst};
    // A surface that cannot be read (a printer page) counts as blank paper.
    if (!canvas.Read24(rect, area.bytes.data(), area.stride)) std::fill(area.bytes.begin(), area.bytes.end(), 255);
    RenderToTPxBitmapEx(area.picture, 0, 0, dxDst, dyDst, xSrc, ySrc, dxSrc, dySrc, transparency, filter,
                        renderOperation);
    canvas.StretchDraw24(rect, area.bytes.data(), dxDst, dyDst, area.stride);
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {}
}

void TPxBitmap::RenderToCanvas(TPxCanvas& canvas, int xDst, int yDst, int dxDst, int dyDst, TResampleFilter filter,
                               double gamma) {
  if (dxDst <= 0 || dyDst <= 0 || IsEmpty() || fPixelFormat == pxnull) return;
  const bool correct = gamma > 0 && gamma != 1;
  const std::array<uint8_t, 256> gammaTable = correct ? GammaTable(gamma) : std::array<uint8_t, 256>{};
  try {
    if (filter == rfNone) {
      std::unique_ptr<TBlock24> whole = To24(*this);
      if (correct) ApplyGamma(gammaTable, whole->bytes.data(), whole->bytes.size());
      canvas.StretchDraw24(TRect{xDst, yDst, xDst + dxDst, yDst + dyDst}, whole->bytes.data(), fWidth, fHeight,
                           whole->stride);
      return;
    }

    // Resample to the rectangle's size (other formats through 24-bit colour first), then
    // send horizontal bands 1:1.
    std::unique_ptr<TBlock24> converted;
    TPxBitmap* base = this;
    if (fPixelFormat != px24RGB && fPixelFormat != px1g) {
      converted = To24(*this);
      base = &converted->picture;
    }
    std::unique_ptr<TPxBitmap> sized = ResampleRect(*base, TRect{0, 0, fWidth, fHeight}, dxDst, dyDst, filter, false);
    converted.reset();
    if (!sized) return;

    const int64_t stride = PxRowLen(dxDst, 24, 32);
    const int band = RenderToCanvasBandHeight(dxDst, dyDst);
    std::vector<uint8_t> rows(static_cast<size_t>(stride) * static_cast<size_t>(band));
    const TPxRowReader sizedRows = sized->ReadRows();
    for (int y0 = 0; y0 < dyDst; y0 += band) {
      const int h = std::min(band, dyDst - y0);
      for (int k = 0; k < h; ++k) {
        const uint8_t* s = sizedRows.Row(y0 + k);
        uint8_t* d = rows.data() + static_cast<int64_t>(k) * stride;
        if (sized->PixelFormat() == px1g) {
          for (int x = 0; x < dxDst; ++x, d += 3) d[0] = d[1] = d[2] = (s[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
        } else {
          std::memcpy(d, s, static_cast<size_t>(dxDst) * 3);
        }
      }
      if (correct) ApplyGamma(gammaTable, rows.data(), static_cast<size_t>(stride) * h);
      canvas.StretchDraw24(TRect{xDst, yDst + y0, xDst + dxDst, yDst + y0 + h}, rows.data(), dxDst, h, stride);
    }
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {}
}

}  // namespace px
