#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "platform/color.h"
#include "platform/object.h"

namespace px {

class TPxBitmap;
class TNeuQuant;
class TVarianceSplit;

// Process-wide quantizer choices, -1 (automatic) from start-up.
// Method: -1 variance split below 128 colours, else neural net; 0 neural net; 1 variance split.
int& QuantizerMethodSetting();
// Quality: -1 derives the neural net's sampling factor from the pixel count; 0..100 sets it.
int& QuantizerQualitySetting();

// Reduces one picture to a palette of at most N colours and maps colours to indexes.
//
// The way is chosen from the picture: px24RGB with at most N colours gets its exact
// colour list; a grey picture (IsGrayScale) gets a grey ramp; px8p keeps its own palette;
// other px24RGB pictures get a neural-net or variance-split palette; any other non-grey
// format gets no palette and every colour maps to 0. The analysis is made once, at
// construction: later changes to the picture are not seen.
class TPxQuantizer : public TObject {
 public:
  // Analyses src and fills the first entries of colorMap (callers pass 256 entries); the
  // other entries are left as they were. nCol is limited to colorMap's size; below 1
  // nothing is built.
  TPxQuantizer(const TPxBitmap& src, std::span<TRGB> colorMap, int nCol);
  ~TPxQuantizer() override;

  // The palette index for a colour, by the way the quantizer was built: -1 for a colour
  // missing from an exact list, the picture's palette length for one missing from a
  // non-grey px8p palette.
  int ColorToIndex(TRGB color) {
    // Mapping a picture calls this for every pixel: the two table answers are inline.
    if (fCellTable) return fCellTable[(color.r >> 3) << 10 | (color.g >> 3) << 5 | color.b >> 3];
    if (fNetCache) {
      const uint16_t known = fNetCache[uint32_t{color.b} | uint32_t{color.g} << 8 | uint32_t{color.r} << 16];
      if (known != 0) return known - 1;
    }
    // Pictures of few colours come in runs: the last answer of a list search is kept.
    if (fHaveLast && color == fLastColor) return fLastIndex;
    const int index = LookUp(color);
    if (fWay == qwExactList || fWay == qwPicturePalette) {
      fHaveLast = true;
      fLastColor = color;
      fLastIndex = index;
    }
    return index;
  }

  // Maps every pixel of a px24RGB picture of the analysed size (usually the analysed
  // one) to its palette index, ColorToIndex's answer as a byte: row y's indexes go to
  // indexRow(y), which must give a distinct block of Width() bytes per row. Rows are split
  // over the cores unless the picture's rows live in a file.
  void MapPicture(const TPxBitmap& picture, const std::function<uint8_t*(int y)>& indexRow);

  // How the palette was made, for callers and tests.
  enum TWay : uint8_t { qwNone, qwExactList, qwGrayRamp, qwPicturePalette, qwNeuralNet, qwVarianceSplit };
  TWay Way() const { return fWay; }
  // The neural net's sampling factor (0 when no net was built).
  int SamplingFactor() const { return fSamplingFactor; }

 private:
  // ColorToIndex for everything its inline part does not answer.
  int LookUp(TRGB color);
  bool BuildExactList(std::span<TRGB> colorMap);
  int ExactListIndex(TRGB color) const;
  // LookUp for several threads at once (the net searched through its shared table).
  int LookUpShared(TRGB color) const;

  int fMethod = -1;
  bool fGrayScale = false;
  int fNCol = 0;
  const TPxBitmap* fSrcBmp = nullptr;
  TWay fWay = qwNone;
  int fSamplingFactor = 0;
  std::vector<TRGB> fSQ;          // the exact list, in order of first appearance
  std::vector<int32_t> fSQSlots;  // open-addressing hash over fSQ: position + 1, 0 when free
  std::vector<TRGB> fPicturePalette;
  std::unique_ptr<TNeuQuant> fNet;
  std::unique_ptr<TVarianceSplit> fSplit;
  const uint16_t* fCellTable = nullptr;  // the variance split's box per cell
  const uint16_t* fNetCache = nullptr;   // the neural net's remembered answers, + 1
  bool fHaveLast = false;                // the last list search's colour and answer
  TRGB fLastColor{};
  int fLastIndex = 0;
};

}  // namespace px
