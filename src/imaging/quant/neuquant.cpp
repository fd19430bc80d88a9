// NeuQuant: learning, unbiasing, the green index and the search, after Dekker's
// published description of the method (1994).
#include "imaging/quant/neuquant.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

#include "imaging/buffer/pxbitmap.h"
#include "platform/numeric.h"

namespace px {
namespace {

constexpr int kCycles = 100;       // alpha and the radius shrink this many times
constexpr int kNetBiasShift = 4;   // colour values are learnt times 16
constexpr int kIntBiasShift = 16;  // fixed point of frequencies and biases
constexpr int kIntBias = 1 << kIntBiasShift;
constexpr int kGammaShift = 10;
constexpr int kBetaShift = 10;
constexpr int kBeta = kIntBias >> kBetaShift;                       // 1/1024 of intbias
constexpr int kBetaGamma = kIntBias << (kGammaShift - kBetaShift);  // 65536
constexpr int kRadiusBiasShift = 6;
constexpr int kRadiusDec = 30;  // the radius loses 1/30 each cycle
constexpr int kAlphaBiasShift = 10;
constexpr int kInitAlpha = 1 << kAlphaBiasShift;
constexpr int kRadBiasShift = 8;
constexpr int kRadBias = 1 << kRadBiasShift;
constexpr int kAlphaRadBias = 1 << (kAlphaBiasShift + kRadBiasShift);  // 2^18
// Step lengths through the picture, in pixels: the first one the pixel count is not a
// multiple of, so the samples do not fall into a pattern of rows.
constexpr int kPrimes[] = {499, 491, 487, 503};

// The contest runs over eight neurons at a time.
using v8i = int32_t __attribute__((vector_size(32)));
using v8u = uint32_t __attribute__((vector_size(32)));
constexpr int kLanes = 8;
// Channel value of the padding neurons that fill the last vector: far beyond any colour
// (times 16) and any bias adjustment, so they never win.
constexpr int32_t kFarAway = 1 << 18;

// The net while it learns: one array per field, padded to whole vectors.
struct TNet {
  int size = 0;
  int padded = 0;
  std::vector<int32_t> b, g, r, bias, freq;
  std::vector<int32_t> radPower;
};

// Vectors are passed by reference only, so the default build and the AVX2 build share
// one calling convention.
// clang (the fuzzing build) spells GCC's lane shuffle differently.
#if defined(__clang__)
#define PX_SHUFFLE(v, a, b, c, d, e, f, g, h) __builtin_shufflevector(v, v, a, b, c, d, e, f, g, h)
#else
#define PX_SHUFFLE(v, a, b, c, d, e, f, g, h) __builtin_shuffle(v, v8i{a, b, c, d, e, f, g, h})
#endif
[[gnu::always_inline]] inline void LanesMin(v8i& v) {
  v8i o = PX_SHUFFLE(v, 4, 5, 6, 7, 0, 1, 2, 3);
  v = o < v ? o : v;
  o = PX_SHUFFLE(v, 2, 3, 0, 1, 6, 7, 4, 5);
  v = o < v ? o : v;
  o = PX_SHUFFLE(v, 1, 0, 3, 2, 5, 4, 7, 6);
  v = o < v ? o : v;
}
#undef PX_SHUFFLE

// One sample's contest. The nearest neuron (best) gains frequency and loses bias; the
// winner is the one nearest after subtracting each bias (taken before this sample's
// update, shifted arithmetically). Both go to the first neuron on ties. Biases are
// 32-bit and wrap, as in the published program; that arithmetic is done unsigned so the
// wrap is defined.
//
// This is the plain form, for nets too big for the packed keys below.
int ContestPlain(TNet& net, int b, int g, int r) {
  int bestD = INT32_MAX, bestBiasD = INT32_MAX, best = 0, winner = 0;
  for (int i = 0; i < net.size; ++i) {
    const int d = std::abs(net.b[i] - b) + std::abs(net.g[i] - g) + std::abs(net.r[i] - r);
    if (d < bestD) {
      bestD = d;
      best = i;
    }
    const int biasD = d - (net.bias[i] >> (kIntBiasShift - kNetBiasShift));
    if (biasD < bestBiasD) {
      bestBiasD = biasD;
      winner = i;
    }
    const int betaFreq = net.freq[i] >> kBetaShift;
    net.freq[i] -= betaFreq;
    net.bias[i] =
        static_cast<int32_t>(static_cast<uint32_t>(net.bias[i]) + static_cast<uint32_t>(betaFreq << kGammaShift));
  }
  net.freq[best] += kBeta;
  net.bias[best] = static_cast<int32_t>(static_cast<uint32_t>(net.bias[best]) - uint32_t{kBetaGamma});
  return winner;
}

// The same contest eight neurons at a time. Each distance is packed with its position
// as distance << kPosBits | position, so one minimum finds the first of the closest.
// The keys fit 32 bits: distances below 3 x 4096, biased ones within 2^19 + 3 x 4096 of
// 0, and padding neurons above all of them, for nets of up to 2^kPosBits neurons.
constexpr int kPosBits = 10;
constexpr int kMaxPackedNet = 1 << kPosBits;

[[gnu::always_inline]] inline int ContestPacked(TNet& net, int b, int g, int r) {
  int32_t* nb = net.b.data();
  int32_t* ng = net.g.data();
  int32_t* nr = net.r.data();
  int32_t* nbias = net.bias.data();
  int32_t* nfreq = net.freq.data();
  const v8i vb = v8i{} + b, vg = v8i{} + g, vr = v8i{} + r;
  v8i bestKey = v8i{} + INT32_MAX, bestBiasKey = bestKey;
  v8i pos = {0, 1, 2, 3, 4, 5, 6, 7};
  for (int i = 0; i < net.padded; i += kLanes) {
    v8i vnb, vng, vnr, bias, freq;
    std::memcpy(&vnb, nb + i, sizeof vnb);
    std::memcpy(&vng, ng + i, sizeof vng);
    std::memcpy(&vnr, nr + i, sizeof vnr);
    std::memcpy(&bias, nbias + i, sizeof bias);
    std::memcpy(&freq, nfreq + i, sizeof freq);
    v8i db = vnb - vb, dg = vng - vg, dr = vnr - vr;
    db = db < 0 ? -db : db;
    dg = dg < 0 ? -dg : dg;
    dr = dr < 0 ? -dr : dr;
    const v8i d = db + dg + dr;
    const v8i biasD = d - (bias >> (kIntBiasShift - kNetBiasShift));
    const v8i key = d << kPosBits | pos, biasKey = biasD << kPosBits | pos;
    bestKey = key < bestKey ? key : bestKey;
    bestBiasKey = biasKey < bestBiasKey ? biasKey : bestBiasKey;
    const v8i betaFreq = freq >> kBetaShift;
    freq -= betaFreq;
    bias = v8i(v8u(bias) + v8u(betaFreq << kGammaShift));
    std::memcpy(nfreq + i, &freq, sizeof freq);
    std::memcpy(nbias + i, &bias, sizeof bias);
    pos += kLanes;
  }
  LanesMin(bestKey);
  LanesMin(bestBiasKey);
  const int best = bestKey[0] & (kMaxPackedNet - 1);
  nfreq[best] += kBeta;
  nbias[best] = static_cast<int32_t>(static_cast<uint32_t>(nbias[best]) - uint32_t{kBetaGamma});
  return bestBiasKey[0] & (kMaxPackedNet - 1);
}

// n -= factor * (n - value) / 2^shift, the division truncating towards zero.
[[gnu::always_inline]] inline void MoveNeuron(TNet& net, int i, int factor, int divisor, int b, int g, int r) {
  net.b[i] -= factor * (net.b[i] - b) / divisor;
  net.g[i] -= factor * (net.g[i] - g) / divisor;
  net.r[i] -= factor * (net.r[i] - r) / divisor;
}

void SetRadPower(TNet& net, int rad, int alpha) {
  const int64_t rad2 = int64_t{rad} * rad;
  for (int j = 0; j < rad; ++j)
    net.radPower[j] = alpha * static_cast<int32_t>((rad2 - int64_t{j} * j) * kRadBias / rad2);
}

// The learning loop, built for AVX2 too and picked at run time.
__attribute__((target_clones("avx2", "default"))) void Learn(TNet& net, const TPxBitmap& picture, int f) {
  const int w = picture.Width(), h = picture.Height();
  const int64_t pixels = int64_t{w} * h;
  if (pixels <= 0) return;
  // The published program counts bytes, L = 3P. L / (3f) samples and the prime tests on
  // L come out the same in pixels, as none of the primes divides 3.
  const int64_t samples = pixels / f;
  const int64_t delta = std::max<int64_t>(samples / kCycles, 1);
  const int alphaDec = 30 + (f - 1) / 3;
  int step = kPrimes[3];
  for (int i = 0; i < 3; ++i)
    if (pixels % kPrimes[i] != 0) {
      step = kPrimes[i];
      break;
    }
  // The position wraps by P; in rows and columns that is one carry each way.
  const int64_t stepInPicture = step % pixels;
  const int stepRows = static_cast<int>(stepInPicture / w), stepCols = static_cast<int>(stepInPicture % w);

  int alpha = kInitAlpha;
  int radius = (net.size / 8) << kRadiusBiasShift;
  int rad = radius >> kRadiusBiasShift;
  if (rad <= 1) rad = 0;
  net.radPower.assign(std::max(rad, 1), 0);
  SetRadPower(net, rad, alpha);

  // Samples are gathered in batches before they are learnt: their positions do not depend
  // on the net, and independent reads let the processor fetch many pixels at once. In a
  // file-backed picture only the latest row is valid, so each pixel is read before the
  // next row is asked for.
  constexpr int kBatch = 256;
  int32_t batch[kBatch][3];
  int inBatch = 0, used = 0;
  const TPxRowReader rows = picture.ReadRows();
  std::vector<const uint8_t*> rowTable;
  const uint8_t* where[kBatch];
  if (rows.RowsStay())
    for (int row = 0; row < h; ++row) rowTable.push_back(rows.Row(row));
  int x = 0, y = 0;
  for (int64_t i = 1; i <= samples; ++i) {
    if (used == inBatch) {
      inBatch = static_cast<int>(std::min<int64_t>(kBatch, samples - i + 1));
      used = 0;
      auto advance = [&] {
        x += stepCols;
        y += stepRows;
        if (x >= w) {
          x -= w;
          ++y;
        }
        if (y >= h) y -= h;
      };
      if (!rowTable.empty()) {
        // Rows that stay put: all addresses first, so the reads overlap.
        for (int k = 0; k < inBatch; ++k, advance()) {
          where[k] = rowTable[y] + 3 * x;
          __builtin_prefetch(where[k]);
        }
        for (int k = 0; k < inBatch; ++k)
          for (int c = 0; c < 3; ++c) batch[k][c] = where[k][c] << kNetBiasShift;
      } else {
        for (int k = 0; k < inBatch; ++k, advance()) {
          const uint8_t* p = rows.Row(y) + 3 * x;
          for (int c = 0; c < 3; ++c) batch[k][c] = p[c] << kNetBiasShift;
        }
      }
    }
    const int b = batch[used][0], g = batch[used][1], r = batch[used][2];
    ++used;

    const int j = net.padded <= kMaxPackedNet ? ContestPacked(net, b, g, r) : ContestPlain(net, b, g, r);
    MoveNeuron(net, j, alpha, kInitAlpha, b, g, r);
    if (rad > 0) {
      const int32_t* rp = net.radPower.data();
      const int hi = std::min(j + rad, net.size), lo = std::max(j - rad, -1);
      for (int k = 1; j + k < hi; ++k) MoveNeuron(net, j + k, rp[k], kAlphaRadBias, b, g, r);
      for (int k = 1; j - k > lo; ++k) MoveNeuron(net, j - k, rp[k], kAlphaRadBias, b, g, r);
    }
    if (i % delta == 0) {
      alpha -= alpha / alphaDec;
      radius -= radius / kRadiusDec;
      rad = radius >> kRadiusBiasShift;
      if (rad <= 1) rad = 0;
      SetRadPower(net, rad, alpha);
    }
  }
}

// QuickSearch's padding: far from any colour; distances are capped below so keys stay small.
constexpr int32_t kQuickFar = 4096;
constexpr int kOrderBits = 17;  // the walk order of a net below 65535 neurons fits

// The sorted net as QuickSearch scans it.
struct TSortedNet {
  const int32_t* b;
  const int32_t* g;
  const int32_t* r;
  const int32_t* firstAtGreen;  // 257 entries
};

// Folds the eight neurons from position i into best: keys distance << kOrderBits | walk
// order, where k places above start is order 2k and k + 1 places below is 2k + 1.
[[gnu::always_inline]] inline void ScanBlock(const TSortedNet& net, int i, const v8i& colour, const v8i& vstart,
                                             v8i& best) {
  v8i nb, ng, nr;
  std::memcpy(&nb, net.b + i, sizeof nb);
  std::memcpy(&ng, net.g + i, sizeof ng);
  std::memcpy(&nr, net.r + i, sizeof nr);
  v8i db = nb - colour[0], dg = ng - colour[1], dr = nr - colour[2];
  db = db < 0 ? -db : db;
  dg = dg < 0 ? -dg : dg;
  dr = dr < 0 ? -dr : dr;
  v8i d = db + dg + dr;
  d = d < 1023 ? d : v8i{} + 1023;
  const v8i pos = v8i{0, 1, 2, 3, 4, 5, 6, 7} + i;
  const v8i order = pos >= vstart ? (pos - vstart) * 2 : (vstart - pos) * 2 - 1;
  const v8i key = d << kOrderBits | order;
  best = key < best ? key : best;
}

// The sorted position nearest to (b, g, r), ties going to the earliest in the walk order
// around start. The vector holding start gives a first distance D; only neurons whose
// green lies within D of g can match it, and those are scanned next.
__attribute__((target_clones("avx2", "default"))) int ScanNearest(const TSortedNet& net, int start, int b, int g,
                                                                  int r) {
  const v8i colour = {b, g, r, 0, 0, 0, 0, 0};
  const v8i vstart = v8i{} + start;
  v8i best = v8i{} + INT32_MAX;
  const int home = start / kLanes * kLanes;
  ScanBlock(net, home, colour, vstart, best);
  v8i least = best;
  LanesMin(least);
  const int bound = least[0] >> kOrderBits;
  const int from = net.firstAtGreen[std::max(g - bound, 0)] / kLanes * kLanes;
  const int to = net.firstAtGreen[std::min(g + bound + 1, 256)];
  for (int i = from; i < to; i += kLanes)
    if (i != home) ScanBlock(net, i, colour, vstart, best);
  LanesMin(best);
  const int order = best[0] & ((1 << kOrderBits) - 1);
  return order % 2 == 0 ? start + order / 2 : start - (order + 1) / 2;
}

// Back from times 16 to a byte, rounded.
uint8_t Unbias(int32_t v) {
  return static_cast<uint8_t>(std::clamp((v + (1 << (kNetBiasShift - 1))) >> kNetBiasShift, 0, 255));
}

}  // namespace

int NeuQuantSamplingFactor(int64_t pixelCount, int qualitySetting) {
  int64_t f;
  if (qualitySetting == -1)
    f = pixelCount < 2000 ? 1 : Round(static_cast<double>(pixelCount - 2000) * 13 / 148000 + 2);
  else
    f = Trunc(static_cast<double>(100 - qualitySetting) / 100 * 29) + 1;
  return static_cast<int>(std::clamp<int64_t>(f, 1, 30));
}

TNeuQuant::TNeuQuant(const TPxBitmap& picture, int netSize, int samplingFactor) {
  const int n = std::max(netSize, 1);
  TNet net;
  net.size = n;
  net.padded = (n + kLanes - 1) / kLanes * kLanes;
  net.b.assign(net.padded, kFarAway);
  net.g.assign(net.padded, kFarAway);
  net.r.assign(net.padded, kFarAway);
  net.bias.assign(net.padded, 0);
  net.freq.assign(net.padded, 0);
  for (int i = 0; i < n; ++i) {
    // Start on the grey diagonal, evenly spread.
    const auto v = static_cast<int32_t>((int64_t{i} << (kNetBiasShift + 8)) / n);
    net.b[i] = net.g[i] = net.r[i] = v;
    net.freq[i] = kIntBias / n;
  }
  Learn(net, picture, std::max(samplingFactor, 1));

  fColors.resize(n);
  fByGreen.resize(n);
  for (int i = 0; i < n; ++i) {
    fColors[i] = TRGB{Unbias(net.b[i]), Unbias(net.g[i]), Unbias(net.r[i])};
    fByGreen[i] = TEntry{fColors[i].b, fColors[i].g, fColors[i].r, i};
  }
  BuildGreenIndex();
}

TNeuQuant::~TNeuQuant() = default;

// Selection sort on green (the first of equal minimums moves up), and for each green
// value the position where the search starts, as the published method builds them.
void TNeuQuant::BuildGreenIndex() {
  const int n = NetSize();
  int previous = 0, start = 0;
  for (int i = 0; i < n; ++i) {
    int smallPos = i, smallVal = fByGreen[i].g;
    for (int j = i + 1; j < n; ++j)
      if (fByGreen[j].g < smallVal) {
        smallPos = j;
        smallVal = fByGreen[j].g;
      }
    std::swap(fByGreen[i], fByGreen[smallPos]);
    if (smallVal != previous) {
      fGreenIndex[previous] = (start + i) >> 1;
      for (int j = previous + 1; j < smallVal; ++j) fGreenIndex[j] = i;
      previous = smallVal;
      start = i;
    }
  }
  fGreenIndex[previous] = (start + n - 1) >> 1;
  for (int j = previous + 1; j < 256; ++j) fGreenIndex[j] = n - 1;

  const int padded = (n + kLanes - 1) / kLanes * kLanes;
  fSortedB.assign(padded, kQuickFar);
  fSortedG.assign(padded, kQuickFar);
  fSortedR.assign(padded, kQuickFar);
  for (int i = 0; i < n; ++i) {
    fSortedB[i] = fByGreen[i].b;
    fSortedG[i] = fByGreen[i].g;
    fSortedR[i] = fByGreen[i].r;
  }
  for (int v = 0, i = 0; v <= 256; ++v) {
    while (i < n && fByGreen[i].g < v) ++i;
    fFirstAtGreen[v] = i;
  }
}

int TNeuQuant::Search(TRGB c) const {
  const int b = c.b, g = c.g, r = c.r;
  const int n = NetSize();
  const TEntry* e = fByGreen.data();
  int bestD = 1000;  // above any distance (3 x 255)
  int best = -1;
  int up = fGreenIndex[g], down = up - 1;
  // Upwards and downwards in turn. The green difference is signed in the direction of
  // travel, so a neuron on the wrong side of g never ends a direction.
  while (up < n || down >= 0) {
    if (up < n) {
      const TEntry& p = e[up];
      int dist = p.g - g;
      if (dist >= bestD) {
        up = n;
      } else {
        ++up;
        dist = std::abs(dist) + std::abs(p.b - b);
        if (dist < bestD) {
          dist += std::abs(p.r - r);
          if (dist < bestD) {
            bestD = dist;
            best = p.index;
          }
        }
      }
    }
    if (down >= 0) {
      const TEntry& p = e[down];
      int dist = g - p.g;
      if (dist >= bestD) {
        down = -1;
      } else {
        --down;
        dist = std::abs(dist) + std::abs(p.b - b);
        if (dist < bestD) {
          dist += std::abs(p.r - r);
          if (dist < bestD) {
            bestD = dist;
            best = p.index;
          }
        }
      }
    }
  }
  return best;
}

// Search always finds the smallest distance D: a direction stops only at a neuron whose
// green alone differs by at least the best distance so far, and every neuron further on
// differs by more. Of the neurons at distance D it returns the one it meets first, and
// it meets them in a fixed order: at step k the one k places above the start, then the
// one k + 1 places below. A neuron at distance D that was never met lies beyond a stop
// made when D had already been found, so it comes later in that order too. Search is
// therefore the smallest (distance, order) over the whole net, which a vector scan finds
// without the walk's unpredictable branches.
int TNeuQuant::QuickSearch(TRGB c) const {
  const int n = NetSize();
  if (n >= 65535) return Search(c);
  const TSortedNet net{fSortedB.data(), fSortedG.data(), fSortedR.data(), fFirstAtGreen.data()};
  return fByGreen[ScanNearest(net, fGreenIndex[c.g], c.b, c.g, c.r)].index;
}

void TNeuQuant::PrepareCache() {
  // Index + 1 must fit the cache's 16 bits; a net too big for it is searched every time.
  if (!fCache && !fCacheUnavailable && NetSize() < 65535) {
    // calloc hands out untouched zero pages: only the parts of the table in use cost memory.
    fCache.reset(static_cast<uint16_t*>(std::calloc(size_t{1} << 24, sizeof(uint16_t))));
    fCacheUnavailable = !fCache;
  }
}

int TNeuQuant::SearchAndRemember(TRGB c, uint32_t key) {
  const int index = QuickSearch(c);
  PrepareCache();
  if (fCache) fCache[key] = static_cast<uint16_t>(index + 1);
  return index;
}

}  // namespace px
