// Fuzz entry point for the CCITT coders of TIFF: any bytes decode without reading or
// writing outside the row, padding bits stay 0, and rows taken from the input, encoded
// and decoded again, come back the same in every scheme.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "imaging/io/codecs/ccitt.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

constexpr int kMaxRows = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const int width = 1 + ((data[0] | (data[1] << 8)) % 2048);
  const auto scheme = static_cast<px::TCCITTScheme>(data[2] % 3);
  const uint32_t t4Options = data[3] & 0x05;
  const bool reverse = (data[3] & 0x80) != 0;
  const std::span<const uint8_t> rest(data + 4, size - 4);
  const size_t rowBytes = (static_cast<size_t>(width) + 7) / 8;
  const uint8_t padMask = width % 8 ? uint8_t(0xFF >> (width % 8)) : 0;

  {
    px::TCCITTDecoder decoder(rest, width, scheme, t4Options, reverse);
    std::vector<uint8_t> row(rowBytes);
    for (int r = 0; r < kMaxRows; ++r) {
      if (!decoder.DecodeRow(row)) break;
      Check((row.back() & padMask) == 0);
    }
  }

  // Round trip: the rest of the input as rows of the same width.
  const size_t rows = std::min<size_t>(kMaxRows, rest.size() / rowBytes);
  if (rows == 0) return 0;
  const bool twoDimensional = scheme == px::ccittT4 && (t4Options & 1);
  px::TCCITTEncoder encoder(width, scheme, twoDimensional, reverse);
  std::vector<uint8_t> coded;
  std::vector<std::vector<uint8_t>> original;
  for (size_t r = 0; r < rows; ++r) {
    std::vector<uint8_t> row(rest.begin() + r * rowBytes, rest.begin() + (r + 1) * rowBytes);
    row.back() &= uint8_t(~padMask);
    encoder.EncodeRow(row, coded);
    original.push_back(std::move(row));
  }
  encoder.Finish(coded);
  px::TCCITTDecoder decoder(coded, width, scheme, twoDimensional ? 1u : 0u, reverse);
  std::vector<uint8_t> row(rowBytes);
  for (size_t r = 0; r < rows; ++r) {
    Check(decoder.DecodeRow(row));
    Check(row == original[r]);
  }
  return 0;
}
