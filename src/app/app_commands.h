#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "imaging/view/imageview.h"
#include "platform/trackbar_value.h"

namespace app {

// The colour twist of one Randomize press: the two hidden trackbar values and the
// program's generator. The hue is drawn first, then the swap value; a swap value that
// differs from the previous one applies its channel order before the hue rotation.
class TRandomizer {
 public:
  explicit TRandomizer(std::function<px::TImageView*()> view);

  struct TDraw {
    int hue = 0;
    int swap = 0;
    bool swapped = false;  // the channel order ran
  };
  // Steps 3 to 5 of a press: draw, permute on a change, rotate the hue.
  TDraw Press();

  px::TTrackBarValue RandomTrackbar{0, 180};
  px::TTrackBarValue RandomSwapTrackbar{0, 5};

  // The order string of a swap value, "" for 5.
  static const char* OrderString(int swap);

 private:
  void RandomSwapTrackbarChange();

  std::function<px::TImageView*()> fView;
  bool fSwapped = false;
};

// Draws the visible view's layers over white into the hidden view's picture, as Save,
// Copy and Print do, leaving the visible view as it was.
void FlattenIntoHiddenView(px::TImageView& visible, px::TImageView& hidden);

// Saves the hidden view's picture as the Save command does: ResetInfo,
// UpdateEXIFThumbnail, SaveToFile by the name's extension. False when the writer gave up.
bool SaveFlattened(px::TImageView& hidden, const std::filesystem::path& fileName);
// The error shown when Save's writer gave up.
std::string SaveFailedMessage(const std::string& fileName);

// Open's zoom rule: fit a picture larger than the view in either direction, else 100 %.
void ApplyOpeningZoom(px::TImageView& view);

// "photo.jpg : 1024 x 768 pixels : 72 dpi : 63%", with two leading spaces when written
// by a zoom button. The zoom is rounded half away from zero.
std::string StatusLineText(const std::string& fileName, int width, int height, int dpi, double zoom,
                           bool buttonPrefix);

}  // namespace app
