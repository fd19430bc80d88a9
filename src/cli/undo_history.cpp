#include "cli/undo_history.h"

#include <algorithm>
#include <numeric>

namespace app {

namespace {

// Keeps the newest entries of a record list whose snapshots still exist.
template <class T>
void DropOldest(std::vector<T>& records, size_t keep) {
  if (records.size() > keep) records.erase(records.begin(), records.end() - static_cast<std::ptrdiff_t>(keep));
}

}  // namespace

TUndoHistory::TUndoHistory(px::TImageProc& proc, std::function<bool()> revertState)
    : fProc(proc), fRevertState(std::move(revertState)) {
  // Chained: whoever listened before still hears every snapshot.
  fProc.OnSaveUndo = [this, previous = fProc.OnSaveUndo](px::TObject* sender, px::TPxUndoSource source) {
    if (previous) previous(sender, source);
    SnapshotTaken();
  };
}

int TUndoHistory::Recorded() const {
  return std::accumulate(fUndo.begin(), fUndo.end(), 0, [](int n, const TEntry& e) { return n + e.snapshots; });
}

void TUndoHistory::TrimTo(int kept) {
  int excess = Recorded() - std::max(kept, 0);
  while (excess > 0 && !fUndo.empty()) {
    const int group = fUndo.front().snapshots;
    fUndo.erase(fUndo.begin());
    if (group <= excess) {
      excess -= group;
      continue;
    }
    // The store dropped only the oldest snapshots of this step: the rest would undo to a
    // state halfway through it, so they go too (they are the store's oldest entries).
    for (int rest = group - excess; rest > 0 && fProc.UndoCount() > 0; --rest) fProc.ClearUndoAt(fProc.UndoCount() - 1);
    excess = 0;
  }
  DropOldest(fRedo, static_cast<size_t>(std::max(fProc.RedoCount(), 0)));
}

void TUndoHistory::Reconcile() { TrimTo(fProc.UndoCount()); }

void TUndoHistory::Record(int snapshots, bool revertBefore, bool revertAfter) {
  // The snapshots older than these are what the earlier steps still have.
  TrimTo(fProc.UndoCount() - snapshots);
  fUndo.push_back({snapshots, revertBefore, revertAfter});
  // A new step ends the line that redo would have followed.
  fProc.ClearAllRedo();
  fRedo.clear();
}

void TUndoHistory::SnapshotTaken() {
  if (fRestoring) return;
  if (fDepth > 0) {
    ++fTaken;
    return;
  }
  const bool revert = fRevertState();
  Record(1, revert, revert);
}

void TUndoHistory::BeginStep() {
  if (fDepth++ > 0) return;
  Reconcile();
  fTaken = 0;
  fRevertAtBegin = fRevertState();
}

void TUndoHistory::EndStep() {
  if (--fDepth > 0) return;
  // A snapshot that found no storage fires its event without an entry; never count more
  // than the store holds.
  const int snapshots = std::min(fTaken, fProc.UndoCount());
  fTaken = 0;
  if (snapshots > 0) Record(snapshots, fRevertAtBegin, fRevertState());
}

bool TUndoHistory::CanUndo() {
  Reconcile();
  return !fUndo.empty();
}

bool TUndoHistory::CanRedo() {
  Reconcile();
  return !fRedo.empty();
}

int TUndoHistory::UndoSteps() {
  Reconcile();
  return static_cast<int>(fUndo.size());
}

int TUndoHistory::RedoSteps() {
  Reconcile();
  return static_cast<int>(fRedo.size());
}

std::optional<bool> TUndoHistory::Undo() {
  if (!CanUndo()) return std::nullopt;
  const TEntry step = fUndo.back();
  fUndo.pop_back();
  // The store's own recipe for an undo step: the present goes to the redo stack, then
  // the snapshot from before the step comes back and the step's entries are cleared.
  const int redoBefore = fProc.RedoCount();
  fProc.SaveRedo(px::pxuImage);
  const bool saved = fProc.RedoCount() > redoBefore || redoBefore >= fProc.UndoLimit();
  fProc.UndoAt(step.snapshots - 1, false);
  for (int i = 0; i < step.snapshots; ++i) fProc.ClearUndo();
  if (saved) {
    DropOldest(fRedo, static_cast<size_t>(std::max(fProc.RedoCount() - 1, 0)));
    fRedo.push_back({1, step.revertBefore, step.revertAfter});
  }
  return step.revertBefore;
}

std::optional<bool> TUndoHistory::Redo() {
  if (!CanRedo()) return std::nullopt;
  const TEntry step = fRedo.back();
  fRedo.pop_back();
  const int undoBefore = fProc.UndoCount();
  {
    // The redo's own snapshot is not a step of the user's, even if taking it throws.
    fRestoring = true;
    struct TClear {
      bool& flag;
      ~TClear() { flag = false; }
    } clear{fRestoring};
    fProc.SaveUndo(px::pxuImage);
  }
  const bool saved = fProc.UndoCount() > undoBefore || undoBefore >= fProc.UndoLimit();
  fProc.Redo();
  fProc.ClearRedo();
  if (saved) {
    TrimTo(fProc.UndoCount() - 1);
    fUndo.push_back({1, step.revertBefore, step.revertAfter});
  }
  return step.revertAfter;
}

}  // namespace app
