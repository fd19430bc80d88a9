// HSLvar (hue, saturation and lightness offsets) and DisposeChannels (channel permutation).
#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "imaging/proc/imageproc.h"
#include "platform/numeric.h"
#include "platform/parallel.h"

namespace px {

namespace {

// ---- the colour arithmetic of HSLvar ----
// Every value is a double and the operations run in the written order: the results are
// rounded half to even, so a reordered or fused operation could change a byte.

double HueToChannel(double m1, double m2, double h) {
  if (h < 0)
    h = h + 1;
  else if (h > 1)
    h = h - 1;
  if (6 * h < 1) return m1 + (m2 - m1) * 6 * h;
  if (2 * h < 1) return m2;
  if (3 * h < 2) return m1 + (m2 - m1) * (2.0 / 3.0 - h) * 6;
  return m1;
}

// Round(v * 255) clamped to a byte. v * 255 lies far below 2^51, where adding and
// subtracting 1.5 * 2^52 rounds to the nearest integer with halves to even exactly as
// Round does, without a library call.
uint8_t ChannelByte(double v) {
  constexpr double kShift = 6755399441055744.0;  // 1.5 * 2^52
  const double r = (v * 255 + kShift) - kShift;
  return static_cast<uint8_t>(std::min(std::max(r, 0.0), 255.0));
}

// i / 255 for every byte: the quotients the division gives, looked up.
struct TByteFractions {
  double v[256];
  TByteFractions() {
    for (int i = 0; i < 256; ++i) v[i] = static_cast<double>(i) / 255;
  }
};
const TByteFractions kByteFraction;

// One pixel, packed as its bytes blue, green, red from the low byte up.
//   RGB to HSL: r, g, b = R, G, B / 255; L = (max + min) / 2; for max = min, S = H = 0;
//   else S = (max - min) / (max + min) when L < 0.5, else (max - min) / (2 - max - min);
//   with d = max - min, H = (g - b) / d when r is the max, else (b - r) / d + 2 when g
//   is, else (r - g) / d + 4; H = H / 6, plus 1 when negative.
//   HSL to RGB after the offsets: H wrapped once, S and L clamped to 0 .. 1; for S = 0
//   all channels are L; else m2 = L (1 + S) when L <= 0.5, else L + S - L S; m1 = 2L - m2;
//   red, green, blue from H + 1/3, H, H - 1/3.
uint32_t ShiftHSL(uint32_t bgr, double dH, double dS, double dL) {
  const double r = kByteFraction.v[(bgr >> 16) & 0xFF];
  const double g = kByteFraction.v[(bgr >> 8) & 0xFF];
  const double b = kByteFraction.v[bgr & 0xFF];
  const double mx = std::max(std::max(r, g), b);
  const double mn = std::min(std::min(r, g), b);
  double l = (mx + mn) / 2;
  double h = 0, s = 0;
  if (mx != mn) {
    s = l < 0.5 ? (mx - mn) / (mx + mn) : (mx - mn) / (2 - mx - mn);
    const double d = mx - mn;
    if (r == mx)
      h = (g - b) / d;
    else if (g == mx)
      h = (b - r) / d + 2;
    else
      h = (r - g) / d + 4;
    h = h / 6;
    if (h < 0) h = h + 1;
  }

  h = h + dH;
  s = s + dS;
  l = l + dL;
  if (h < 0)
    h = h + 1;
  else if (h > 1)
    h = h - 1;
  s = std::min(std::max(s, 0.0), 1.0);
  l = std::min(std::max(l, 0.0), 1.0);
  if (s == 0) {
    const uint32_t v = ChannelByte(l);
    return v | v << 8 | v << 16;
  }
  const double m2 = l <= 0.5 ? l * (1 + s) : l + s - l * s;
  const double m1 = 2 * l - m2;
  const uint32_t ro = ChannelByte(HueToChannel(m1, m2, h + 1.0 / 3.0));
  const uint32_t go = ChannelByte(HueToChannel(m1, m2, h));
  const uint32_t bo = ChannelByte(HueToChannel(m1, m2, h - 1.0 / 3.0));
  return bo | go << 8 | ro << 16;
}

// Answers already computed during one HSLvar call, one slot for each of the 2^24 input
// colours. A photograph holds far fewer distinct colours than pixels (about one in
// twenty-five for 24 megapixels), so most pixels are looked up instead of computed. The
// slots are ordered by the bits of red, green and blue interleaved, so that similar
// colours, which neighbouring pixels have, share cache lines and memory pages; the table
// is reserved untouched and only the pages of colours met are ever filled.
class THSLCache {
 public:
  THSLCache(double dH, double dS, double dL)
      : fH(dH), fS(dS), fL(dL), fSlots(static_cast<uint32_t*>(std::calloc(kSlots, sizeof(uint32_t)))) {}
  ~THSLCache() { std::free(fSlots); }
  THSLCache(const THSLCache&) = delete;
  THSLCache& operator=(const THSLCache&) = delete;

  // Safe from several threads at once: a slot is a word written whole, and two threads
  // that meet the same colour store the same answer.
  uint32_t Shift(uint32_t bgr) {
    if (!fSlots) return ShiftHSL(bgr, fH, fS, fL);  // no room for the table: compute all
    std::atomic_ref<uint32_t> slot(fSlots[kInterleave.spread[bgr >> 16] << 2 |
                                          kInterleave.spread[(bgr >> 8) & 0xFF] << 1 | kInterleave.spread[bgr & 0xFF]]);
    const uint32_t known = slot.load(std::memory_order_relaxed);
    if (known & kUsed) return known & 0xFFFFFF;
    const uint32_t result = ShiftHSL(bgr, fH, fS, fL);
    slot.store(result | kUsed, std::memory_order_relaxed);
    return result;
  }

 private:
  static constexpr size_t kSlots = size_t{1} << 24;
  static constexpr uint32_t kUsed = 0x80000000u;

  // The 8 bits of a byte spread to every third bit.
  struct TInterleave {
    uint32_t spread[256];
    TInterleave() {
      for (uint32_t i = 0; i < 256; ++i) {
        spread[i] = 0;
        for (int bit = 0; bit < 8; ++bit)
          if (i & (1u << bit)) spread[i] |= 1u << (3 * bit);
      }
    }
  };
  static inline const TInterleave kInterleave;

  double fH, fS, fL;
  uint32_t* fSlots;
};

// Rectangles smaller than this are computed pixel by pixel: the table would cost more.
constexpr int64_t kCacheMinPixels = int64_t{1} << 18;

std::string Format(const char* format, auto... args) {
  char text[256];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

}  // namespace

void TImageProc::HSLvar(int oHue, int oSat, int oLum) {
  int x1, y1, x2, y2;
  TPxBitmap* bitmap;
  TPxMask* mask;
  TSnapshotRowsByOperation byOperation(*this);
  if (!BeginImageProcessing(TPxPixelFormatSet{px24RGB}, x1, y1, x2, y2, Format("HSLvar %d, %d, %d", oHue, oSat, oLum),
                            bitmap, mask))
    return;
  byOperation.Started();
  const double dH = static_cast<double>(oHue) / 360;
  const double dS = static_cast<double>(oSat) / 100;
  const double dL = static_cast<double>(oLum) / 100;
  const int lastCol = std::min(x2, bitmap->Width()) - 1;
  const int lastRow = std::min(y2, bitmap->Height()) - 1;
  const int64_t pixels = int64_t{std::max(lastCol - x1 + 1, 0)} * std::max(lastRow - y1 + 1, 0);
  std::unique_ptr<THSLCache> cache;
  if (pixels >= kCacheMinPixels) cache = std::make_unique<THSLCache>(dH, dS, dL);
  // Rows are independent: they are split over the cores, and progress is still reported
  // once per row, in order, on this thread. The writer ends before the processed copy
  // goes back and is freed.
  {
    const TPxRowWriter rows = bitmap->UpdateRows();
    const auto shiftRows = [&](int first, int last) {
      SaveSnapshotRows(first, last);
      for (int y = first; y < last; ++y) {
        uint8_t* p = rows.Row(y) + static_cast<int64_t>(x1) * 3;
        for (int x = x1; x <= lastCol; ++x, p += 3) {
          const uint32_t in = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16;
          const uint32_t out = cache ? cache->Shift(in) : ShiftHSL(in, dH, dS, dL);
          p[0] = static_cast<uint8_t>(out);
          p[1] = static_cast<uint8_t>(out >> 8);
          p[2] = static_cast<uint8_t>(out >> 16);
        }
      }
    };
    // Can exceed 100 on the last rows: a 1-row picture reports 200.
    const auto rowDone = [&](int y) {
      Progress(static_cast<int>(Trunc((y - y1 + 1) * (100 / ((lastRow - y1) + 0.5)))));
    };
    ParallelRows(y1, lastRow + 1, bitmap->ConcurrentRows() ? std::max(lastCol - x1 + 1, 1) : 0, shiftRows,
                 OnProgress ? std::function<void(int)>(rowDone) : nullptr);
  }
  EndImageProcessing(bitmap, mask);
  NotifyFinishWork();
}

namespace {

// Where each new component comes from: 0 blue, 1 green, 2 red, 3 zero; -1 keeps its own.
int ChannelSource(char c) {
  switch (std::toupper(static_cast<unsigned char>(c))) {
    case 'B': return 0;
    case 'G': return 1;
    case 'R': return 2;
    case '0': return 3;
    default: return -1;
  }
}

// Rebuilds each pixel of a row from its saved channels: new blue, green and red come
// from the old channel S0, S1, S2 (0 blue, 1 green, 2 red, 3 zero). T is the channel type;
// px24RGB stores blue, green, red and px48RGB red, green, blue. The sources are constants,
// so each pixel is three plain moves.
template <typename T, int S0, int S1, int S2>
void PermuteRow(uint8_t* row, int width) {
  constexpr bool wide = sizeof(T) == 2;
  constexpr int blue = wide ? 2 : 0, red = wide ? 0 : 2;
  for (int x = 0; x < width; ++x, row += 3 * sizeof(T)) {
    T c[3];
    std::memcpy(c, row, sizeof c);
    const T saved[4] = {c[blue], c[1], c[red], 0};  // blue, green, red, zero
    c[blue] = saved[S0];
    c[1] = saved[S1];
    c[red] = saved[S2];
    std::memcpy(row, c, sizeof c);
  }
}

using TPermuteRow = void (*)(uint8_t* row, int width);

// The row permutation for every choice of sources, indexed S0 * 16 + S1 * 4 + S2.
template <typename T, size_t... I>
constexpr std::array<TPermuteRow, 64> PermuteTable(std::index_sequence<I...>) {
  return {&PermuteRow<T, int(I / 16), int(I / 4 % 4), int(I % 4)>...};
}
constexpr auto kPermute24 = PermuteTable<uint8_t>(std::make_index_sequence<64>());
constexpr auto kPermute48 = PermuteTable<uint16_t>(std::make_index_sequence<64>());

}  // namespace

void TImageProc::DisposeChannels(const std::string& newDispo) {
  int x1, y1, x2, y2;
  TPxBitmap* bitmap;
  TPxMask* mask;
  TSnapshotRowsByOperation byOperation(*this);
  if (!BeginImageProcessing(TPxPixelFormatSet{px24RGB, px48RGB}, x1, y1, x2, y2, "DisposeChannels " + newDispo, bitmap,
                            mask))
    return;
  byOperation.Started();
  // New blue, green and red in this order; an unnamed source keeps the channel's own value.
  int source[3];
  for (int c = 0; c < 3; ++c) {
    const int from = c < static_cast<int>(newDispo.size()) ? ChannelSource(newDispo[static_cast<size_t>(c)]) : -1;
    source[c] = from < 0 ? c : from;
  }
  const bool identity = source[0] == 0 && source[1] == 1 && source[2] == 2;
  const size_t choice = static_cast<size_t>(source[0] * 16 + source[1] * 4 + source[2]);
  const TPermuteRow permute = bitmap->PixelFormat() == px48RGB ? kPermute48[choice] : kPermute24[choice];
  const int height = bitmap->Height(), width = bitmap->Width();
  {
    // Ends before the processed copy goes back and is freed.
    const TPxRowWriter rows = bitmap->UpdateRows();
    const auto permuteRows = [&](int first, int last) {
      SaveSnapshotRows(first, last);
      if (!identity)
        for (int y = first; y < last; ++y) permute(rows.Row(y), width);
    };
    const auto rowDone = [&](int y) { Progress(static_cast<int>(Trunc(static_cast<double>(y) / height * 100))); };
    ParallelRows(0, height, bitmap->ConcurrentRows() ? std::max(width, 1) : 0, permuteRows,
                 OnProgress ? std::function<void(int)>(rowDone) : nullptr);
  }
  EndImageProcessing(bitmap, mask);
  NotifyFinishWork();
}

}  // namespace px
