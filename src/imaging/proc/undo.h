#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/buffer/pxbitmap.h"
#include "platform/stream.h"

namespace px {

// What an undo or redo entry holds. Value order is fixed.
enum TPxUndoSource : uint8_t {
  pxuUnknown,
  pxuImage,             // a copy of the picture
  pxuSelection,         // the view's selection
  pxuObject,            // vector objects (no view here has any; nothing is saved)
  pxuLayer,             // one information block per layer, without bitmaps
  pxuFullLayer,         // the same, with the current layer's bitmap
  pxuObjectsAndLayers,  // all layers in the view's own stream form
};

// One saved state: a picture for pxuImage, a memory stream for every other source.
struct TPxUndoEntry {
  std::unique_ptr<TPxBitmap> Picture;
  std::unique_ptr<TPxMemoryStream> Stream;
  TPxUndoSource Source = pxuUnknown;
  std::string Caption;
};

// A bounded stack of saved states, oldest first (index 0). Freeing an entry frees its
// picture and with it the picture's temporary file.
class TPxUndoStack {
 public:
  int Count() const { return static_cast<int>(fEntries.size()); }
  bool Empty() const { return fEntries.empty(); }

  // Index 0 is the oldest entry; nullptr outside the stack.
  TPxUndoEntry* At(int index) {
    return index >= 0 && index < Count() ? &fEntries[static_cast<size_t>(index)] : nullptr;
  }
  // Position 0 is the newest entry; nullptr outside the stack.
  TPxUndoEntry* FromNewest(int position) { return At(Count() - 1 - position); }

  // Drops the oldest entries until fewer than limit remain, then appends entry.
  void Push(TPxUndoEntry entry, int limit) {
    while (!fEntries.empty() && Count() >= limit) fEntries.erase(fEntries.begin());
    fEntries.push_back(std::move(entry));
  }
  // Removes the entry at a position counted from the newest (0); ignored outside the stack.
  void RemoveFromNewest(int position) {
    const int index = Count() - 1 - position;
    if (position >= 0 && index >= 0) fEntries.erase(fEntries.begin() + index);
  }
  void Clear() { fEntries.clear(); }

 private:
  std::vector<TPxUndoEntry> fEntries;
};

}  // namespace px
