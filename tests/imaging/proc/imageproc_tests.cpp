// The processing object's frame: format admission, attachment to views and pictures, the
// view's Proc accessor, and processing through a selection.

#include "imaging/view/imageview.h"
#include "proc_test_util.h"

namespace px {
namespace {

using pxtest::EventLog;
using pxtest::TestView;

class ProcTest : public pxtest::BufferTest {};

TEST_F(ProcTest, AdmissionWalksThePreferenceListThenTheEnumeration) {
  struct Case {
    TPxPixelFormat from;
    TPxPixelFormatSet allowed;
    TPxPixelFormat expected;
  };
  const Case cases[] = {
      {px24RGB, {px24RGB}, px24RGB},          // already admitted
      {px1g, {px24RGB, px32f}, px32f},        // first of px8g, px16g, px32f, px24RGB in the set
      {px8g, {px48RGB, pxCMYK}, pxCMYK},      // px16g, px32f, px24RGB, pxCMYK, ...
      {px16g, {px24RGB, px48RGB}, px48RGB},   // px32f, px8g, px48RGB, ...
      {px24RGB, {px8g, px16g}, px16g},        // ... px8p, px16g, px8g
      {pxCIELab, {pxCMYK, px48RGB}, pxCMYK},  // px24RGB, pxCMYK, ...
      {px8p, {px8g}, px8g},                   // not in its list: from px32RGB downwards
      {px48RGB, {px1g, px32RGB}, px32RGB},    // not in its list: px32RGB comes first
      {pxnull, {px24RGB}, px24RGB},           // an empty picture only takes the format
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << pxtest::FormatName(c.from) << " -> " << pxtest::FormatName(c.expected));
    TPxBitmap b;
    if (c.from != pxnull) b.Allocate(3, 2, c.from);
    TImageProc proc;
    proc.SetAttachedPxBitmap(&b);
    EXPECT_TRUE(proc.AdmitFormat(c.allowed));
    EXPECT_EQ(b.PixelFormat(), c.expected);
  }
}

TEST_F(ProcTest, AdmissionRefusesWithoutConversionOrBitmap) {
  TPxBitmap b(3, 2, px8g);
  TImageProc proc;
  proc.SetAttachedPxBitmap(&b);
  proc.SetAutoConvertFormat(false);
  EXPECT_FALSE(proc.AdmitFormat({px24RGB}));
  EXPECT_TRUE(proc.AdmitFormat({}));
  EXPECT_EQ(b.PixelFormat(), px8g);

  proc.SetAttachedPxBitmap(nullptr);
  EventLog log(proc);
  EXPECT_FALSE(proc.AdmitFormat({}));
  proc.HSLvar(1, 0, 0);
  proc.Rotate(90);
  proc.Flip(fdHorizontal);
  proc.SaveUndo(pxuImage);
  EXPECT_EQ(log.finished, 0);
  EXPECT_TRUE(log.saved.empty());
}

TEST_F(ProcTest, AutoUndoFollowsTheOwnerAndBackgroundTheView) {
  TImageProc bare;
  EXPECT_FALSE(bare.AutoUndo());
  EXPECT_TRUE(bare.AutoConvertFormat());
  EXPECT_EQ(bare.UndoLimit(), 1);
  EXPECT_EQ(bare.UndoLocation(), pxFile);
  bare.SetBackground(clRed);
  EXPECT_EQ(bare.Background(), clRed);

  TestView view;
  view.SetBackground(clLime);
  TImageProc owned(&view);
  EXPECT_TRUE(owned.AutoUndo());
  owned.SetAttachedImageView(&view);
  EXPECT_EQ(owned.Background(), clLime);
}

TEST_F(ProcTest, FollowsTheCurrentLayerAndForgetsADestroyedView) {
  TImageProc proc;
  {
    TImageView view;
    view.PxBitmap()->Allocate(4, 4, px24RGB);
    proc.SetAttachedImageView(&view);
    EXPECT_EQ(proc.AttachedPxBitmap(), view.PxBitmap());
    view.LayersAdd();
    EXPECT_EQ(proc.AttachedPxBitmap(), view.PxBitmap());
    view.SetLayersCurrent(0);
    EXPECT_EQ(proc.AttachedPxBitmap(), view.Layer(0)->Bitmap);
  }
  EXPECT_EQ(proc.AttachedImageView(), nullptr);
  ASSERT_NE(proc.AttachedPxBitmap(), nullptr);
  proc.Flip(fdVertical);  // works on a bitmap of its own now
  EXPECT_TRUE(proc.AttachedPxBitmap()->IsEmpty());

  // Detaching from a view stops the listener.
  TImageView view;
  proc.SetAttachedImageView(&view);
  proc.SetAttachedImageView(nullptr);
  TPxBitmap* own = proc.AttachedPxBitmap();
  EXPECT_NE(own, view.PxBitmap());
  view.LayersAdd();
  EXPECT_EQ(proc.AttachedPxBitmap(), own);
}

// A platform bitmap is processed in place, through a picture that wraps its rows, and
// marked modified when an operation ends.
TEST_F(ProcTest, WorksOnAnAttachedPlatformBitmap) {
  px::TPlatformBitmap platform;
  ASSERT_TRUE(platform.SetDepth(24));
  ASSERT_TRUE(platform.SetSize(3, 2));
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      uint8_t* p = platform.Scanline(y) + 3 * x;
      p[0] = 10, p[1] = 20, p[2] = uint8_t(30 + x);  // blue, green, red
    }
  px::TImageProc proc;
  proc.SetAttachedBitmap(&platform);
  EXPECT_EQ(proc.AttachedBitmap(), &platform);
  EXPECT_FALSE(platform.Modified());
  proc.DisposeChannels("RGB");  // red and blue trade places
  const uint8_t* p = platform.Scanline(1) + 3 * 2;
  EXPECT_EQ(p[0], 32);
  EXPECT_EQ(p[2], 10);
  EXPECT_TRUE(platform.Modified());
  proc.SetAttachedPxBitmap(nullptr);
  EXPECT_EQ(proc.AttachedBitmap(), nullptr);
}

TEST_F(ProcTest, ViewProcIsCreatedOnceWithTheViewsHandlers) {
  TImageView view;
  int progress = 0, finished = 0, saved = 0;
  view.SetOnProgress([&](TObject*, int) { ++progress; });
  view.OnSaveUndo = [&](TObject*, TPxUndoSource) { ++saved; };
  TImageProc* proc = view.Proc();
  EXPECT_EQ(view.Proc(), proc);
  EXPECT_EQ(proc->AttachedImageView(), &view);
  EXPECT_EQ(proc->AttachedPxBitmap(), view.PxBitmap());
  EXPECT_TRUE(proc->AutoUndo());

  // A finish handler set later reaches the existing object; the undo handler is copied once.
  view.SetOnFinishWork([&](TObject*) { ++finished; });
  view.OnSaveUndo = nullptr;
  view.PxBitmap()->Allocate(4, 4, px24RGB);
  int changes = 0;
  view.OnImageChange = [&](TObject*) { ++changes; };
  proc->HSLvar(30, 0, 0);
  EXPECT_EQ(progress, 5);  // four rows and the final 100
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(saved, 1);
  EXPECT_EQ(changes, 1);
}

// A view with a selection: only selected pixels change, through a copy of the bounding box.
TEST_F(ProcTest, SelectionLimitsTheOperationToSelectedPixels) {
  TestView view;
  view.picture.Allocate(8, 6, px24RGB);
  pxtest::FillRandom(view.picture, 11);
  view.picture.AlphaChannel()->Fill(200);
  view.picture.AlphaChannel()->SetPixel8(3, 2, 17);
  TPxBitmap before(view.picture);
  // A bounding box 2..5 x 1..3 with a hole at (4, 2).
  view.Select(2, 1, 5, 3);
  view.selection.SetPixel(4, 2, 0);

  TImageProc proc(&view);
  proc.SetAttachedImageView(&view);
  int x1, y1, x2, y2;
  std::span<const TPoint> poly;
  TPxMask* mask;
  ASSERT_TRUE(proc.GetReSel(x1, y1, x2, y2, poly, mask));
  EXPECT_EQ((TRect{x1, y1, x2, y2}), (TRect{2, 1, 6, 4}));
  EXPECT_EQ(mask, &view.selection);

  proc.DisposeChannels("RGB");
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 8; ++x) {
      const bool selected = x >= 2 && x <= 5 && y >= 1 && y <= 3 && !(x == 4 && y == 2);
      const TRGB was = before.Pixel24RGB(x, y);
      const TRGB want = selected ? TRGB{was.r, was.g, was.b} : was;
      EXPECT_EQ(view.picture.Pixel24RGB(x, y), want) << x << ", " << y;
      EXPECT_EQ(view.picture.Alpha(x, y), before.Alpha(x, y)) << x << ", " << y;
    }
  }
  EXPECT_FALSE(view.picture.AlphaChannel()->Full());
  // The snapshot holds the whole picture, not the selection.
  EXPECT_EQ(proc.UndoCount(), 1);
  proc.Undo();
  EXPECT_TRUE(pxtest::SamePixels(view.picture, before));
}

TEST_F(ProcTest, WithoutSelectionTheRectangleIsTheWholePicture) {
  TImageView view;
  view.PxBitmap()->Allocate(7, 5, px24RGB);
  view.Update();
  TImageProc* proc = view.Proc();
  int x1 = -1, y1 = -1, x2 = -1, y2 = -1;
  std::span<const TPoint> poly;
  TPxMask* mask = reinterpret_cast<TPxMask*>(1);
  EXPECT_FALSE(proc->GetReSel(x1, y1, x2, y2, poly, mask));
  EXPECT_EQ((TRect{x1, y1, x2, y2}), (TRect{0, 0, 7, 5}));
  EXPECT_EQ(mask, nullptr);
}

}  // namespace
}  // namespace px
