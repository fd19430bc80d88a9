// Separable resampling with contributor lists: every destination column (and row) has a
// list of source columns (rows) and weights. Source rows are filtered horizontally as
// they are read and kept in a small ring, from which the vertical pass combines them,
// so memory stays at a few rows whatever the picture size.
#include "imaging/buffer/resample.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

#include "platform/parallel.h"

namespace px {

namespace {

constexpr double kPi = 3.14159265358979323846;

double Triangle(double x) {
  x = std::fabs(x);
  return x < 1 ? 1 - x : 0;
}

double Hermite(double x) {
  x = std::fabs(x);
  return x < 1 ? (2 * x - 3) * x * x + 1 : 0;
}

double Bell(double x) {
  x = std::fabs(x);
  if (x < 0.5) return 0.75 - x * x;
  if (x < 1.5) return 0.5 * (x - 1.5) * (x - 1.5);
  return 0;
}

double BSpline(double x) {
  x = std::fabs(x);
  if (x < 1) return (0.5 * x - 1) * x * x + 2.0 / 3.0;
  if (x < 2) return (2 - x) * (2 - x) * (2 - x) / 6.0;
  return 0;
}

double Sinc(double x) {
  if (x == 0) return 1;
  x *= kPi;
  return std::sin(x) / x;
}

double Lanczos3(double x) {
  x = std::fabs(x);
  return x < 3 ? Sinc(x) * Sinc(x / 3) : 0;
}

double Mitchell(double x) {
  constexpr double B = 1.0 / 3.0, C = 1.0 / 3.0;
  x = std::fabs(x);
  if (x < 1) return ((12 - 9 * B - 6 * C) * x * x * x + (-18 + 12 * B + 6 * C) * x * x + (6 - 2 * B)) / 6;
  if (x < 2)
    return ((-B - 6 * C) * x * x * x + (6 * B + 30 * C) * x * x + (-12 * B - 48 * C) * x + (8 * B + 24 * C)) / 6;
  return 0;
}

// Cubic convolution (Keys) with a = -0.5.
double Keys(double x) {
  constexpr double a = -0.5;
  x = std::fabs(x);
  if (x < 1) return ((a + 2) * x - (a + 3)) * x * x + 1;
  if (x < 2) return ((a * x - 5 * a) * x + 8 * a) * x - 4 * a;
  return 0;
}

struct TFilterKind {
  double (*kernel)(double) = nullptr;  // nullptr: nearest
  double support = 0;
  bool widen = false;  // the kernel stretches with the reduction factor
};

TFilterKind KindOf(TResampleFilter filter) {
  switch (filter) {
    case rfTriangle:
    case rfLinear: return {Triangle, 1, true};
    case rfHermite: return {Hermite, 1, true};
    case rfBell: return {Bell, 1.5, true};
    case rfBSpline: return {BSpline, 2, true};
    case rfLanczos3: return {Lanczos3, 3, true};
    case rfMitchell: return {Mitchell, 2, true};
    case rfBicubic: return {Keys, 2, true};
    case rfBilinear:
    case rfFastLinear: return {Triangle, 1, false};
    default: return {};
  }
}

// Source indices and weights of every destination index along one axis. Indices are
// relative to the start of the area and always inside it.
struct TAxis {
  std::vector<int> first;  // per destination index: its first entry
  std::vector<int> index;
  std::vector<float> weight;
  int maxSpan = 1;  // the most source indices one destination index reaches
  int Count(int i) const {
    return (i + 1 < static_cast<int>(first.size()) ? first[i + 1] : static_cast<int>(index.size())) - first[i];
  }
};

TAxis BuildAxis(int srcLen, int dstLen, TResampleFilter filter) {
  TAxis axis;
  axis.first.reserve(static_cast<size_t>(dstLen));
  const TFilterKind kind = KindOf(filter);
  const double scale = static_cast<double>(dstLen) / srcLen;
  for (int i = 0; i < dstLen; ++i) {
    axis.first.push_back(static_cast<int>(axis.index.size()));
    if (!kind.kernel) {
      axis.index.push_back(static_cast<int>((2 * int64_t{i} + 1) * srcLen / (2 * int64_t{dstLen})));
      axis.weight.push_back(1.0f);
      continue;
    }
    const double fscale = kind.widen && scale < 1 ? scale : 1.0;
    const double width = kind.support / fscale;
    const double center = (i + 0.5) / scale - 0.5;
    const int64_t left = static_cast<int64_t>(std::ceil(center - width));
    const int64_t right = static_cast<int64_t>(std::floor(center + width));
    const size_t begin = axis.index.size();
    double sum = 0;
    std::vector<double> weights;
    for (int64_t j = left; j <= right; ++j) {
      const double w = kind.kernel((center - static_cast<double>(j)) * fscale);
      if (w == 0) continue;
      const int k = static_cast<int>(std::clamp<int64_t>(j, 0, srcLen - 1));
      // Indices beyond an edge fold onto the edge pixel.
      if (axis.index.size() > begin && axis.index.back() == k) {
        weights.back() += w;
      } else {
        axis.index.push_back(k);
        weights.push_back(w);
      }
      sum += w;
    }
    if (axis.index.size() == begin || sum == 0) {
      axis.index.resize(begin);
      axis.index.push_back(static_cast<int>(std::clamp<int64_t>(std::llround(center), 0, srcLen - 1)));
      axis.weight.push_back(1.0f);
      continue;
    }
    for (double w : weights) axis.weight.push_back(static_cast<float>(w / sum));
  }
  for (int i = 0; i < dstLen; ++i) {
    const int n = axis.Count(i);
    const auto lo = std::min_element(axis.index.begin() + axis.first[i], axis.index.begin() + axis.first[i] + n);
    const auto hi = std::max_element(axis.index.begin() + axis.first[i], axis.index.begin() + axis.first[i] + n);
    axis.maxSpan = std::max(axis.maxSpan, *hi - *lo + 1);
  }
  return axis;
}

// The source pixels [lo, hi) that destination index i covers in a projection.
void Footprint(int i, int srcLen, int dstLen, int& lo, int& hi) {
  lo = static_cast<int>(int64_t{i} * srcLen / dstLen);
  hi = static_cast<int>(((int64_t{i} + 1) * srcLen + dstLen - 1) / dstLen);
  lo = std::min(lo, srcLen - 1);
  hi = std::clamp(hi, lo + 1, srcLen);
}

uint8_t ToByte(float v) { return v <= 0 ? 0 : v >= 255 ? 255 : static_cast<uint8_t>(v + 0.5f); }

// One resampling job: the source area, the layout of unpacked pixels (grey or blue,
// green, red, then alpha when carried) and the result.
class TResampler {
 public:
  TResampler(const TPxBitmap& src, const TPxBitmap* alpha, const TRect& area, TPxBitmap& dst)
      : fSrc(src),
        fAlpha(alpha),
        fArea(area),
        fDst(dst),
        fColours(src.PixelFormat() == px24RGB ? 3 : 1),
        fChannels(fColours + (alpha ? 1 : 0)),
        fUnpacked(static_cast<size_t>(area.Width()) * fChannels),
        fSrcRows(src.ReadRows()),
        fDstRows(dst.WriteRows()) {
    if (alpha) fDstAlphaRows.emplace(*dst.AlphaChannel(), false);
  }

  // Destination rows are independent: they are split over the cores, each thread with its
  // own ring of filtered source rows (a source row where two threads' rows meet is
  // filtered by both, with the same result).
  void Filter(TResampleFilter filter) {
    const TAxis xAxis = BuildAxis(fArea.Width(), fDst.Width(), filter);
    const TAxis yAxis = BuildAxis(fArea.Height(), fDst.Height(), filter);
    const size_t rowFloats = static_cast<size_t>(fDst.Width()) * fChannels;
    const int cap = yAxis.maxSpan;
    std::mutex scratchMutex;
    std::vector<std::unique_ptr<TFilterScratch>> idle;  // scratch no thread is using
    const auto rows = [&](int first, int last) {
      std::unique_ptr<TFilterScratch> scratch;
      {
        std::lock_guard lock(scratchMutex);
        if (!idle.empty()) scratch = std::move(idle.back()), idle.pop_back();
      }
      if (!scratch) scratch = std::make_unique<TFilterScratch>(rowFloats, cap, fUnpacked.size());
      std::vector<float>& acc = scratch->acc;
      for (int j = first; j < last; ++j) {
        const int begin = yAxis.first[j], n = yAxis.Count(j);
        std::fill(acc.begin(), acc.end(), 0.0f);
        for (int k = begin; k < begin + n; ++k) {
          const int r = yAxis.index[k];
          float* slot = scratch->ring.data() + rowFloats * (r % cap);
          if (scratch->held[r % cap] != r) {
            FilterRow(xAxis, SourceRow(r, scratch->unpacked.data()), slot);
            scratch->held[r % cap] = r;
          }
          const float w = yAxis.weight[k];
          for (size_t i = 0; i < rowFloats; ++i) acc[i] += w * slot[i];
        }
        WriteRow(j, [&](int x, int c) { return ToByte(acc[static_cast<size_t>(x) * fChannels + c]); });
      }
      std::lock_guard lock(scratchMutex);
      idle.push_back(std::move(scratch));
    };
    const bool concurrent = fSrc.ConcurrentRows() && fDst.ConcurrentRows() && (!fAlpha || fAlpha->ConcurrentRows()) &&
                            (!fAlpha || fDst.AlphaChannel()->ConcurrentRows());
    const int64_t rowWork = int64_t{fArea.Width()} * std::max(1, fArea.Height() / std::max(1, fDst.Height())) +
                            static_cast<int64_t>(rowFloats) * cap;
    ParallelRows(0, fDst.Height(), concurrent ? rowWork : 0, rows);
  }

  // Colours keep the minimum (black wins) or maximum (white wins) of each footprint;
  // alpha keeps its maximum.
  void Project(bool blackWins) {
    const int dw = fDst.Width(), dh = fDst.Height(), sw = fArea.Width(), sh = fArea.Height();
    const size_t rowBytes = static_cast<size_t>(dw) * fChannels;
    std::vector<uint8_t> reduced(rowBytes), acc(rowBytes);
    int reducedRow = -1;
    for (int j = 0; j < dh; ++j) {
      int y0, y1;
      Footprint(j, sh, dh, y0, y1);
      for (int r = y0; r < y1; ++r) {
        if (r != reducedRow) {
          Unpack(r);
          for (int i = 0; i < dw; ++i) {
            int x0, x1;
            Footprint(i, sw, dw, x0, x1);
            for (int c = 0; c < fChannels; ++c) {
              const bool takeMin = blackWins && c < fColours;
              uint8_t v = fUnpacked[static_cast<size_t>(x0) * fChannels + c];
              for (int x = x0 + 1; x < x1; ++x) {
                const uint8_t u = fUnpacked[static_cast<size_t>(x) * fChannels + c];
                v = takeMin ? std::min(v, u) : std::max(v, u);
              }
              reduced[static_cast<size_t>(i) * fChannels + c] = v;
            }
          }
          reducedRow = r;
        }
        if (r == y0) {
          acc = reduced;
          continue;
        }
        for (size_t i = 0; i < rowBytes; ++i) {
          const bool takeMin = blackWins && static_cast<int>(i % fChannels) < fColours;
          acc[i] = takeMin ? std::min(acc[i], reduced[i]) : std::max(acc[i], reduced[i]);
        }
      }
      WriteRow(j, [&](int x, int c) { return acc[static_cast<size_t>(x) * fChannels + c]; });
    }
  }

 private:
  // One thread's rows in progress: filtered source rows by index modulo the ring's size
  // (held names the row each slot holds), the destination row summed, an unpacked row.
  struct TFilterScratch {
    TFilterScratch(size_t rowFloats, int cap, size_t unpackedBytes)
        : ring(rowFloats * static_cast<size_t>(cap)),
          held(static_cast<size_t>(cap), -1),
          acc(rowFloats),
          unpacked(unpackedBytes) {}
    std::vector<float> ring;
    std::vector<int> held;
    std::vector<float> acc;
    std::vector<uint8_t> unpacked;
  };

  void Unpack(int r) { Unpack(r, fUnpacked.data()); }

  // Source row r of the area (relative) as unpacked bytes into out.
  void Unpack(int r, uint8_t* out) const {
    const int y = fArea.Top + r, x0 = fArea.Left, w = fArea.Width();
    const uint8_t* row = fSrcRows.Row(y);
    if (fColours == 3) {
      for (int x = 0; x < w; ++x) std::memcpy(out + static_cast<size_t>(x) * fChannels, row + 3 * int64_t{x0 + x}, 3);
    } else {
      for (int x = 0; x < w; ++x) {
        const int sx = x0 + x;
        out[static_cast<size_t>(x) * fChannels] = (row[sx >> 3] & (0x80 >> (sx & 7))) ? 255 : 0;
      }
    }
    if (fAlpha) {
      const uint8_t* a = fAlpha->ReadRows().Row(y);
      for (int x = 0; x < w; ++x) out[static_cast<size_t>(x) * fChannels + fColours] = a[x0 + x];
    }
  }

  // Source row r of the area unpacked: 24-bit rows without alpha are read where they lie,
  // others are unpacked into scratch.
  const uint8_t* SourceRow(int r, uint8_t* scratch) const {
    if (fChannels == 3) return fSrcRows.Row(fArea.Top + r) + 3 * int64_t{fArea.Left};
    Unpack(r, scratch);
    return scratch;
  }

  // One filtered row: per destination column, the weighted sum of its source columns, in
  // the order of its contributor list. The channel count is a constant in the common
  // cases, so the loop over channels unrolls; the sums are the same either way.
  void FilterRow(const TAxis& axis, const uint8_t* unpacked, float* out) const {
    switch (fChannels) {
      case 1: FilterRowOf<1>(axis, unpacked, out); break;
      case 2: FilterRowOf<2>(axis, unpacked, out); break;
      case 3: FilterRowOf<3>(axis, unpacked, out); break;
      default: FilterRowOf<4>(axis, unpacked, out); break;
    }
  }

  // Each column's sum is a chain of dependent additions; four columns are summed side by
  // side so that their chains overlap, each still in its own contributors' order.
  template <int Channels>
  void FilterRowOf(const TAxis& axis, const uint8_t* unpacked, float* out) const {
    constexpr int kLanes = 4;
    const int dw = fDst.Width();
    int i = 0;
    for (; i + kLanes <= dw; i += kLanes) {
      float acc[kLanes][Channels] = {};
      int begin[kLanes], count[kLanes];
      int common = std::numeric_limits<int>::max();
      for (int l = 0; l < kLanes; ++l) {
        begin[l] = axis.first[i + l];
        count[l] = axis.Count(i + l);
        common = std::min(common, count[l]);
      }
      for (int k = 0; k < common; ++k) {
#pragma GCC unroll 4
        for (int l = 0; l < kLanes; ++l) {
          const float w = axis.weight[begin[l] + k];
          const uint8_t* p = unpacked + static_cast<size_t>(axis.index[begin[l] + k]) * Channels;
#pragma GCC unroll 4
          for (int c = 0; c < Channels; ++c) acc[l][c] += w * p[c];
        }
      }
      for (int l = 0; l < kLanes; ++l) {
        for (int k = begin[l] + common; k < begin[l] + count[l]; ++k) {
          const float w = axis.weight[k];
          const uint8_t* p = unpacked + static_cast<size_t>(axis.index[k]) * Channels;
          for (int c = 0; c < Channels; ++c) acc[l][c] += w * p[c];
        }
        std::copy_n(acc[l], Channels, out + static_cast<size_t>(i + l) * Channels);
      }
    }
    for (; i < dw; ++i) {
      float acc[Channels] = {};
      const int begin = axis.first[i], end = begin + axis.Count(i);
      for (int k = begin; k < end; ++k) {
        const float w = axis.weight[k];
        const uint8_t* p = unpacked + static_cast<size_t>(axis.index[k]) * Channels;
        for (int c = 0; c < Channels; ++c) acc[c] += w * p[c];
      }
      std::copy_n(acc, Channels, out + static_cast<size_t>(i) * Channels);
    }
  }

  // Writes destination row j from value(x, channel): bytes, bits or grey in three
  // channels, and the alpha row.
  template <typename Value>
  void WriteRow(int j, Value value) {
    const int dw = fDst.Width();
    uint8_t* row = fDstRows.Row(j);
    if (fDst.PixelFormat() == px1g) {
      std::memset(row, 0, static_cast<size_t>(fDst.RowLen()));
      for (int x = 0; x < dw; ++x)
        if (value(x, 0) >= 128) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    } else if (fColours == 3) {
      for (int x = 0; x < dw; ++x, row += 3) row[0] = value(x, 0), row[1] = value(x, 1), row[2] = value(x, 2);
    } else {
      for (int x = 0; x < dw; ++x, row += 3) row[0] = row[1] = row[2] = value(x, 0);
    }
    if (fAlpha) {
      uint8_t* a = fDstAlphaRows->Row(j);
      for (int x = 0; x < dw; ++x) a[x] = value(x, fColours);
    }
  }

  const TPxBitmap& fSrc;
  const TPxBitmap* fAlpha;
  TRect fArea;
  TPxBitmap& fDst;
  int fColours;   // 3 for 24-bit colour, 1 for black and white
  int fChannels;  // colours plus alpha
  std::vector<uint8_t> fUnpacked;
  TPxRowReader fSrcRows;
  TPxRowWriter fDstRows;
  std::optional<TPxRowWriter> fDstAlphaRows;  // with alpha
};

}  // namespace

std::unique_ptr<TPxBitmap> ResampleRect(TPxBitmap& source, const TRect& area, int width, int height,
                                        TResampleFilter filter, bool carryAlpha) {
  const TPxPixelFormat format = source.PixelFormat();
  if ((format != px24RGB && format != px1g) || source.IsEmpty() || width <= 0 || height <= 0) return nullptr;
  const TRect clipped{std::max(area.Left, 0), std::max(area.Top, 0), std::min(area.Right, source.Width()),
                      std::min(area.Bottom, source.Height())};
  if (clipped.IsEmpty()) return nullptr;
  const bool project = filter == rfProjectBW || filter == rfProjectWB;
  TPxBitmap* alpha = nullptr;
  if (carryAlpha && source.HasAlphaChannel()) {
    alpha = source.AlphaChannel();
    if (alpha->Width() != source.Width() || alpha->Height() != source.Height() || alpha->PixelFormat() != px8g)
      alpha = nullptr;
  }
  try {
    auto result = std::make_unique<TPxBitmap>();
    if (!result->Allocate(width, height, project && format == px1g ? px1g : px24RGB)) return nullptr;
    TPxBitmap* resultAlpha = alpha ? result->AlphaChannel() : nullptr;
    if (alpha && (!resultAlpha || resultAlpha->IsEmpty())) return nullptr;
    {
      TResampler job(source, alpha, clipped, *result);
      if (project)
        job.Project(filter == rfProjectBW);
      else
        job.Filter(filter);
    }
    if (resultAlpha) resultAlpha->SyncFull();
    return result;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

std::unique_ptr<TPxBitmap> Resample(TPxBitmap& source, int width, int height, TResampleFilter filter) {
  return ResampleRect(source, TRect{0, 0, source.Width(), source.Height()}, width, height, filter, true);
}

}  // namespace px
