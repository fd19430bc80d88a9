// The 1-bit copy of a two-colour picture that 1-bit writers store with its own palette.
#include "imaging/io/codecs/one_bit.h"

#include <cstring>
#include <utility>

namespace px {

namespace {

int GrayLevel(TRGB c) { return (21 * c.r + 71 * c.g + 8 * c.b) / 100; }

}  // namespace

// The colours are reset to black and white first, so every early return leaves them at that
// default; an empty source gives an empty result and a 1-bit source is copied unchanged.
std::unique_ptr<TPxBitmap> MakeOneBitIfTwoColors(const TPxBitmap& source, TRGB& color0, TRGB& color1) {
  auto result = std::make_unique<TPxBitmap>();
  color0 = TRGB{0, 0, 0};
  color1 = TRGB{255, 255, 255};
  const int w = source.Width(), h = source.Height();
  if (source.IsEmpty()) return result;
  if (source.PixelFormat() == px1g) {
    result->Assign(source);
    return result;
  }

  TPxBitmap converted;
  const TPxBitmap* rgb = &source;
  if (source.PixelFormat() != px24RGB) {
    if (!converted.Allocate(w, h, px24RGB)) return result;
    converted.CopyAndConvertFormat(source);
    rgb = &converted;
  }

  // The distinct colours, up to a third one.
  TRGB colors[2];
  int count = 0;
  const TPxRowReader rgbRows = rgb->ReadRows();
  // Scanning stops at the first third colour: with pixels A, A, B, C the count becomes 3 and both
  // loops end.
  for (int y = 0; y < h && count <= 2; ++y) {
    const uint8_t* p = rgbRows.Row(y);
    for (int x = 0; x < w; ++x, p += 3) {
      const TRGB c{p[0], p[1], p[2]};
      if (count > 0 && c == colors[0]) continue;
      if (count > 1 && c == colors[1]) continue;
      if (count == 2) {
        count = 3;
        break;
      }
      colors[count++] = c;
    }
  }

  // One colour or more than two: plain format conversion, and the colours stay black and white.
  if (count != 2) {
    if (result->Allocate(w, h, px1g)) result->CopyAndConvertFormat(source);
    return result;
  }
  // The darker colour becomes colour 0, so a set bit marks the lighter one.
  if (GrayLevel(colors[1]) < GrayLevel(colors[0])) std::swap(colors[0], colors[1]);
  if (!result->Allocate(w, h, px1g)) return result;
  const TPxRowWriter resultRows = result->WriteRows();
  for (int y = 0; y < h; ++y) {
    const uint8_t* p = rgbRows.Row(y);
    uint8_t* out = resultRows.Row(y);
    // The row is cleared because bits are only ORed in; pixel x = 10 sets byte 1 with mask 0x20.
    std::memset(out, 0, static_cast<size_t>(result->RowLen()));
    for (int x = 0; x < w; ++x, p += 3)
      if (TRGB{p[0], p[1], p[2]} == colors[1]) out[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
  }
  color0 = colors[0];
  color1 = colors[1];
  return result;
}

}  // namespace px
