#include "platform/random.h"

#include "platform/system.h"

namespace px {

uint32_t& TPxRandom::Seed() {
  // A function-local static holds the single state, which is zero until Randomize runs or a caller
  // writes through Seed.
  static uint32_t state = 0;
  return state;
}

void TPxRandom::Randomize() {
  const uint64_t counter = MonotonicNanoseconds();
  Seed() = counter != 0 ? static_cast<uint32_t>(counter) : TickCount();
}

uint32_t TPxRandom::Random(uint32_t n) {
  uint32_t& s = Seed();
  s = s * 134775813u + 1u;
  // Takes the high 32 bits of S × n; for example, S = 2^31 and n = 10 give 5.
  return static_cast<uint32_t>((static_cast<uint64_t>(s) * n) >> 32);
}

}  // namespace px
