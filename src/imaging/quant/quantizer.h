#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/color.h"
#include "platform/object.h"

namespace px {

class TPxBitmap;

// Process-wide quantizer choices, -1 (automatic) from start-up.
// Method: -1 variance split below 128 colours, else neural net; 0 neural net; 1 variance split.
int& QuantizerMethodSetting();
// Quality: -1 derives the neural net's sampling factor from the pixel count; 0..100 sets it.
int& QuantizerQualitySetting();

// Reduces one picture to a palette of at most N colours and maps colours to indexes.
class TPxQuantizer : public TObject {
 public:
  // Analyses src and fills the first entries of colorMap (callers pass 256 entries).
  TPxQuantizer(TPxBitmap& src, std::span<TRGB> colorMap, int nCol);
  ~TPxQuantizer() override;

  // The palette index for a colour, by the way the quantizer was built.
  int ColorToIndex(TRGB color);

  // How the palette was made, for callers and tests.
  enum TWay : uint8_t { qwNone, qwExactList, qwGrayRamp, qwPicturePalette, qwNeuralNet, qwVarianceSplit };
  TWay Way() const { return fWay; }
  // The neural net's sampling factor (0 when no net was built).
  int SamplingFactor() const { return fSamplingFactor; }

 private:
  struct TNeuralNet;
  struct TVarianceSplit;

  int fMethod = -1;
  bool fGrayScale = false;
  int fNCol = 0;
  TPxBitmap* fSrcBmp = nullptr;
  TWay fWay = qwNone;
  int fSamplingFactor = 0;
  std::vector<TRGB> fSQ;  // the exact list
  int fPaletteLength = 0;
  std::vector<TRGB> fPicturePalette;
  std::unique_ptr<TNeuralNet> fNet;
  std::unique_ptr<TVarianceSplit> fSplit;
};

}  // namespace px
