/*
 * Carries out one Randomize press: a hue and a swap value are drawn onto the two trackbars, the
 * swap trackbar's change handler permutes the channels, and the view's processor rotates the hue
 * last.
 */
#include "cli/randomizer.h"

#include "imaging/proc/imageproc.h"
#include "platform/random.h"

namespace app {

TRandomizer::TRandomizer(std::function<px::TImageView*()> view) : fView(std::move(view)) {
  RandomSwapTrackbar.OnChange = [this] { RandomSwapTrackbarChange(); };
}

const char* TRandomizer::OrderString(int swap) {
  static const char* const orders[] = {"BGR", "BRG", "GBR", "GRB", "RBG"};
  return swap >= 0 && swap <= 4 ? orders[swap] : "";
}

void TRandomizer::RandomSwapTrackbarChange() {
  const int value = RandomSwapTrackbar.Position();
  fSwapped = true;
  // Value 5 marks the press as swapped but leaves the channel order as it is.
  if (value >= 0 && value <= 4) fView()->Proc()->DisposeChannels(OrderString(value));
}

TRandomizer::TDraw TRandomizer::Press() {
  TDraw draw;
  RandomTrackbar.SetPosition(static_cast<int>(px::TPxRandom::Random(180)));
  // Cleared before the swap position is set, so it ends true only if setting the position fired
  // the change handler.
  fSwapped = false;
  RandomSwapTrackbar.SetPosition(static_cast<int>(px::TPxRandom::Random(5)));
  draw.hue = RandomTrackbar.Position();
  draw.swap = RandomSwapTrackbar.Position();
  draw.swapped = fSwapped;
  fView()->Proc()->HSLvar(draw.hue, 0, 0);
  return draw;
}

}  // namespace app
