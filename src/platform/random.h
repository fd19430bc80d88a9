#pragma once

#include <cstdint>

namespace px {

// The program's random number generator: one process-wide 32-bit state, advanced only
// when the user asks for a random twist.
struct TPxRandom {
  // Seeds from the low 32 bits of the high-resolution counter (the tick count when that
  // cannot be read).
  static void Randomize();
  // S := S x 134775813 + 1; the result is floor(S x n / 2^32), 0 .. n - 1.
  static uint32_t Random(uint32_t n);
  static uint32_t& Seed();
};

}  // namespace px
