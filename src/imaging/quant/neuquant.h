#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/color.h"

namespace px {

class TPxBitmap;

// How many pixels the net learns from: one in f. With quality -1, f is 1 below 2000
// pixels, else round((P - 2000) * 13 / 148000 + 2); with a quality q it is
// trunc((100 - q) / 100 * 29) + 1. Either way limited to 1..30. The pixel count is
// taken in 64 bits, so pictures beyond 165 million pixels (where a 32-bit product would
// overflow) get the formula's own answer, 30.
int NeuQuantSamplingFactor(int64_t pixelCount, int qualitySetting);

// The self-organising colour network of Dekker's NeuQuant (1994): a one-dimensional
// Kohonen net of netSize neurons trained on a subsample of the picture, then searched
// through an index on green. All learning arithmetic is 32-bit integer with arithmetic
// shifts and divisions that truncate towards zero, as in the published program, so
// results are the same on every machine.
class TNeuQuant {
 public:
  // Learns netSize colours (at least 1) from a px24RGB picture, one pixel in samplingFactor.
  TNeuQuant(const TPxBitmap& picture, int netSize, int samplingFactor);
  ~TNeuQuant();
  TNeuQuant(const TNeuQuant&) = delete;
  TNeuQuant& operator=(const TNeuQuant&) = delete;

  int NetSize() const { return static_cast<int>(fColors.size()); }
  // Learned colour i, which is palette entry i.
  TRGB Color(int i) const { return fColors[i]; }

  // Search's answer, remembered per 24-bit colour: mapping a picture asks for the same
  // colours again and again, and the search is the costly part.
  int Map(TRGB c) {
    const uint32_t key = uint32_t{c.b} | uint32_t{c.g} << 8 | uint32_t{c.r} << 16;
    if (fCache) {
      const uint16_t known = fCache[key];
      if (known != 0) return known - 1;
    }
    return SearchAndRemember(c, key);
  }

  // The index of the learned colour nearest to c (sum of absolute channel differences)
  // found by the green-ordered search: the search starts at the neurons whose green is
  // nearest and stops in each direction once green alone is as far as the best so far;
  // the first strictly smaller distance wins.
  int Search(TRGB c) const;
  // Search's answer found by a vector scan instead of the step-by-step walk (the reasoning
  // is beside the code); this is what fills the cache. Nets of 65535 neurons or more use
  // Search.
  int QuickSearch(TRGB c) const;

  // Map for several threads at once: the table is read and filled word by word (two
  // threads that search the same colour store the same answer). PrepareCache first.
  int MapShared(TRGB c) const {
    const uint32_t key = uint32_t{c.b} | uint32_t{c.g} << 8 | uint32_t{c.r} << 16;
    if (!fCache) return QuickSearch(c);
    std::atomic_ref<uint16_t> slot(fCache[key]);
    const uint16_t known = slot.load(std::memory_order_relaxed);
    if (known != 0) return known - 1;
    const int index = QuickSearch(c);
    slot.store(static_cast<uint16_t>(index + 1), std::memory_order_relaxed);
    return index;
  }
  // Allocates the table of answers now (when it can be had), as the first Map would.
  void PrepareCache();

  // The table behind Map, for callers that look up inline: index + 1 per colour key
  // (blue | green << 8 | red << 16), 0 when not searched yet; null until the first Map.
  const uint16_t* Cache() const { return fCache.get(); }

 private:
  struct TFree {
    void operator()(uint16_t* p) const { std::free(p); }
  };
  // A learned colour in the green-sorted search order, with its palette index.
  struct TEntry {
    int32_t b, g, r, index;
  };

  void BuildGreenIndex();
  int SearchAndRemember(TRGB c, uint32_t key);

  std::vector<TRGB> fColors;
  std::vector<TEntry> fByGreen;
  std::array<int32_t, 256> fGreenIndex{};
  // QuickSearch's view of fByGreen: one array per channel, padded to whole vectors, and
  // for each green value v the first position whose green is v or more.
  std::vector<int32_t> fSortedB, fSortedG, fSortedR;
  std::array<int32_t, 257> fFirstAtGreen{};
  // Index + 1 for each 24-bit colour already searched, 0 for the others; allocated on
  // the first lookup (zero pages cost nothing until touched).
  std::unique_ptr<uint16_t[], TFree> fCache;
  bool fCacheUnavailable = false;  // the table could not be had: search every time
};

}  // namespace px
