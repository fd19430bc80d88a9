// The variance-split palette: cell histogram, box statistics, splitting and the lookup
// table of cells.
#include "imaging/quant/variance_split.h"

#include <algorithm>
#include <array>

#include "imaging/buffer/pxbitmap.h"
#include "platform/numeric.h"

namespace px {
namespace {

constexpr int kBins = 32;  // 5 bits a channel
constexpr int kCells = kBins * kBins * kBins;
// The cost noted for a channel that cannot be cut; a split is taken only below it.
constexpr double kNoSplit = 17523.6;

// Channels in the order splits are tried, and where each sits in a cell number.
enum : int { kRed, kGreen, kBlue };
constexpr int kCellShift[3] = {10, 5, 0};

// A box of cells: per channel a range [lo, hi) of bins, the pixel counts of its bins,
// and the statistics of its pixels.
struct TBox {
  double variance = 0;
  std::array<double, 3> mean{};
  int64_t count = 0;
  std::array<std::array<int64_t, kBins>, 3> hist{};
  std::array<int, 3> lo{0, 0, 0};
  std::array<int, 3> hi{kBins, kBins, kBins};
};

class TSplitter {
 public:
  TSplitter(const std::vector<int64_t>& cells, int64_t total) : fCells(cells), fTotal(total) {}

  // Per channel S1 = sum of bin x count and S2 = sum of bin^2 x count; mean = S1 / count;
  // variance = sum over the channels of (S2 - mean^2 x count), over the picture's pixels.
  void Measure(TBox& box) const {
    double sum = 0;
    for (int ch = 0; ch < 3; ++ch) {
      int64_t s1 = 0, s2 = 0;
      for (int v = box.lo[ch]; v < box.hi[ch]; ++v) {
        s1 += v * box.hist[ch][v];
        s2 += int64_t{v} * v * box.hist[ch][v];
      }
      const double mean = box.count > 0 ? static_cast<double>(s1) / static_cast<double>(box.count) : 0;
      box.mean[ch] = mean;
      sum += static_cast<double>(s2) - mean * mean * static_cast<double>(box.count);
    }
    box.variance = sum / static_cast<double>(fTotal);
  }

  // Splits box in place into its lower part and upper; false when no channel can be cut
  // for less than kNoSplit.
  bool Split(TBox& box, TBox& upper) const {
    if (!(box.variance > 0) || box.count == 0) return false;
    std::array<TBox, 3> lowers, uppers;
    std::array<double, 3> cost;
    for (int ch : {kRed, kGreen, kBlue})
      cost[ch] = TrySplit(box, ch, lowers[ch], uppers[ch]) ? lowers[ch].variance + uppers[ch].variance : kNoSplit;
    int ch;
    if (cost[kRed] < kNoSplit && cost[kRed] <= cost[kGreen] && cost[kRed] <= cost[kBlue])
      ch = kRed;
    else if (cost[kGreen] < kNoSplit && cost[kGreen] <= cost[kRed] && cost[kGreen] <= cost[kBlue])
      ch = kGreen;
    else if (cost[kBlue] < kNoSplit)
      ch = kBlue;
    else
      return false;
    box = lowers[ch];
    upper = uppers[ch];
    return true;
  }

 private:
  // Cuts box along one channel between the bins around its mean, where
  // c / (count - c) x (mean - acc)^2 scores highest (c the pixels below the cut, acc the
  // running sum of bin x count / count from the first candidate bin).
  bool TrySplit(const TBox& box, int ch, TBox& lower, TBox& upper) const {
    const int lo = box.lo[ch], hi = box.hi[ch];
    if (hi <= lo + 1) return false;
    const auto& h = box.hist[ch];
    const int64_t n = box.count;
    const double m = box.mean[ch];
    const int s = static_cast<int>(Round((lo + m) / 2));
    const int e = static_cast<int>(Round((hi + m) / 2));
    int cut = s;
    int64_t lowerCount = n;
    int64_t c = 0;
    for (int v = lo; v < s; ++v) c += h[v];
    double acc = 0, best = -1;
    // The running count reaches n by the last bin of the range, so v stays below hi.
    for (int v = s; v <= e && v < hi; ++v) {
      c += h[v];
      if (c == n) break;
      acc += static_cast<double>(h[v] * v) / static_cast<double>(n);
      const double score = static_cast<double>(c) / static_cast<double>(n - c) * ((m - acc) * (m - acc));
      if (score > best) {
        best = score;
        cut = v;
        lowerCount = c;
      }
    }
    ++cut;
    if (lowerCount == 0 || lowerCount == n) return false;

    lower = box;
    upper = box;
    lower.hi[ch] = cut;
    upper.lo[ch] = cut;
    lower.count = lowerCount;
    upper.count = n - lowerCount;
    Recount(lower);
    for (int k = 0; k < 3; ++k)
      for (int v = 0; v < kBins; ++v) upper.hist[k][v] = box.hist[k][v] - lower.hist[k][v];
    Shrink(lower);
    Shrink(upper);
    Measure(lower);
    Measure(upper);
    return true;
  }

  // The box's per-channel counts, from the cells inside its ranges.
  void Recount(TBox& box) const {
    for (auto& h : box.hist) h.fill(0);
    for (int r = box.lo[kRed]; r < box.hi[kRed]; ++r)
      for (int g = box.lo[kGreen]; g < box.hi[kGreen]; ++g) {
        const int64_t* row = &fCells[r << kCellShift[kRed] | g << kCellShift[kGreen]];
        for (int b = box.lo[kBlue]; b < box.hi[kBlue]; ++b) {
          const int64_t count = row[b];
          box.hist[kRed][r] += count;
          box.hist[kGreen][g] += count;
          box.hist[kBlue][b] += count;
        }
      }
  }

  // Each range narrows to the box's lowest and highest non-empty bins.
  static void Shrink(TBox& box) {
    for (int ch = 0; ch < 3; ++ch) {
      int lo = box.lo[ch], hi = box.hi[ch];
      while (lo < hi && box.hist[ch][lo] == 0) ++lo;
      while (hi > lo && box.hist[ch][hi - 1] == 0) --hi;
      box.lo[ch] = lo;
      box.hi[ch] = hi;
    }
  }

  const std::vector<int64_t>& fCells;
  int64_t fTotal;
};

}  // namespace

TVarianceSplit::TVarianceSplit(const TPxBitmap& picture, int nCol) {
  const int n = std::max(nCol, 1);
  const int w = picture.Width(), h = picture.Height();
  std::vector<int64_t> cells(kCells, 0);
  {
    const TPxRowReader rows = picture.ReadRows();
    for (int y = 0; y < h; ++y) {
      const uint8_t* p = rows.Row(y);
      for (int x = 0; x < w; ++x, p += 3) ++cells[CellOf(TRGB{p[0], p[1], p[2]})];
    }
  }

  // Box 0: every bin of every channel, every pixel.
  std::vector<TBox> boxes(1);
  TBox& all = boxes[0];
  all.count = int64_t{w} * h;
  for (int cell = 0; cell < kCells; ++cell) {
    all.hist[kRed][cell >> kCellShift[kRed]] += cells[cell];
    all.hist[kGreen][(cell >> kCellShift[kGreen]) & (kBins - 1)] += cells[cell];
    all.hist[kBlue][cell & (kBins - 1)] += cells[cell];
  }
  const TSplitter splitter(cells, std::max<int64_t>(all.count, 1));
  splitter.Measure(all);

  while (static_cast<int>(boxes.size()) < n) {
    // The box of largest variance, the first on ties; boxes of no variance never split.
    int pick = -1;
    double largest = 0;
    for (int i = 0; i < static_cast<int>(boxes.size()); ++i)
      if (boxes[i].variance > largest) {
        largest = boxes[i].variance;
        pick = i;
      }
    if (pick < 0) break;
    TBox upper;
    if (splitter.Split(boxes[pick], upper))
      boxes.push_back(upper);
    else
      boxes[pick].variance = 0;
  }

  fColors.resize(boxes.size());
  fTable.assign(kCells, 0);
  for (int i = 0; i < static_cast<int>(boxes.size()); ++i) {
    const TBox& box = boxes[i];
    auto level = [&](int ch) { return static_cast<uint8_t>(Round(box.mean[ch]) * 8); };
    fColors[i] = TRGB{level(kBlue), level(kGreen), level(kRed)};
    for (int r = box.lo[kRed]; r < box.hi[kRed]; ++r)
      for (int g = box.lo[kGreen]; g < box.hi[kGreen]; ++g)
        for (int b = box.lo[kBlue]; b < box.hi[kBlue]; ++b)
          fTable[r << kCellShift[kRed] | g << kCellShift[kGreen] | b] = static_cast<uint16_t>(i);
  }
}

}  // namespace px
