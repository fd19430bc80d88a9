#pragma once

// Row kernels of the scaled drawing: each works on one destination row of the drawn area,
// with the source columns given by a lookup table. Internal to the picture buffer. No
// bounds checks: every xLut entry must name a column of the source row.

#include <array>
#include <cstdint>

#include "imaging/buffer/pixel_format.h"
#include "platform/color.h"

namespace px::render {

// How one source row is read as 24-bit colour.
struct TSourceReader {
  TPxPixelFormat format = pxnull;
  const TRGB* palette = nullptr;    // px8p: 256 entries (nullptr reads black)
  const uint8_t* grey8 = nullptr;   // px8g: 256-entry display range map, or nullptr
  const uint8_t* grey16 = nullptr;  // px16g: 65536-entry display range map, or nullptr (v shr 8)
  bool floatRange = false;          // px32f: map black..white to 0..255 instead of 0..1
  double black = 0, white = 0;
};

// Per-channel maps applied to fetched pixels (channel offsets, contrast, display range).
struct TChannelMaps {
  std::array<uint8_t, 256> b{}, g{}, r{};
};

// Reads the n source pixels at columns xLut[0..n) of row as blue-green-red.
void FetchRow(const TSourceReader& reader, const uint8_t* row, const int32_t* xLut, int n, TRGB* out);

// Copies the 24-bit source pixels at columns xLut[0..n) of row to dst.
void GatherRow24(const uint8_t* row, const int32_t* xLut, int n, uint8_t* dst);

void MapRow(TRGB* px, int n, const TChannelMaps& maps);

// px := table[px * 256 + dst] per channel, table being a BlendTable.
void CombineRow(const uint8_t* table, TRGB* px, const uint8_t* dst, int n);

// dst := WeightedMix(dst, px, weight) per channel.
void BlendRow(uint8_t* dst, const TRGB* px, const uint8_t* weight, int n);

// weight[i] := min(transparency, alphaRow[xLut[i]]).
void AlphaWeights(const uint8_t* alphaRow, const int32_t* xLut, int n, int transparency, uint8_t* weight);

}  // namespace px::render
