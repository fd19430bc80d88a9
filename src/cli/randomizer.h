#pragma once

// The window's Randomize button without the window: what one press draws and applies.

#include <functional>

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

}  // namespace app
