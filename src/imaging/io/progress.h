#pragma once

#include <functional>

#include "platform/object.h"

namespace px {

// Progress percentage of a running operation.
using TPxProgressEvent = std::function<void(TObject* sender, int per)>;

// Handed by reference to every reader and writer: where to report progress and the flag
// that stops the work. A codec sets *Aborting to report bad data and stops early when it
// finds it set. val, tot, per1 and per2 are the codec's own to use (as a rule per1 = 100
// / rows, and a percentage is reported only when it changes).
struct TProgressRec {
  TPxProgressEvent fOnProgress;
  TObject* Sender = nullptr;
  int val = 0;
  int tot = 0;
  double per1 = 0;
  double per2 = 0;
  bool* Aborting = nullptr;

  bool Aborted() const { return Aborting && *Aborting; }
  void Abort() {
    if (Aborting) *Aborting = true;
  }
  void Report(int per) {
    if (fOnProgress) fOnProgress(Sender, per);
  }
};

}  // namespace px
