// The undo and redo store: limits, positions, captions, restoring pictures, layers and
// selections, and the temporary files of picture snapshots.

#include "imaging/view/imageview.h"
#include "parallel_test_util.h"
#include "proc_test_util.h"

namespace px {
namespace {

using pxtest::EventLog;
using pxtest::TestView;

class UndoTest : public pxtest::BufferTest {
 protected:
  // A view showing a 6 x 4 picture whose pixel (0, 0) holds value in all channels.
  static void Show(TImageView& view, uint8_t value) {
    TPxBitmap* b = view.PxBitmap();
    b->Allocate(6, 4, px24RGB);
    b->Fill(RGBToColor(value, value, value));
    view.Update();
  }
  static int Value(TPxBitmap* b) { return b->Pixel24RGB(0, 0).r; }
};

TEST_F(UndoTest, LimitKeepsTheNewestEntries) {
  TImageView view;
  Show(view, 0);
  TImageProc* proc = view.Proc();
  proc->SetUndoLimit(25);
  // Operation i works on the picture with value i; its snapshot keeps that value.
  for (int i = 0; i < 26; ++i) {
    view.PxBitmap()->Fill(RGBToColor(uint8_t(i), 0, 0));
    proc->Rotate(180);
  }
  ASSERT_EQ(proc->UndoCount(), 25);
  EXPECT_EQ(proc->UndoCaptions(0), "Rotate 180.00");
  EXPECT_EQ(proc->UndoCaptions(25), "");
  proc->UndoAt(24);
  EXPECT_EQ(Value(view.PxBitmap()), 1);  // the first operation's snapshot (value 0) is gone
  proc->UndoAt(0);
  EXPECT_EQ(Value(view.PxBitmap()), 25);

  // Lowering the limit trims at the next push, down to the new limit.
  proc->SetUndoLimit(3);
  EXPECT_EQ(proc->UndoCount(), 25);
  proc->SaveUndo();
  EXPECT_EQ(proc->UndoCount(), 3);

  // The default limit keeps only the latest snapshot; 0 keeps none and says nothing.
  TImageProc fresh(&view);
  fresh.SetAttachedImageView(&view);
  EventLog log(fresh);
  fresh.Flip(fdHorizontal);
  fresh.Flip(fdHorizontal);
  EXPECT_EQ(fresh.UndoCount(), 1);
  fresh.SetUndoLimit(0);
  fresh.SaveUndo();
  fresh.SaveRedo();
  EXPECT_EQ(fresh.UndoCount(), 1);
  EXPECT_EQ(fresh.RedoCount(), 0);
  EXPECT_EQ(log.saved.size(), 2u);  // the two flips only

  // A negative limit cannot make trimming run forever: the stack empties, then takes one.
  fresh.SetUndoLimit(-1);
  fresh.SaveUndo();
  EXPECT_EQ(fresh.UndoCount(), 1);
}

TEST_F(UndoTest, UndoRestoresWithoutRemovingUntilCleared) {
  TImageView view;
  Show(view, 10);
  TImageProc* proc = view.Proc();
  proc->SetUndoLimit(5);
  proc->SaveUndo();  // 10
  view.PxBitmap()->Fill(RGBToColor(20, 20, 20));
  proc->SaveUndo();  // 20
  view.PxBitmap()->Fill(RGBToColor(30, 30, 30));

  EventLog log(*proc);
  proc->Undo(false);
  EXPECT_EQ(Value(view.PxBitmap()), 20);
  view.PxBitmap()->Fill(RGBToColor(99, 99, 99));
  proc->Undo(false);
  EXPECT_EQ(Value(view.PxBitmap()), 20);
  EXPECT_EQ(proc->UndoCount(), 2);
  proc->ClearUndo();
  proc->Undo(false);
  EXPECT_EQ(Value(view.PxBitmap()), 10);
  EXPECT_TRUE(log.saved.empty());  // restoring saves nothing and finishes nothing
  EXPECT_EQ(log.finished, 0);
  EXPECT_TRUE(log.progress.empty());

  // Positions out of range do nothing.
  proc->UndoAt(1);
  proc->UndoAt(-1);
  EXPECT_EQ(Value(view.PxBitmap()), 10);
}

TEST_F(UndoTest, AutoRedoSavesTheCurrentStateForRedo) {
  TImageView view;
  Show(view, 10);
  TImageProc* proc = view.Proc();
  proc->SetUndoLimit(5);
  proc->SaveUndo();
  view.PxBitmap()->Fill(RGBToColor(50, 50, 50));
  proc->Undo(true);
  EXPECT_EQ(Value(view.PxBitmap()), 10);
  ASSERT_EQ(proc->RedoCount(), 1);
  EXPECT_TRUE(proc->CanRedo());
  EXPECT_EQ(proc->RedoPeekAt(0), pxuImage);
  proc->Redo();
  EXPECT_EQ(Value(view.PxBitmap()), 50);
  proc->SaveRedoCaptioned("again", pxuImage);
  EXPECT_EQ(proc->RedoCaptions(0), "again");
  EXPECT_EQ(proc->RedoCaptions(1), "");
  proc->ClearRedoAt(1);
  EXPECT_EQ(proc->RedoCaptions(0), "again");
  proc->ClearAllRedo();
  EXPECT_FALSE(proc->CanRedo());
}

TEST_F(UndoTest, SmallPicturesGiveNoSnapshot) {
  TPxBitmap b(1, 100, px24RGB);
  TImageProc proc(&b);
  proc.SetAttachedPxBitmap(&b);
  EventLog log(proc);
  proc.SaveUndo(pxuImage);
  EXPECT_EQ(proc.UndoCount(), 0);
  EXPECT_EQ(log.saved, std::vector<TPxUndoSource>{pxuImage});  // the event still fires
  proc.SaveUndoCaptioned("Flip", pxuImage);
  EXPECT_EQ(log.saved.size(), 1u);  // but not for the captioned save
  proc.HSLvar(40, 0, 0);            // processed all the same
  EXPECT_EQ(proc.UndoCount(), 0);
  EXPECT_EQ(log.finished, 1);
}

TEST_F(UndoTest, CaptionsByPositionAndPeekFromTheOldest) {
  TPxBitmap b(4, 4, px24RGB);
  b.Fill(clWhite);
  TImageProc proc;
  proc.SetAttachedPxBitmap(&b);
  proc.SaveUndoCaptioned("Flip", pxuImage);
  EXPECT_EQ(proc.UndoCaptions(0), "Flip");
  EXPECT_EQ(proc.UndoCaptions(1), "");
  EXPECT_EQ(proc.UndoCaptions(-1), "");

  // Peeking counts from the oldest entry, restoring from the newest.
  TestView view;
  view.picture.Allocate(4, 4, px24RGB);
  view.picture.Fill(clRed);
  view.Select(1, 1, 2, 2);
  TImageProc p2(&view);
  p2.SetAttachedImageView(&view);
  p2.SetUndoLimit(5);
  p2.SaveUndo(pxuImage);
  p2.SaveUndo(pxuSelection);
  EXPECT_EQ(p2.UndoPeekAt(0), pxuImage);
  EXPECT_EQ(p2.UndoPeekAt(1), pxuSelection);
  EXPECT_EQ(p2.UndoPeekAt(2), pxuUnknown);
  view.picture.Fill(clBlue);
  view.Select(0, 0, 3, 3);
  p2.UndoAt(0);  // the selection
  EXPECT_EQ(view.selection.Rect(), (TRect{1, 1, 3, 3}));
  EXPECT_EQ(view.picture.Pixel24RGB(0, 0), ColorToTRGB(clBlue));
  p2.ClearUndoAt(1);  // the oldest: the picture
  EXPECT_EQ(p2.UndoPeekAt(0), pxuSelection);
  EXPECT_EQ(p2.UndoCount(), 1);
}

TEST_F(UndoTest, SnapshotBeforeConversionBringsBackTheFormat) {
  TImageView view;
  view.PxBitmap()->Allocate(5, 3, px8g);
  pxtest::FillRandom(*view.PxBitmap(), 6);
  TPxBitmap before(*view.PxBitmap());
  TImageProc* proc = view.Proc();
  proc->HSLvar(100, 0, 0);
  EXPECT_EQ(view.PxBitmap()->PixelFormat(), px24RGB);
  EXPECT_EQ(proc->UndoCaptions(0), "HSLvar 100, 0, 0");
  proc->Undo(false);
  EXPECT_EQ(view.PxBitmap()->PixelFormat(), px8g);
  EXPECT_TRUE(pxtest::SamePixels(*view.PxBitmap(), before));
}

TEST_F(UndoTest, PictureSnapshotsLiveInTemporaryFilesThatGoWithTheirEntries) {
  const int baseline = pxtest::OpenDescriptorCount();
  {
    TPxBitmap b(8, 8, px24RGB);
    b.Fill(clRed);
    b.SetAlpha(1, 1, 40);
    TImageProc proc;
    proc.SetAttachedPxBitmap(&b);
    proc.SetUndoLocation(pxMemory);  // a file all the same: the threshold is 0
    proc.SetUndoLimit(3);
    for (int i = 0; i < 3; ++i) proc.SaveUndo();
    const int three = pxtest::OpenDescriptorCount();
    EXPECT_GE(three - baseline, 3);
    proc.SaveUndo();  // trims one: as many files as before
    EXPECT_EQ(pxtest::OpenDescriptorCount(), three);
    proc.ClearUndo();
    EXPECT_LT(pxtest::OpenDescriptorCount(), three);
    proc.SaveUndo();

    // The snapshot restores the alpha channel, and removes one added since.
    b.Fill(clBlue);
    b.RemoveAlphaChannel(false, clWhite);
    proc.Undo();
    EXPECT_EQ(b.Pixel24RGB(0, 0), ColorToTRGB(clRed));
    ASSERT_TRUE(b.HasAlphaChannel());
    EXPECT_EQ(b.Alpha(1, 1), 40);
  }
  EXPECT_EQ(pxtest::OpenDescriptorCount(), baseline);  // destroying the object clears both stacks
}

// Neither a temporary file nor memory for the copy: no entry, so undo cannot empty the picture.
TEST_F(UndoTest, SnapshotWithoutStorageIsNotKept) {
  TPxBitmap b(8, 8, px24RGB);
  b.Fill(clRed);
  TImageProc proc;
  proc.SetAttachedPxBitmap(&b);
  EventLog log(proc);
  PxBitmapSettings().TempDirectory = fTemp.Path() / "missing";
  SetPxAllocationFailureHook([](size_t) { return true; });
  proc.SaveUndo();
  SetPxAllocationFailureHook({});
  EXPECT_EQ(proc.UndoCount(), 0);
  EXPECT_EQ(log.saved.size(), 1u);
  proc.Undo();
  EXPECT_EQ(b.Pixel24RGB(7, 7), ColorToTRGB(clRed));
}

TEST_F(UndoTest, PictureSnapshotGoesBackToItsLayerOrTheLastOne) {
  TImageView view;
  Show(view, 1);
  view.LayersAdd();
  view.LayersAdd();
  view.LayersAdd();  // layers 0 .. 3, layer 3 current
  view.PxBitmap()->Fill(RGBToColor(33, 33, 33));
  TImageProc* proc = view.Proc();
  proc->SetUndoLimit(5);
  proc->SaveUndo();  // keeps the layer index with the snapshot...

  view.SetLayersCurrent(1);  // ...so undo goes to layer 3 while layer 1 is current
  view.PxBitmap()->Fill(RGBToColor(11, 11, 11));
  view.Layer(3)->Bitmap->Fill(0);
  proc->Undo();
  EXPECT_EQ(Value(view.Layer(3)->Bitmap), 33);
  EXPECT_EQ(Value(view.Layer(1)->Bitmap), 11);

  // With layers 2 and 3 gone, into the last remaining layer.
  view.LayersClear();
  view.LayersAdd();
  ASSERT_EQ(view.LayersCount(), 2);
  view.SetLayersCurrent(0);
  proc->Undo();
  EXPECT_EQ(Value(view.Layer(1)->Bitmap), 33);

  // A bare picture has no layer index: undo goes to the object's own picture.
  TPxBitmap bare(3, 3, px24RGB);
  bare.Fill(clBlack);
  TImageProc alone;
  alone.SetAttachedPxBitmap(&bare);
  alone.SaveUndo();
  bare.Fill(clWhite);
  alone.Undo();
  EXPECT_EQ(bare.Pixel24RGB(2, 2), ColorToTRGB(clBlack));
}

TEST_F(UndoTest, LayerSnapshotsRestoreByIdentity) {
  TImageView view;
  Show(view, 5);
  view.LayersAdd();  // layer 1 current
  view.PxBitmap()->Fill(RGBToColor(7, 7, 7));
  view.Layer(0)->PosX = 3;
  view.Layer(1)->Transparency = 100;
  TImageProc* proc = view.Proc();
  proc->SetUndoLimit(5);
  proc->SaveUndo(pxuLayer);
  proc->SaveUndo(pxuFullLayer);

  view.Layer(0)->PosX = 40;
  view.Layer(1)->Transparency = 9;
  view.PxBitmap()->Fill(RGBToColor(70, 70, 70));
  const int added = view.LayersAdd();  // not in the snapshots: left alone
  view.Layer(added)->Transparency = 77;

  proc->Undo();  // pxuFullLayer: properties and the current layer's pixels
  EXPECT_EQ(view.Layer(0)->PosX, 3);
  EXPECT_EQ(view.Layer(1)->Transparency, 100);
  EXPECT_EQ(Value(view.Layer(1)->Bitmap), 7);
  EXPECT_EQ(view.Layer(added)->Transparency, 77);
  EXPECT_EQ(view.LayersCount(), 3);

  view.Layer(1)->Transparency = 9;
  view.Layer(1)->Bitmap->Fill(RGBToColor(70, 70, 70));
  proc->UndoAt(1);  // pxuLayer: properties only
  EXPECT_EQ(view.Layer(1)->Transparency, 100);
  EXPECT_EQ(Value(view.Layer(1)->Bitmap), 70);
}

TEST_F(UndoTest, StreamSourcesNeedAViewThatCanSaveThem) {
  TPxBitmap b(4, 4, px24RGB);
  TImageProc bare;
  bare.SetAttachedPxBitmap(&b);
  bare.SetUndoLimit(9);
  EventLog log(bare);
  for (TPxUndoSource s : {pxuSelection, pxuLayer, pxuFullLayer, pxuObjectsAndLayers, pxuObject, pxuUnknown})
    bare.SaveUndo(s);
  EXPECT_EQ(bare.UndoCount(), 0);
  EXPECT_EQ(log.saved.size(), 6u);

  // The picture view keeps no selection and no layer stream of its own.
  TImageView view;
  Show(view, 1);
  TImageProc* proc = view.Proc();
  proc->SetUndoLimit(9);
  proc->SaveUndo(pxuSelection);
  proc->SaveUndo(pxuObjectsAndLayers);
  EXPECT_EQ(proc->UndoCount(), 0);
}

TEST_F(UndoTest, UndoRectCopiesPartOfTheNewestPicture) {
  TPxBitmap b(6, 5, px24RGB);
  b.Fill(clRed);
  b.AlphaChannel()->Fill(90);
  TImageProc proc;
  proc.SetAttachedPxBitmap(&b);
  proc.SaveUndo();
  b.Fill(clBlue);
  b.AlphaChannel()->Fill(255);
  proc.UndoRect(1, 1, 2, 3);  // inclusive bounds
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) {
      const bool inside = x >= 1 && x <= 2 && y >= 1 && y <= 3;
      EXPECT_EQ(b.Pixel24RGB(x, y), ColorToTRGB(inside ? clRed : clBlue)) << x << ", " << y;
      EXPECT_EQ(b.Alpha(x, y), inside ? 90 : 255) << x << ", " << y;
    }
}

// The colour operations copy their snapshot's rows while they work, split over the
// threads: undo still brings back every byte, snapshot by snapshot, in memory and in
// files, on row counts that do not split evenly, with a selection, and across the
// conversion of a grey picture.
TEST_F(UndoTest, SnapshotsCopiedDuringTheWorkRestoreEveryByte) {
  struct Case {
    int width, height;
    TPxPixelFormat format;
    TPxLocation location;
    bool select;
  };
  for (const Case& c : {Case{13, 2, px24RGB, pxFile, false}, Case{31, 37, px24RGB, pxFile, false},
                        Case{517, 130, px24RGB, pxMemory, false}, Case{29, 41, px48RGB, pxFile, false},
                        Case{31, 37, px8g, pxFile, false}, Case{31, 37, px24RGB, pxFile, true}})
    for (int threads : {1, 2}) {
      SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " " << pxtest::FormatName(c.format) << " "
                                      << pxtest::LocationName(c.location) << (c.select ? " selected" : "") << ", "
                                      << threads << " threads");
      pxtest::TThreadCount use(threads);
      TestView view;
      view.picture.Allocate(c.width, c.height, c.format);
      pxtest::FillRandom(view.picture, 21);
      if (c.select) view.Select(3, 5, 20, 30);
      TImageProc proc(&view);
      proc.SetAttachedImageView(&view);
      proc.SetUndoLocation(c.location);
      proc.SetUndoLimit(25);
      const pxtest::Rows original = pxtest::CopyRows(view.picture);
      proc.DisposeChannels("GRB");
      const pxtest::Rows permuted = pxtest::CopyRows(view.picture);
      const TPxPixelFormat permutedFormat = view.picture.PixelFormat();
      proc.HSLvar(100, 0, 0);
      ASSERT_EQ(proc.UndoCount(), 2);
      proc.Undo(false);
      EXPECT_EQ(view.picture.PixelFormat(), permutedFormat);
      EXPECT_EQ(pxtest::CopyRows(view.picture), permuted);
      proc.ClearUndo();
      proc.Undo(false);
      EXPECT_EQ(view.picture.PixelFormat(), c.format);
      EXPECT_EQ(pxtest::CopyRows(view.picture), original);
    }
}

}  // namespace
}  // namespace px
