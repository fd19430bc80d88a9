// Layers of the view: defaults, the information block, clearing, flattening, and what a
// paint puts into the back buffer.

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "fake_host.h"
#include "imaging/view/imageview.h"

namespace px {
namespace {

// Fills every pixel from a Mersenne Twister seeded with the given value, so the same seed always
// gives the same picture; each pixel takes three draws, each cut to its low byte.
void FillRandom(TPxBitmap& b, uint32_t seed) {
  std::mt19937 gen(seed);
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) b.SetPixel24RGB(x, y, TRGB{uint8_t(gen()), uint8_t(gen()), uint8_t(gen())});
}

TEST(Layers, ClearLeavesOneDefaultLayerFilledWithTheBackground) {
  TImageView view;
  view.PxBitmap()->Allocate(30, 20, px24RGB);
  // Layer 0 gets an alpha value first, so the test can check that clearing drops the alpha
  // channel.
  view.PxBitmap()->SetAlpha(0, 0, 3);
  view.LayersAdd();
  view.LayersAdd();
  ASSERT_EQ(view.LayersCount(), 3);
  // These non-default settings on layer 0 show that the clear resets the layer it keeps rather
  // than carrying over its state.
  view.Layer(0)->Transparency = 9;
  view.Layer(0)->PosX = 4;
  view.Layer(0)->Operation = pxlXOR;
  view.SetBackground(clSilver);
  int heard = 0;
  // The handler counts change notices, and the clear must raise at least one.
  view.RegisterBitmapChangeEvent([&](TObject*, TPxBitmapChange) { ++heard; });

  view.LayersClear();
  EXPECT_EQ(view.LayersCount(), 1);
  EXPECT_EQ(view.LayersCurrent(), 0);
  EXPECT_GE(heard, 1);
  const TPxLayer& l = *view.CurrentLayer();
  EXPECT_EQ(l.Transparency, 255);
  EXPECT_TRUE(l.Visible);
  EXPECT_EQ(l.Operation, pxlNormal);
  EXPECT_EQ(l.PosX, 0);
  EXPECT_EQ(l.PosY, 0);
  EXPECT_FALSE(l.VisibleBox);
  EXPECT_TRUE(l.Locked);
  TPxBitmap* b = view.PxBitmap();
  // The view's picture and the current layer's bitmap are the same object, and it keeps the 30 x
  // 20 size from the allocation while its pixels become the background.
  EXPECT_EQ(b, l.Bitmap);
  EXPECT_EQ(b->Width(), 30);
  EXPECT_EQ(b->Height(), 20);
  EXPECT_FALSE(b->HasAlphaChannel());
  // Silver is 192 in each channel, and the far corner (29, 19) shows the fill reached the last row
  // and column.
  EXPECT_EQ(b->Pixel24RGB(29, 19), (TRGB{192, 192, 192}));
}

TEST(Layers, InformationBlockRoundTrip) {
  TImageView view;
  // A 5 x 4 paletted bitmap, so the round trip must carry the palette as well as the indices.
  TPxBitmap bitmap(5, 4, px8p);
  TPxLayer layer(&view, bitmap);
  layer.Bitmap->SetPalette(3, TRGB{1, 2, 3});
  // The value x * 7 + y is distinct for every cell of the 5 x 4 grid, from 0 to 31, so a swapped
  // row or column would show.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) layer.Bitmap->SetPixel8(x, y, static_cast<uint8_t>(x * 7 + y));
  layer.ResizedWidth = 11, layer.ResizedHeight = 12;
  layer.Visible = false, layer.VisibleBox = false, layer.Selectable = false;
  layer.Transparency = 77, layer.PosX = -3, layer.PosY = 9;
  layer.ClientAreaBox = TRect{1, 2, 3, 4};
  layer.Cropped = true, layer.Locked = true;
  layer.Magnify = TPxLayerMagnification{true, 3.5, pxmEllipse, pxmBackgroundLayer};
  layer.Operation = pxlScreen;
  layer.UserDataTag = 0xDEADBEEF;
  layer.ResampleFilter = rfLanczos3, layer.UseResampleFilter = true;
  layer.Name = "shadow layer";
  layer.IsMask = true, layer.DrawOuter = true;
  layer.SetRotate(30), layer.RotateCenterX = 0.25, layer.RotateCenterY = 0.75;

  TPxMemoryStream stream;
  // With true, the block also carries the bitmap, which is why the expected size below adds
  // CalcRAWSize.
  layer.SaveInfo(stream, true);
  // The fixed part: 4 + 16 + 8 + 3 + 4 + 8 + 16 + 2 + 24 + 1 + 4 + 2 + 4 + name + 2 + 24 + 1.
  const int64_t fixed = 123 + static_cast<int64_t>(layer.Name.size());
  EXPECT_EQ(stream.Size(), fixed + layer.Bitmap->CalcRAWSize());
  int32_t length;
  // The first four bytes, read in the machine's byte order, hold the length of the whole block
  // with the bitmap included.
  std::memcpy(&length, stream.Memory(), 4);
  EXPECT_EQ(length, stream.Size());
  // Offset 85 is the sum of the first nine fixed fields, and it holds the blend operation as a
  // single byte.
  EXPECT_EQ(stream.Memory()[4 + 16 + 8 + 3 + 4 + 8 + 16 + 2 + 24], pxlScreen);

  TPxBitmap other(1, 1, px24RGB);
  // The target starts with a different 1 x 1 24-bit bitmap, so every checked property must come
  // from the stream.
  TPxLayer copy(&view, other);
  // Rewind first, because LoadInfo reads from the current position.
  stream.SetPosition(0);
  ASSERT_TRUE(copy.LoadInfo(stream));
  EXPECT_EQ(copy.GUID, layer.GUID);
  EXPECT_EQ(copy.ResizedWidth, 11);
  EXPECT_EQ(copy.ResizedHeight, 12);
  EXPECT_FALSE(copy.Visible);
  EXPECT_FALSE(copy.Selectable);
  EXPECT_EQ(copy.Transparency, 77);
  EXPECT_EQ(copy.PosX, -3);
  EXPECT_EQ(copy.ClientAreaBox, (TRect{1, 2, 3, 4}));
  EXPECT_TRUE(copy.Cropped);
  EXPECT_TRUE(copy.Magnify.Enabled);
  EXPECT_EQ(copy.Magnify.Rate, 3.5);
  EXPECT_EQ(copy.Magnify.Style, pxmEllipse);
  EXPECT_EQ(copy.Operation, pxlScreen);
  EXPECT_EQ(copy.UserDataTag, 0xDEADBEEFu);
  EXPECT_EQ(copy.ResampleFilter, rfLanczos3);
  EXPECT_EQ(copy.Name, "shadow layer");
  EXPECT_TRUE(copy.IsMask);
  EXPECT_EQ(copy.Rotate(), 30);
  EXPECT_EQ(copy.RotateCenterY, 0.75);
  // The pixel format and palette come from the stream and replace the target's own 24-bit bitmap.
  EXPECT_EQ(copy.Bitmap->PixelFormat(), px8p);
  EXPECT_EQ(copy.Bitmap->Palette(3), (TRGB{1, 2, 3}));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(copy.Bitmap->Pixel8(x, y), layer.Bitmap->Pixel8(x, y));

  // A cut block is refused.
  TPxMemoryStream cut(std::span<const uint8_t>(stream.Memory(), 60));
  // This 60-byte prefix is shorter than the length in its first four bytes, and LoadInfo must
  // report failure for it.
  EXPECT_FALSE(copy.LoadInfo(cut));
}

TEST(Layers, RotationOfWholeTurnsIsStoredAsZero) {
  TImageView view;
  // A fresh view already has one current layer, so nothing needs adding.
  TPxLayer& l = *view.CurrentLayer();
  // 720 degrees is two whole turns and reads back as 0, while -90 keeps its sign instead of
  // becoming 270.
  l.SetRotate(720);
  EXPECT_EQ(l.Rotate(), 0);
  l.SetRotate(-90);
  EXPECT_EQ(l.Rotate(), -90);
}

TEST(Layers, FlatteningAnOpaquePictureCopiesIt) {
  TImageView view;
  TPxBitmap* b = view.PxBitmap();
  b->Allocate(64, 48, px24RGB);
  FillRandom(*b, 5);
  view.Update();
  // One target is smaller and one larger than the 64 x 48 picture; LayersDrawTo resizes it to the
  // flattened size either way, and the white fill must not show through an opaque picture.
  for (const auto& [w, h] : {std::pair{10, 10}, std::pair{200, 100}}) {
    TPxBitmap dest(w, h, px24RGB);
    dest.Fill(clWhite);
    view.LayersDrawTo(dest);
    ASSERT_EQ(dest.Width(), 64);
    ASSERT_EQ(dest.Height(), 48);
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x) ASSERT_EQ(dest.Pixel24RGB(x, y), b->Pixel24RGB(x, y)) << x << "," << y;
    EXPECT_FALSE(dest.HasAlphaChannel());
  }
  // The view's own state is back as it was.
  EXPECT_EQ(view.Zoom(), 100);
  EXPECT_EQ(view.LayersCount(), 1);
}

TEST(Layers, FlatteningBlendsAlphaOverWhite) {
  TImageView view;
  TPxBitmap* b = view.PxBitmap();
  b->Allocate(4, 1, px24RGB);
  b->Fill(0);
  b->SetAlpha(0, 0, 128);
  b->SetAlpha(1, 0, 0);
  b->SetAlpha(2, 0, 255);
  view.Update();
  TPxBitmap dest(4, 1, px24RGB);
  dest.Fill(clWhite);
  view.LayersDrawTo(dest);
  EXPECT_EQ(dest.Pixel24RGB(0, 0).r, 127);  // 255 + floor(128 x (0 - 255) / 256)
  // Alpha 0 leaves the white target untouched.
  EXPECT_EQ(dest.Pixel24RGB(1, 0).r, 255);
  EXPECT_EQ(dest.Pixel24RGB(2, 0).r, 0);  // a weight of 255 does not quite reach 0 from 255
}

TEST(Layers, FlatteningMakesRoomForLayersAtNegativePositions) {
  TImageView view;
  view.PxBitmap()->Allocate(10, 10, px24RGB);
  view.PxBitmap()->Fill(clRed);
  // The added layer comes out 10 x 10 like layer 0, as the 15 x 13 result below shows.
  const int second = view.LayersAdd();
  TPxLayer& l = *view.Layer(second);
  l.Bitmap->Fill(clBlue);
  l.PosX = -5;
  l.PosY = 3;
  // This 1 x 1 target is grown to the union of both layers.
  TPxBitmap dest(1, 1, px24RGB);
  dest.Fill(clWhite);
  view.LayersDrawTo(dest);
  // The blue layer at x -5 shifts everything right by 5, so red covers columns 5..14 and blue
  // 0..9, giving 15; rows are red 0..9 and blue 3..12, giving 13.
  EXPECT_EQ(dest.Width(), 15);
  EXPECT_EQ(dest.Height(), 13);
  EXPECT_EQ(dest.Pixel24RGB(0, 3), (TRGB{255, 0, 0}));   // blue layer at the left
  EXPECT_EQ(dest.Pixel24RGB(12, 0), (TRGB{0, 0, 255}));  // red layer 0 shifted right
  // The top-left corner lies outside both layers, so it keeps the white.
  EXPECT_EQ(dest.Pixel24RGB(0, 0), (TRGB{255, 255, 255}));
}

TEST(Layers, PaintShowsPicturePixelsThroughTheTables) {
  // The fake host gives the view a 120 x 90 client area and a back buffer to paint into.
  pxtest::FakeHost host(120, 90);
  TImageView view(&host);
  TPxBitmap* b = view.PxBitmap();
  b->Allocate(30, 20, px24RGB);
  FillRandom(*b, 9);
  view.SetBackground(clSilver);
  view.Update();
  // At each zoom, every back-buffer pixel inside the destination rectangle must equal the picture
  // pixel that XScr2Bmp and YScr2Bmp map it to, so the drawing and the coordinate conversions must
  // agree.
  for (double zoom : {100.0, 300.0, 50.0}) {
    SCOPED_TRACE(zoom);
    view.SetZoom(zoom);
    view.Paint();
    TPxBitmap& back = view.BackBuffer();
    ASSERT_EQ(back.Width(), host.ClientWidth());
    const TRect dst = view.DestinationArea();
    for (int y = dst.Top; y < dst.Bottom; ++y)
      for (int x = dst.Left; x < dst.Right; ++x)
        ASSERT_EQ(back.Pixel24RGB(x, y), b->Pixel24RGB(view.XScr2Bmp(x), view.YScr2Bmp(y))) << x << "," << y;
    // Only when the picture starts right of column 0 is the top-left pixel background, and it is
    // silver at 192.
    if (dst.Left > 0) {
      EXPECT_EQ(back.Pixel24RGB(0, 0), (TRGB{192, 192, 192}));
    }
  }
}

TEST(Layers, TooSmallPicturesAreNotDrawn) {
  // A 1 x 1 picture must leave the black background at the destination's corner, while a 1 x 2
  // picture shows its white pixel there.
  for (const auto& [w, h, drawn] : {std::tuple{1, 1, false}, std::tuple{1, 2, true}}) {
    // Each case builds its own host and view, so nothing carries over from the previous one.
    pxtest::FakeHost host(20, 20);
    TImageView view(&host);
    view.SetBackground(clBlack);
    view.PxBitmap()->Allocate(w, h, px24RGB);
    view.PxBitmap()->Fill(clWhite);
    view.Update();
    view.Paint();
    const TRect dst = view.DestinationArea();
    EXPECT_EQ(view.BackBuffer().Pixel24RGB(dst.Left, dst.Top) == (TRGB{255, 255, 255}), drawn) << w << "x" << h;
  }
}

}  // namespace
}  // namespace px

#include "imaging/io/imageio.h"
#include "imaging/proc/imageproc.h"

namespace px {
namespace {

TEST(ViewObjects, HandlersSetLaterReachTheExistingObjects) {
  TImageView view;
  TImageIO* io = view.IO();
  TImageProc* proc = view.Proc();
  int progress = 0, finished = 0;
  // IO() and Proc() were fetched before these handlers were set, yet both must receive them, so
  // each handler is called twice in all.
  view.SetOnProgress([&](TObject*, int) { ++progress; });
  view.SetOnFinishWork([&](TObject*) { ++finished; });
  // Asserting first avoids calling an empty handler.
  ASSERT_TRUE(io->OnProgress && proc->OnProgress);
  io->OnProgress(nullptr, 5);
  proc->OnProgress(nullptr, 5);
  io->OnFinishWork(nullptr);
  proc->OnFinishWork(nullptr);
  EXPECT_EQ(progress, 2);
  EXPECT_EQ(finished, 2);
}

// ---- the list operations ----

// A view of 40 x 30 with layers named A, B, C... over layer 0, each a solid colour.
struct LayerStack {
  // Layer 0 is 40 x 30 and dark grey; each extra layer is 8 x 6, and as the current layer right
  // after LayersAdd, it is the bitmap that PxBitmap() fills.
  explicit LayerStack(int extra) {
    view.SetBackground(clWhite);
    view.PxBitmap()->Allocate(40, 30, px24RGB);
    view.PxBitmap()->Fill(double(0x0A0A0A));
    view.CurrentLayer()->Name = "0";
    for (int i = 0; i < extra; ++i) {
      const int at = view.LayersAdd(8, 6, px24RGB);
      view.Layer(at)->Name = std::string(1, char('A' + i));
      // TColor keeps red in the low byte, so shifting by 16 puts 50, 100, 150 and so on into the
      // blue byte for A, B, C.
      view.PxBitmap()->Fill(double((50 * (i + 1)) << 16));  // blue
    }
  }
  // Joins the names from index 0 upward, giving strings such as "0ABC".
  std::string Names() const {
    std::string out;
    for (int i = 0; i < view.LayersCount(); ++i) out += view.Layer(i)->Name;
    return out;
  }
  TImageView view;
};

TEST(Layers, AddInsertRemoveAndMoveKeepTheCurrentLayerRight) {
  LayerStack s(3);  // 0 A B C, C current
  EXPECT_EQ(s.Names(), "0ABC");
  EXPECT_EQ(s.view.LayersCurrent(), 3);
  EXPECT_EQ(s.view.PxBitmap()->Width(), 8);
  // TRGB lists blue first, so {150, 0, 0} is C's blue of 150.
  EXPECT_EQ(s.view.PxBitmap()->Pixel24RGB(0, 0), (TRGB{150, 0, 0}));

  // The inserted layer takes index 1 and becomes current; it is shaped like C and filled with
  // white, so pixel (7, 5) exists and is white.
  EXPECT_EQ(s.view.LayersInsert(1), 1);  // a new layer shaped like C, filled with the background
  s.view.CurrentLayer()->Name = "I";
  EXPECT_EQ(s.Names(), "0IABC");
  EXPECT_EQ(s.view.PxBitmap()->Pixel24RGB(7, 5), (TRGB{255, 255, 255}));

  s.view.SetLayersCurrent(3);  // B
  // Moving B from 3 to 0 keeps B current, and the view's picture follows it to index 0.
  s.view.LayersMove(3, 0);
  EXPECT_EQ(s.Names(), "B0IAC");
  EXPECT_EQ(s.view.CurrentLayer()->Name, "B");
  EXPECT_EQ(s.view.PxBitmap(), s.view.Layer(0)->Bitmap);

  // A mask layer goes with the layer below it.
  s.view.Layer(4)->IsMask = true;  // C is A's mask
  // Removing A at index 3 also takes C, its mask above, so "B0IAC" becomes "B0I", and B stays
  // current.
  s.view.LayersRemove(3);
  EXPECT_EQ(s.Names(), "B0I");
  EXPECT_EQ(s.view.CurrentLayer()->Name, "B");
  // Removing the current layer B leaves "0I", and the view's picture is the new current layer's
  // bitmap.
  s.view.LayersRemove(0);
  EXPECT_EQ(s.Names(), "0I");
  EXPECT_EQ(s.view.PxBitmap(), s.view.CurrentLayer()->Bitmap);
  s.view.LayersRemove(1);
  s.view.LayersRemove(0);  // never the only layer
  EXPECT_EQ(s.Names(), "0");
  // With one layer left, -1 and 5 are out of range, and both move and remove leave the list alone.
  for (int bad : {-1, 5}) s.view.LayersMove(bad, 0), s.view.LayersRemove(bad);
  EXPECT_EQ(s.view.LayersCount(), 1);
}

TEST(Layers, AddTakesACopyOrTheBitmapItself) {
  TImageView view;
  view.PxBitmap()->Allocate(4, 4, px24RGB);
  TPxBitmap mine(3, 2, px8g);
  mine.Fill(0x404040);
  // Passing a reference makes a copy in a new layer, which keeps the 8-bit grey format.
  view.LayersAdd(mine);
  EXPECT_NE(view.PxBitmap(), &mine);
  EXPECT_EQ(view.PxBitmap()->PixelFormat(), px8g);
  auto given = std::make_unique<TPxBitmap>(5, 5, px24RGB);
  TPxBitmap* raw = given.get();
  // Passing a unique_ptr hands that very bitmap to the view, which returns index 2 and makes the
  // layer current.
  EXPECT_EQ(view.LayersAdd(std::move(given)), 2);
  EXPECT_EQ(view.PxBitmap(), raw);
}

TEST(Layers, MergeDrawsTwoLayersIntoTheLowerOne) {
  LayerStack s(2);  // 0 A B; A and B 8 x 6
  TPxLayer& a = *s.view.Layer(1);
  TPxLayer& b = *s.view.Layer(2);
  // A covers x 2..9 and B covers x 6..13, both on rows 3..8.
  a.PosX = 2, a.PosY = 3;
  b.PosX = 6, b.PosY = 3;
  b.Transparency = 255;
  // Merging B (index 2) into A (index 1) removes B and leaves A current, sized to the union and
  // placed at A's old x.
  s.view.LayersMerge(2, 1);
  EXPECT_EQ(s.Names(), "0A");
  EXPECT_EQ(s.view.LayersCurrent(), 1);
  TPxBitmap& m = *s.view.PxBitmap();
  EXPECT_EQ(m.Width(), 12);  // from x 2 to 14
  EXPECT_EQ(m.Height(), 6);
  EXPECT_EQ(s.view.Layer(1)->PosX, 2);
  EXPECT_EQ(m.Pixel24RGB(0, 0), (TRGB{50, 0, 0}));    // A alone
  // Merged column 5 is world x 7, where B overlaps A; B's transparency of 255 hides A completely,
  // which leaves B's 100.
  EXPECT_EQ(m.Pixel24RGB(5, 2), (TRGB{100, 0, 0}));   // B over A
  // Column 11 is world x 13, past A's last column 9.
  EXPECT_EQ(m.Pixel24RGB(11, 5), (TRGB{100, 0, 0}));  // B alone
}

TEST(Layers, FindLayerAtAndTheCoordinateConversions) {
  pxtest::FakeHost host(200, 200);
  TImageView view(&host);
  // Without centring the picture starts at the client origin, so at 200 % a client coordinate is
  // twice the picture coordinate.
  view.SetCenter(false);
  view.PxBitmap()->Allocate(100, 100, px24RGB);
  view.LayersAdd(20, 10, px24RGB);
  TPxLayer& top = *view.CurrentLayer();
  top.PosX = 30, top.PosY = 40;
  // The layer is shown 40 wide while its bitmap stays 20 wide; its height stays 10.
  top.SetWidth(40);  // shown twice as wide as its bitmap
  view.SetZoom(200);
  view.Update();
  // Layer 0's pixel (35, 45) is at client (70, 90) at 200 %; the top layer covers it.
  EXPECT_EQ(view.FindLayerAt(70, 90), 1);
  // Client (10, 10) is layer 0 pixel (5, 5), outside the top layer's columns 30..69 and rows
  // 40..49.
  EXPECT_EQ(view.FindLayerAt(10, 10), 0);
  top.Visible = false;
  // A hidden layer is skipped, so the point falls through to layer 0.
  EXPECT_EQ(view.FindLayerAt(70, 90), 0);
  // A point off every layer gives -1.
  EXPECT_EQ(view.FindLayerAt(1000, 1000), -1);
  EXPECT_EQ(top.ConvXScr2Bmp(70), 2);  // (35 - 30) / 2
  // The height is not stretched, so the row is simply 45 - 40.
  EXPECT_EQ(top.ConvYScr2Bmp(90), 5);
  // In the other direction, layer column 2 lands on layer 0 column 30 + 2 x 2 = 34.
  EXPECT_EQ(top.ConvXBmp2Scr(2), view.XBmp2Scr(34));
  EXPECT_EQ(top.ConvYBmp2Scr(5), view.YBmp2Scr(45));
}

TEST(Layers, TheWholeListGoesToAStreamAndBack) {
  LayerStack s(2);
  s.view.Layer(1)->PosX = 7;
  s.view.Layer(2)->Transparency = 99;
  // Making layer 1 current checks that the stream keeps the current index as well as the layers.
  s.view.SetLayersCurrent(1);
  TPxMemoryStream stream;
  s.view.LayersSaveToStream(stream);

  TImageView other;
  stream.SetPosition(0);
  ASSERT_TRUE(other.LayersLoadFromStream(stream));
  ASSERT_EQ(other.LayersCount(), 3);
  EXPECT_EQ(other.LayersCurrent(), 1);
  EXPECT_EQ(other.Layer(1)->PosX, 7);
  EXPECT_EQ(other.Layer(2)->Transparency, 99);
  EXPECT_EQ(other.Layer(1)->Name, "A");
  EXPECT_EQ(other.Layer(2)->Bitmap->Pixel24RGB(3, 3), (TRGB{100, 0, 0}));
  // Layer 0 keeps its 40 x 30 size, which differs from the 8 x 6 of A and B.
  EXPECT_EQ(other.Layer(0)->Bitmap->Width(), 40);

  // Not layers, or cut short: false, and the view keeps at least one layer.
  const std::vector<uint8_t> all(stream.Memory(), stream.Memory() + stream.Size());
  // The cuts are empty, a few bytes, half the stream and one byte short, and each must fail.
  for (size_t cut : {size_t{0}, size_t{5}, size_t{20}, all.size() / 2, all.size() - 1}) {
    TPxMemoryStream part{std::span<const uint8_t>(all.data(), cut)};
    TImageView v;
    EXPECT_FALSE(v.LayersLoadFromStream(part)) << cut;
    EXPECT_GE(v.LayersCount(), 1);
    // Even after a failed load, the view's picture is the current layer's bitmap.
    EXPECT_EQ(v.PxBitmap(), v.CurrentLayer()->Bitmap);
  }
}

}  // namespace
}  // namespace px
