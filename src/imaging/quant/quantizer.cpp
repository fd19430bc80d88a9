// TPxQuantizer: picks the way a picture is reduced to a palette (exact colour list, grey
// ramp, the picture's own palette, neural net or variance split) and answers lookups.
#include "imaging/quant/quantizer.h"

#include <algorithm>
#include <bit>

#include "imaging/buffer/pxbitmap.h"
#include "imaging/quant/neuquant.h"
#include "imaging/quant/variance_split.h"
#include "platform/parallel.h"

namespace px {
namespace {

uint32_t ColorKey(TRGB c) { return uint32_t{c.b} | uint32_t{c.g} << 8 | uint32_t{c.r} << 16; }
uint32_t HashKey(uint32_t key) { return key * 2654435761u; }

}  // namespace

int& QuantizerMethodSetting() {
  static int setting = -1;
  return setting;
}

int& QuantizerQualitySetting() {
  static int setting = -1;
  return setting;
}

TPxQuantizer::TPxQuantizer(const TPxBitmap& src, std::span<TRGB> colorMap, int nCol) {
  fSrcBmp = &src;
  fNCol = std::clamp<int64_t>(nCol, 0, static_cast<int64_t>(colorMap.size()));
  if (fNCol < 1) return;
  fGrayScale = src.IsGrayScale();
  const TPxPixelFormat format = src.PixelFormat();

  if (fGrayScale || format != px24RGB) {
    if (format == px8p) {
      for (int i = 0; i < fNCol; ++i) colorMap[i] = src.Palette(i);
      fPicturePalette.resize(src.PaletteLength());
      for (int i = 0; i < src.PaletteLength(); ++i) fPicturePalette[i] = src.Palette(i);
      fWay = qwPicturePalette;
    } else if (fGrayScale) {
      for (int i = 0; i < fNCol; ++i) {
        const auto level = static_cast<uint8_t>(int64_t{i} * 256 / fNCol);
        colorMap[i] = TRGB{level, level, level};
      }
      fWay = qwGrayRamp;
    }
    return;
  }

  if (BuildExactList(colorMap)) {
    fWay = qwExactList;
    return;
  }

  const int setting = QuantizerMethodSetting();
  fMethod = setting == -1 ? (fNCol < 128 ? 1 : 0) : setting;
  if (fMethod == 0) {
    fSamplingFactor = NeuQuantSamplingFactor(int64_t{src.Width()} * src.Height(), QuantizerQualitySetting());
    fNet = std::make_unique<TNeuQuant>(src, fNCol, fSamplingFactor);
    for (int i = 0; i < fNet->NetSize(); ++i) colorMap[i] = fNet->Color(i);
    fWay = qwNeuralNet;
  } else if (fMethod == 1) {
    fSplit = std::make_unique<TVarianceSplit>(src, fNCol);
    for (int i = 0; i < fSplit->BoxCount(); ++i) colorMap[i] = fSplit->Color(i);
    fCellTable = fSplit->Table();
    fWay = qwVarianceSplit;
  }
}

TPxQuantizer::~TPxQuantizer() = default;

// The distinct colours in order of first appearance, rows from the top and pixels from
// the left; false (and no list) as soon as an (N + 1)-th colour turns up.
bool TPxQuantizer::BuildExactList(std::span<TRGB> colorMap) {
  // Open addressing at most half full, so probes stay short.
  const size_t slots = std::bit_ceil(2 * (static_cast<size_t>(fNCol) + 1));
  const uint32_t mask = static_cast<uint32_t>(slots - 1);
  fSQSlots.assign(slots, 0);
  fSQ.clear();
  const TPxRowReader rows = fSrcBmp->ReadRows();
  const int w = fSrcBmp->Width(), h = fSrcBmp->Height();
  bool haveLast = false;
  TRGB last;
  for (int y = 0; y < h; ++y) {
    const uint8_t* p = rows.Row(y);
    for (int x = 0; x < w; ++x, p += 3) {
      const TRGB c{p[0], p[1], p[2]};
      if (haveLast && c == last) continue;  // runs of one colour are common
      haveLast = true;
      last = c;
      uint32_t slot = HashKey(ColorKey(c)) & mask;
      while (fSQSlots[slot] != 0 && !(fSQ[fSQSlots[slot] - 1] == c)) slot = (slot + 1) & mask;
      if (fSQSlots[slot] != 0) continue;
      if (static_cast<int>(fSQ.size()) == fNCol) {
        fSQ.clear();
        fSQSlots.clear();
        return false;
      }
      fSQ.push_back(c);
      fSQSlots[slot] = static_cast<int32_t>(fSQ.size());
    }
  }
  std::copy(fSQ.begin(), fSQ.end(), colorMap.begin());
  return true;
}

int TPxQuantizer::ExactListIndex(TRGB color) const {
  const uint32_t mask = static_cast<uint32_t>(fSQSlots.size() - 1);
  for (uint32_t slot = HashKey(ColorKey(color)) & mask; fSQSlots[slot] != 0; slot = (slot + 1) & mask)
    if (fSQ[fSQSlots[slot] - 1] == color) return fSQSlots[slot] - 1;
  return -1;
}

int TPxQuantizer::LookUp(TRGB color) {
  // The network keeps the answer's cache for the next call; every other way is shared.
  if (fWay != qwNeuralNet) return LookUpShared(color);
  const int index = fNet->Map(color);
  fNetCache = fNet->Cache();
  return index;
}

int TPxQuantizer::LookUpShared(TRGB color) const {
  switch (fWay) {
    case qwNeuralNet: return fNet->MapShared(color);
    case qwVarianceSplit: return fSplit->Map(color);
    case qwExactList: return ExactListIndex(color);
    case qwGrayRamp: return color.r * fNCol / 256;
    case qwPicturePalette: {
      if (fGrayScale) return color.r * fNCol / 256;
      const auto it = std::find(fPicturePalette.begin(), fPicturePalette.end(), color);
      return static_cast<int>(it - fPicturePalette.begin());
    }
    case qwNone: break;
  }
  return 0;
}

void TPxQuantizer::MapPicture(const TPxBitmap& picture, const std::function<uint8_t*(int y)>& indexRow) {
  if (picture.PixelFormat() != px24RGB) return;
  if (fNet) fNet->PrepareCache();  // before the threads share it
  const int w = picture.Width();
  const TPxRowReader in = picture.ReadRows();
  const auto rows = [&](int first, int last) {
    // Each thread keeps its own last list answer: runs of one colour are common.
    bool haveLast = false;
    TRGB lastColor{};
    int lastIndex = 0;
    for (int y = first; y < last; ++y) {
      const uint8_t* s = in.Row(y);
      uint8_t* d = indexRow(y);
      for (int x = 0; x < w; ++x, s += 3) {
        const TRGB c{s[0], s[1], s[2]};
        int index;
        if (fCellTable) {
          index = fCellTable[(c.r >> 3) << 10 | (c.g >> 3) << 5 | c.b >> 3];
        } else if (fWay == qwNeuralNet) {
          index = fNet->MapShared(c);
        } else if (haveLast && c == lastColor) {
          index = lastIndex;
        } else {
          index = LookUpShared(c);
          haveLast = true, lastColor = c, lastIndex = index;
        }
        d[x] = static_cast<uint8_t>(index);
      }
    }
  };
  ParallelRows(0, picture.Height(), picture.ConcurrentRows() ? w : 0, rows);
  if (fNet) fNetCache = fNet->Cache();
}

}  // namespace px
