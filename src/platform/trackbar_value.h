#pragma once

#include <algorithm>
#include <functional>

namespace px {

// The value of a trackbar that is never shown: an integer in a range whose setter clamps
// and fires the change event only when the value really changes.
class TTrackBarValue {
 public:
  TTrackBarValue(int min, int max, int position = 0)
      : fMin(min), fMax(max), fPosition(std::clamp(position, min, max)) {}

  int Min() const { return fMin; }
  int Max() const { return fMax; }
  int Position() const { return fPosition; }
  void SetPosition(int value) {
    value = std::clamp(value, fMin, fMax);
    if (value == fPosition) return;
    fPosition = value;
    if (OnChange) OnChange();
  }

  std::function<void()> OnChange;

 private:
  int fMin, fMax, fPosition;
};

}  // namespace px
