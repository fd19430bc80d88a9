#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "imaging/proc/imageproc.h"

namespace app {

// Undo and redo by the user's steps, over the processing object's own undo store.
//
// The operations take their snapshots as they always do (AutoUndo), so the store holds
// what it would hold without this class. A step can leave more than one snapshot: a
// Randomize press that changes the channel order takes one before the permutation and
// one before the hue rotation. The history remembers how many snapshots each step left,
// so one undo restores the oldest snapshot of the newest step (the picture as it was
// before the step) and removes the whole group; the picture after the step goes onto the
// redo stack as one snapshot. Each step also remembers the Revert button's state before
// and after it, which undo and redo give back.
//
// Snapshots taken outside a bracketed step (a rotation or a flip from the context menu)
// are steps of one snapshot each. When the store changes behind the history's back
// (Open and Revert clear it; the limit drops the oldest entries) the history drops the
// steps it no longer has, oldest first, and never keeps half a step.
class TUndoHistory {
 public:
  // revertState reads the Revert button's state.
  TUndoHistory(px::TImageProc& proc, std::function<bool()> revertState);
  TUndoHistory(const TUndoHistory&) = delete;
  TUndoHistory& operator=(const TUndoHistory&) = delete;

  // Brackets one user step while it lives.
  class TStep {
   public:
    explicit TStep(TUndoHistory& history) : fHistory(history) { fHistory.BeginStep(); }
    ~TStep() { fHistory.EndStep(); }
    TStep(const TStep&) = delete;
    TStep& operator=(const TStep&) = delete;

   private:
    TUndoHistory& fHistory;
  };
  void BeginStep();
  void EndStep();

  bool CanUndo();
  bool CanRedo();
  int UndoSteps();
  int RedoSteps();
  // Undoes or redoes one step; the Revert button's state to show afterwards, or nothing
  // when there was no step.
  std::optional<bool> Undo();
  std::optional<bool> Redo();

 private:
  struct TEntry {
    int snapshots = 1;
    bool revertBefore = false, revertAfter = false;
  };
  void SnapshotTaken();
  // Adds a step whose snapshots are the store's newest.
  void Record(int snapshots, bool revertBefore, bool revertAfter);
  // Keeps the newest steps whose snapshots add up to at most kept (the store's newest),
  // and the redo steps the redo stack still holds.
  void TrimTo(int kept);
  // Drops the steps whose snapshots the store no longer holds.
  void Reconcile();
  int Recorded() const;

  px::TImageProc& fProc;
  std::function<bool()> fRevertState;
  std::vector<TEntry> fUndo;  // oldest first
  std::vector<TEntry> fRedo;  // oldest first; one redo snapshot each
  int fDepth = 0;             // nesting of BeginStep
  int fTaken = 0;             // snapshots seen in the open step
  bool fRevertAtBegin = false;
  bool fRestoring = false;  // our own SaveUndo while redoing is not a step
};

}  // namespace app
