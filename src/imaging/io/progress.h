#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/object.h"

namespace px {

// Progress percentage of a running operation.
using TPxProgressEvent = std::function<void(TObject* sender, int per)>;

// Handed by reference to every reader and writer: where to report progress, the flag
// that stops the work and where the failure's reason goes. A codec calls Fail with a
// short reason where it finds bad data ("strip 12 lies outside the file") and stops early
// when it finds the flag set; the first reason given is kept, later ones are ignored.
// val, tot, per1 and per2 are the codec's own to use (as a rule per1 = 100 / rows, and a
// percentage is reported only when it changes).
struct TProgressRec {
  TPxProgressEvent fOnProgress;
  TObject* Sender = nullptr;
  int val = 0;
  int tot = 0;
  double per1 = 0;
  double per2 = 0;
  bool* Aborting = nullptr;
  // The first reason given for a failure; null when nobody keeps it.
  std::string* FailReason = nullptr;

  bool Aborted() const { return Aborting && *Aborting; }
  // Stops the work without saying why (a library callback that knows no reason).
  void Abort() {
    if (Aborting) *Aborting = true;
  }
  // Stops the work and keeps why, unless an earlier failure already gave its reason.
  void Fail(std::string_view reason) {
    if (FailReason && FailReason->empty()) FailReason->assign(reason);
    Abort();
  }
  // The reason kept so far ("" when none).
  std::string_view Reason() const { return FailReason ? std::string_view(*FailReason) : std::string_view(); }
  void Report(int per) {
    if (fOnProgress) fOnProgress(Sender, per);
  }
};

}  // namespace px
