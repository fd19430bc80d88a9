#pragma once

// Fill order 2 of TIFF: the bits of every coded byte stored least significant first.

#include <array>
#include <cstdint>

namespace px {

// Each byte with its bits in the opposite order.
inline constexpr std::array<uint8_t, 256> kReversedBits = [] {
  std::array<uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i)
    for (int b = 0; b < 8; ++b)
      if (i & (1 << b)) t[i] |= static_cast<uint8_t>(0x80 >> b);
  return t;
}();

inline uint8_t ReverseBits(uint8_t b) { return kReversedBits[b]; }

}  // namespace px
