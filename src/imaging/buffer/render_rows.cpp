// Row kernels of the scaled drawing. The format is chosen once per row; the loops
// themselves only look up columns.
#include "imaging/buffer/render_rows.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/buffer/blend.h"
#include "imaging/buffer/colorspace.h"
#include "platform/byte_order.h"
#include "platform/numeric.h"

namespace px {

namespace {

using TBlendTable = std::array<uint8_t, 65536>;

// Builds a 65536-entry table indexed source * 256 + destination, so the source byte picks the
// block of 256 and the destination byte the entry: s = 10, d = 20 gives index 2580.
std::unique_ptr<TBlendTable> BuildBlendTable(TPxRenderOperation op) {
  auto t = std::make_unique<TBlendTable>();
  for (int s = 0; s < 256; ++s)
    for (int d = 0; d < 256; ++d) (*t)[s * 256 + d] = static_cast<uint8_t>(BlendChannel(op, s, d));
  return t;
}

template <TPxRenderOperation Op>
const uint8_t* CachedBlendTable() {
  // The function-local static is built on the first call for each operation and then reused, and
  // C++ guarantees it is built only once even when threads call at the same time.
  static const std::unique_ptr<TBlendTable> table = BuildBlendTable(Op);
  return table->data();
}

}  // namespace

const uint8_t* BlendTable(TPxRenderOperation op) {
  // Returns nullptr for pxlNormal and for any operation that is not listed, so no table is ever
  // built for those operations.
  switch (EffectiveOperation(op)) {
    case pxlAdd: return CachedBlendTable<pxlAdd>();
    case pxlSub: return CachedBlendTable<pxlSub>();
    case pxlDiv: return CachedBlendTable<pxlDiv>();
    case pxlMul: return CachedBlendTable<pxlMul>();
    case pxlOR: return CachedBlendTable<pxlOR>();
    case pxlAND: return CachedBlendTable<pxlAND>();
    case pxlXOR: return CachedBlendTable<pxlXOR>();
    case pxlMAX: return CachedBlendTable<pxlMAX>();
    case pxlMIN: return CachedBlendTable<pxlMIN>();
    case pxlAverage: return CachedBlendTable<pxlAverage>();
    case pxlScreen: return CachedBlendTable<pxlScreen>();
    case pxlNegation: return CachedBlendTable<pxlNegation>();
    case pxlExclusion: return CachedBlendTable<pxlExclusion>();
    default: return nullptr;
  }
}

namespace render {

namespace {

// The value is truncated first and then clamped: 254.9 gives 254, 300 gives 255 and -3 gives 0.
uint8_t FloatByte(double v) { return static_cast<uint8_t>(std::clamp<int64_t>(Trunc(v), 0, 255)); }

}  // namespace

void FetchRow(const TSourceReader& reader, const uint8_t* row, const int32_t* xLut, int n, TRGB* out) {
  switch (reader.format) {
    case px1g:
      for (int i = 0; i < n; ++i) {
        const int x = xLut[i];
        // Bits are read most significant first: column 10 is in byte 1 under mask 0x80 >> 2 =
        // 0x20.
        const uint8_t v = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
        out[i] = TRGB{v, v, v};
      }
      break;
    case px8p:
      // Without a palette the whole run reads as black rather than reading through a null pointer.
      if (!reader.palette) {
        std::fill_n(out, n, TRGB{});
        break;
      }
      for (int i = 0; i < n; ++i) out[i] = reader.palette[row[xLut[i]]];
      break;
    case px8g:
      if (reader.grey8) {
        for (int i = 0; i < n; ++i) {
          const uint8_t v = reader.grey8[row[xLut[i]]];
          out[i] = TRGB{v, v, v};
        }
      } else {
        for (int i = 0; i < n; ++i) {
          const uint8_t v = row[xLut[i]];
          out[i] = TRGB{v, v, v};
        }
      }
      break;
    case px16g:
      for (int i = 0; i < n; ++i) {
        const uint16_t w = Load<uint16_t>(row + 2 * static_cast<int64_t>(xLut[i]));
        // Without a map the high byte of the word is kept, so 0x1234 gives 0x12.
        const uint8_t v = reader.grey16 ? reader.grey16[w] : static_cast<uint8_t>(w >> 8);
        out[i] = TRGB{v, v, v};
      }
      break;
    case px24RGB: GatherRow24(row, xLut, n, reinterpret_cast<uint8_t*>(out)); break;
    case px32f: {
      // In range mode f is clamped to black..white and then scaled. With black 0.2, white 0.6 and
      // f 0.4 the result is 0.5 * 255 = 127.5, which truncates to 127.
      const double span = reader.white - reader.black;
      for (int i = 0; i < n; ++i) {
        const double f = Load<float>(row + 4 * static_cast<int64_t>(xLut[i]));
        const uint8_t v =
            reader.floatRange
                ? FloatByte((std::max(reader.black, std::min(f, reader.white)) - reader.black) / span * 255.0)
                : FloatByte(f * 255.0);
        out[i] = TRGB{v, v, v};
      }
      break;
    }
    case pxCMYK: {
      // The sampled pixels gathered, then converted as one row (scratch kept between rows).
      thread_local std::vector<uint8_t> picked;
      // max(n, 0) keeps a negative n from becoming a huge size. The thread_local buffer keeps its
      // capacity between calls on the same thread.
      picked.resize(static_cast<size_t>(std::max(n, 0)) * 4);
      for (int i = 0; i < n; ++i)
        std::memcpy(&picked[4 * static_cast<size_t>(i)], row + 4 * static_cast<int64_t>(xLut[i]), 4);
      CMYKRowToRGB(picked.data(), out, n);
      break;
    }
    case px48RGB:
      // Words red, green, blue; their high bytes.
      for (int i = 0; i < n; ++i) {
        const uint8_t* p = row + 6 * static_cast<int64_t>(xLut[i]);
        out[i] = TRGB{static_cast<uint8_t>(Load<uint16_t>(p + 4) >> 8),
                      static_cast<uint8_t>(Load<uint16_t>(p + 2) >> 8), static_cast<uint8_t>(Load<uint16_t>(p) >> 8)};
      }
      break;
    case pxCIELab: {
      // Neighbouring pixels are often equal and the decoding is costly: remember the last one.
      TCIELab last{};
      // The cache starts at a default Lab value with its colour already decoded, so it is correct
      // from the first pixel. It lasts only for this call.
      TRGB lastRGB = LabToRGB(last);
      for (int i = 0; i < n; ++i) {
        const uint8_t* p = row + 3 * static_cast<int64_t>(xLut[i]);
        // The a and b bytes are reinterpreted as signed values, and L stays unsigned.
        const TCIELab lab{p[0], static_cast<int8_t>(p[1]), static_cast<int8_t>(p[2])};
        if (!(lab == last)) {
          last = lab;
          lastRGB = LabToRGB(lab);
        }
        out[i] = lastRGB;
      }
      break;
    }
    case px32RGB:
      for (int i = 0; i < n; ++i) {
        // Only the first three bytes are taken and the fourth byte of each pixel is ignored.
        const uint8_t* p = row + 4 * static_cast<int64_t>(xLut[i]);
        out[i] = TRGB{p[0], p[1], p[2]};
      }
      break;
    // Any other format produces a black row.
    default: std::fill_n(out, n, TRGB{}); break;
  }
}

void GatherRow24(const uint8_t* row, const int32_t* xLut, int n, uint8_t* dst) {
  for (int i = 0; i < n; ++i, dst += 3) {
    const uint8_t* s = row + 3 * static_cast<int64_t>(xLut[i]);
    dst[0] = s[0];
    dst[1] = s[1];
    dst[2] = s[2];
  }
}

void MapRow(TRGB* px, int n, const TChannelMaps& maps) {
  // Each channel goes through its own map. TRGB is built in blue, green, red order, matching its
  // field names.
  for (int i = 0; i < n; ++i) px[i] = TRGB{maps.b[px[i].b], maps.g[px[i].g], maps.r[px[i].r]};
}

void CombineRow(const uint8_t* table, TRGB* px, const uint8_t* dst, int n) {
  for (int i = 0; i < n; ++i, dst += 3)
    px[i] = TRGB{table[px[i].b * 256 + dst[0]], table[px[i].g * 256 + dst[1]], table[px[i].r * 256 + dst[2]]};
}

void BlendRow(uint8_t* dst, const TRGB* px, const uint8_t* weight, int n) {
  for (int i = 0; i < n; ++i, dst += 3) {
    // Weights range from 0 to 255, one per pixel.
    const int t = weight[i];
    dst[0] = WeightedMix(dst[0], px[i].b, t);
    dst[1] = WeightedMix(dst[1], px[i].g, t);
    dst[2] = WeightedMix(dst[2], px[i].r, t);
  }
}

void AlphaWeights(const uint8_t* alphaRow, const int32_t* xLut, int n, int transparency, uint8_t* weight) {
  // transparency is truncated to a byte, so it must already be in 0..255. With 128 and an alpha of
  // 200 the weight is 128.
  const uint8_t t = static_cast<uint8_t>(transparency);
  for (int i = 0; i < n; ++i) weight[i] = std::min(t, alphaRow[xLut[i]]);
}

}  // namespace render
}  // namespace px
