// Undo by the user's steps over the processing object's store: steps of several
// snapshots, the store's limit, and a store emptied behind the history's back.
#include <gtest/gtest.h>

#include <vector>

#include "cli/undo_history.h"
#include "imaging/view/imageview.h"

namespace {

std::vector<px::TRGB> Pixels(px::TPxBitmap& b) {
  std::vector<px::TRGB> p;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) p.push_back(b.PixelAsRGB(x, y));
  return p;
}

struct Fixture {
  px::TImageView view;
  px::TImageProc& proc = *view.Proc();
  bool revert = false;
  app::TUndoHistory history{proc, [this] { return revert; }};

  explicit Fixture(int limit) {
    proc.SetUndoLimit(limit);
    proc.SetAutoUndo(true);
    px::TPxBitmap& b = *view.PxBitmap();
    b.Allocate(5, 4, px::px24RGB);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 5; ++x) b.SetPixel24RGB(x, y, px::TRGB{uint8_t(x * 50), uint8_t(y * 60), uint8_t(x + y)});
    view.Update();
  }
  // A press that permutes the channels and turns the hue: two snapshots, one step.
  void Press(int hue) {
    const app::TUndoHistory::TStep step(history);
    proc.DisposeChannels("GRB");
    proc.HSLvar(hue, 0, 0);
    revert = true;
  }
  std::vector<px::TRGB> Now() { return Pixels(*view.PxBitmap()); }
};

TEST(UndoHistory, AStepOfTwoSnapshotsIsUndoneAndRedoneAsOne) {
  Fixture f(25);
  const auto s0 = f.Now();
  f.Press(40);
  const auto s1 = f.Now();
  f.proc.Flip(px::fdHorizontal);  // outside a bracket: a step of its own
  const auto s2 = f.Now();
  EXPECT_EQ(f.proc.UndoCount(), 3);
  EXPECT_EQ(f.history.UndoSteps(), 2);

  EXPECT_EQ(f.history.Undo(), std::optional<bool>(true));  // Revert stays on: the flip did not change it
  EXPECT_EQ(f.Now(), s1);
  EXPECT_EQ(f.history.Undo(), std::optional<bool>(false));
  EXPECT_EQ(f.Now(), s0);
  EXPECT_EQ(f.proc.UndoCount(), 0);
  EXPECT_EQ(f.history.Undo(), std::nullopt);
  EXPECT_EQ(f.proc.RedoCount(), 2);

  EXPECT_EQ(f.history.Redo(), std::optional<bool>(true));
  EXPECT_EQ(f.Now(), s1);
  EXPECT_EQ(f.history.Redo(), std::optional<bool>(true));
  EXPECT_EQ(f.Now(), s2);
  EXPECT_EQ(f.history.Redo(), std::nullopt);
  EXPECT_EQ(f.history.UndoSteps(), 2);
}

// At the limit the store drops its oldest snapshot, which may be the first of a step's
// two: what is left of that step must not be reachable, or undo would stop halfway.
TEST(UndoHistory, TheLimitNeverLeavesHalfAStep) {
  Fixture f(3);
  f.Press(30);
  const auto s1 = f.Now();
  f.Press(60);
  EXPECT_EQ(f.history.UndoSteps(), 1);
  EXPECT_EQ(f.proc.UndoCount(), 2);
  EXPECT_EQ(f.history.Undo(), std::optional<bool>(true));
  EXPECT_EQ(f.Now(), s1);
  EXPECT_FALSE(f.history.CanUndo());

  // A step that lost its first snapshot to the limit goes; the later steps undo and redo
  // as before.
  Fixture g(2);
  g.Press(10);
  const auto t1 = g.Now();
  g.proc.Flip(px::fdVertical);
  const auto t2 = g.Now();
  g.proc.Flip(px::fdVertical);
  EXPECT_EQ(g.history.UndoSteps(), 2);
  g.history.Undo();
  g.history.Undo();
  EXPECT_EQ(g.Now(), t1);
  g.history.Redo();
  g.history.Redo();
  EXPECT_EQ(g.history.Undo(), std::optional<bool>(true));
  EXPECT_EQ(g.Now(), t2);
}

// Open and Revert empty the store: the history follows, and the next step starts afresh.
TEST(UndoHistory, FollowsAStoreEmptiedBehindIt) {
  Fixture f(25);
  f.Press(20);
  f.Press(50);
  f.proc.ClearAllUndo();
  f.proc.ClearAllRedo();
  f.revert = false;
  EXPECT_FALSE(f.history.CanUndo());
  const auto opened = f.Now();
  f.proc.Flip(px::fdHorizontal);
  EXPECT_EQ(f.history.UndoSteps(), 1);
  f.history.Undo();
  EXPECT_EQ(f.Now(), opened);
  EXPECT_EQ(f.proc.UndoCount(), 0);
}

}  // namespace
