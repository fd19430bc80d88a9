/*
 * Retries opening the clipboard a fixed number of times with pauses between tries, and holds the
 * process-wide clipboard pointer.
 */
#include "platform/clipboard.h"

#include <chrono>
#include <thread>

namespace px {

namespace {
// Stays nullptr until SetPxClipboard is called.
TPxClipboard* gClipboard = nullptr;
}  // namespace

bool TPxClipboard::Open() {
  for (int attempt = 0; attempt < kOpenTries; ++attempt) {
    if (TryOpen()) return true;
    Wait(kOpenRetryMs);
  }
  return false;
}

void TPxClipboard::Wait(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

TPxClipboard* PxClipboard() { return gClipboard; }

void SetPxClipboard(TPxClipboard* clipboard) { gClipboard = clipboard; }

}  // namespace px
