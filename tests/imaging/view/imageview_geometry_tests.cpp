// Zoom, fit, placement, offsets, scroll bars, the wheel and the coordinate tables of the
// picture view, driven through a fake window.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "fake_host.h"
#include "imaging/view/imageview.h"

namespace px {
namespace {

using pxtest::FakeHost;

// A view in a window of the given outer size showing a picture of the given size.
struct ViewFixture {
  // host is declared before view, so it is constructed first, and the view gets the address of a
  // live host.
  ViewFixture(int outerW, int outerH, int picW, int picH) : host(outerW, outerH), view(&host) {
    view.PxBitmap()->Allocate(picW, picH, px24RGB);
    view.PxBitmap()->Fill(0x808080);
    // Update lays the view out for the new picture before any geometry is read.
    view.Update();
  }
  FakeHost host;
  TImageView view;
};

TEST(ImageViewGeometry, SmallPictureIsCentred) {
  ViewFixture f(500, 400, 300, 200);
  // At zoom 100 the extent is the picture size, centred at (500 - 300) / 2 = 100 and (400 - 200) /
  // 2 = 100.
  EXPECT_EQ(f.view.OffsetX(), 100);
  EXPECT_EQ(f.view.OffsetY(), 100);
  EXPECT_EQ(f.view.ExtentX(), 300);
  EXPECT_EQ(f.view.ExtentY(), 200);
  // Without centring, the picture moves to the top left corner.
  f.view.SetCenter(false);
  EXPECT_EQ(f.view.OffsetX(), 0);
  EXPECT_EQ(f.view.OffsetY(), 0);
}

TEST(ImageViewGeometry, FitValueLeavesTheMarginOfTheBackgroundStyle) {
  struct Case {
    TPxBackgroundStyle style;
    double expected;
  };
  // 100 x 50 in 818 x 600: the width decides, (818 - 2 margin) / 1.
  for (const Case c : {Case{pxbsSoftShadow, 800}, Case{pxbsCropShadow, 808}, Case{pxbsSolid, 814}}) {
    ViewFixture f(818, 600, 100, 50);
    f.view.SetBackgroundStyle(c.style);
    EXPECT_DOUBLE_EQ(f.view.GetFitValue(), c.expected) << int(c.style);
  }
  ViewFixture f(818, 600, 100, 50);
  f.view.SetBackgroundStyle(pxbsSoftShadow);
  f.view.Fit();
  EXPECT_DOUBLE_EQ(f.view.Zoom(), 800);
  // Fit enlarges and shrinks.
  ViewFixture big(818, 600, 4000, 1000);
  // Without a style set, the margin is 2 per side, as for solid. The width still decides: (600 -
  // 4) / 1000 gives 59.6, above 20.35.
  big.view.Fit();
  EXPECT_DOUBLE_EQ(big.view.Zoom(), (818 - 4) / 40.0);
}

TEST(ImageViewGeometry, ScrollBarsOnlyWhenTheZoomedPictureExceedsTheOuterSize) {
  // At zoom 100 the 390 x 290 picture fits the 400 x 300 window, so no bars are shown and there is
  // no scroll range.
  ViewFixture f(400, 300, 390, 290);
  EXPECT_FALSE(f.host.bar[pxsbHorizontal].shown);
  EXPECT_FALSE(f.host.bar[pxsbVertical].shown);
  int mx, my;
  f.view.GetMaxViewXY(mx, my);
  EXPECT_EQ(mx, 0);
  EXPECT_EQ(my, 0);

  f.view.SetZoom(200);
  EXPECT_TRUE(f.host.bar[pxsbHorizontal].shown);
  EXPECT_TRUE(f.host.bar[pxsbVertical].shown);
  EXPECT_TRUE(f.host.bar[pxsbHorizontal].enabled);
  // The bar range is 0 to 65535 whatever the picture size.
  EXPECT_EQ(f.host.bar[pxsbHorizontal].max, 65535);
  // The client shrank by the bars; the extra picture pixel of room lets the last
  // column scroll fully into view: (390 + 1) x 2 - client width.
  f.view.GetMaxViewXY(mx, my);
  EXPECT_EQ(f.view.Host()->ClientWidth(), 400 - FakeHost::kBar);
  // (390 + 1) x 2 = 782, less the 383-pixel client, gives 399.
  EXPECT_EQ(mx, 782 - (400 - FakeHost::kBar));
  EXPECT_EQ(my, 582 - (300 - FakeHost::kBar));

  f.view.SetZoom(100);
  EXPECT_FALSE(f.host.bar[pxsbHorizontal].shown);
  EXPECT_FALSE(f.host.bar[pxsbVertical].shown);

  // Bars set always visible are shown even when nothing can scroll, but they stay disabled.
  f.view.SetScrollBarsAlwaysVisible(true);
  f.view.Update();
  EXPECT_TRUE(f.host.bar[pxsbHorizontal].shown);
  EXPECT_FALSE(f.host.bar[pxsbHorizontal].enabled);
}

TEST(ImageViewGeometry, ViewOffsetClampsAndReportsOnlyRealChanges) {
  ViewFixture f(200, 200, 1000, 1000);
  std::vector<int> changing, changed;
  f.view.OnViewChanging = [&](TObject*, int what, double) { changing.push_back(what); };
  f.view.OnViewChange = [&](TObject*, int change) { changed.push_back(change); };
  int mx, my;
  f.view.GetMaxViewXY(mx, my);
  ASSERT_GT(mx, 0);
  // A 1000 x 1000 picture in a 200 x 200 window can scroll, so the maximum is positive.
  const int invalidations = f.host.invalidations;
  f.view.SetViewX(mx + 5000);
  EXPECT_EQ(f.view.ViewX(), mx);
  EXPECT_EQ(changed.size(), 1u);
  // The back buffer is redrawn; the window must be told to show it.
  EXPECT_GT(f.host.invalidations, invalidations);
  f.view.SetViewX(mx);
  // Setting the same offset again still fires OnViewChanging, but OnViewChange only follows a real
  // change.
  EXPECT_EQ(changing.size(), 2u);
  EXPECT_EQ(changed.size(), 1u);
  // Negative offsets clamp to 0.
  f.view.SetViewX(-7);
  EXPECT_EQ(f.view.ViewX(), 0);
  // The scroll bar follows in units of 65536ths of client + maximum.
  f.view.SetViewY(my);
  // The position is the offset divided by (client + maximum) / 65536, truncated.
  EXPECT_EQ(f.host.bar[pxsbVertical].position, static_cast<int>(my / ((f.view.Host()->ClientHeight() + my) / 65536.0)));
}

// A scroll moves the picture on the screen: the window is asked to repaint.
TEST(ImageViewGeometry, AScrollAsksTheWindowToRepaint) {
  ViewFixture f(200, 200, 1000, 1000);
  // Painting first gives the view a back buffer to move.
  f.view.Paint();
  for (auto code : {pxscLineDown, pxscPageDown, pxscBottom, pxscTop}) {
    SCOPED_TRACE(code);
    const int before = f.host.invalidations;
    f.view.Scroll(pxsbVertical, code, 0);
    EXPECT_GT(f.host.invalidations, before);
  }
}

// With no picture yet the view shows its background colour, not an unpainted buffer.
TEST(ImageViewGeometry, AnEmptyPicturePaintsTheBackground) {
  FakeHost host(120, 90);
  TImageView view(&host);
  // 0xC0C0C0 is 192 in each channel.
  view.SetBackground(0xC0C0C0);
  for (auto style : {pxbsSolid, pxbsSoftShadow}) {
    view.SetBackgroundStyle(style);
    view.Paint();
    TPxBitmap& back = view.BackBuffer();
    // The back buffer covers the whole 120 x 90 client.
    ASSERT_EQ(back.Width(), 120);
    for (auto [x, y] : {std::pair{0, 0}, std::pair{60, 45}, std::pair{119, 89}})
      EXPECT_EQ(back.PixelAsRGB(x, y), (TRGB{192, 192, 192})) << x << "," << y;
  }
}

TEST(ImageViewGeometry, ScrollRequestsMoveByLinePageAndThumb) {
  ViewFixture f(200, 200, 1000, 1000);
  f.view.SetZoom(300);
  f.view.SetViewX(0);
  f.view.Scroll(pxsbHorizontal, pxscLineDown, 0);
  EXPECT_EQ(f.view.ViewX(), 3);  // a line is the zoom / 100
  f.view.Scroll(pxsbHorizontal, pxscPageDown, 0);
  // A page is one client width.
  EXPECT_EQ(f.view.ViewX(), 3 + f.view.Host()->ClientWidth());
  f.view.Scroll(pxsbHorizontal, pxscTop, 0);
  EXPECT_EQ(f.view.ViewX(), 0);
  int mx, my;
  f.view.GetMaxViewXY(mx, my);
  f.view.Scroll(pxsbHorizontal, pxscBottom, 0);
  EXPECT_EQ(f.view.ViewX(), mx);
  // With tracking off, a thumb track leaves the offset where it was; only the final thumb position
  // moves it.
  f.view.HScrollBarParams().Tracking = false;
  f.view.Scroll(pxsbHorizontal, pxscThumbTrack, 100);
  EXPECT_EQ(f.view.ViewX(), mx);
  f.view.Scroll(pxsbHorizontal, pxscThumbPosition, 100);
  // Position 100 is read in 65536ths of client + maximum and rounded to the nearest pixel.
  EXPECT_EQ(f.view.ViewX(), static_cast<int>(std::nearbyint(100 * (f.view.Host()->ClientWidth() + mx) / 65536.0)));
}

TEST(ImageViewGeometry, WheelStepsAreEightPercentAndFireBeforeTheChange) {
  struct Case {
    double zoom;
    int delta;
    double asked, result;
  };
  // A positive delta zooms out by 8% and a negative one zooms in. At zoom 5 the cases ask for 4
  // and 6, a whole step, and at zoom 1 the asked 0 is refused, so the zoom stays 1.
  const Case cases[] = {
      {100, +120, 92, 92}, {100, -120, 108, 108}, {5, +120, 4, 4}, {5, -120, 6, 6}, {1, +120, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.zoom << " delta " << c.delta);
    ViewFixture f(300, 300, 100, 100);
    f.view.SetZoom(c.zoom);
    double inAsked = -1, outAsked = -1, zoomSeen = -1;
    // Each handler records the zoom still in force, which shows it runs before the change.
    f.view.OnZoomIn = [&](TObject*, double& z) { inAsked = z, zoomSeen = f.view.Zoom(); };
    f.view.OnZoomOut = [&](TObject*, double& z) { outAsked = z, zoomSeen = f.view.Zoom(); };
    f.view.MouseWheel(c.delta, TPoint{});
    EXPECT_EQ(c.delta > 0 ? outAsked : inAsked, c.asked);
    // Only the handler for the wheel's direction fires.
    EXPECT_EQ(c.delta > 0 ? inAsked : outAsked, -1);
    EXPECT_EQ(zoomSeen, c.zoom);
    EXPECT_EQ(f.view.Zoom(), c.result);
  }
}

// Zooming about the mouse keeps the picture pixel under the mouse where it was.
TEST(ImageViewGeometry, WheelZoomAboutTheMouse) {
  ViewFixture f(300, 200, 1000, 800);
  f.view.SetZoom(100);
  f.view.SetViewXY(200, 150);
  // Zooming about the mouse keeps the picture pixel under the cursor within one pixel.
  f.view.MouseWheelParams().ZoomPosition = pxmwMouse;
  for (TPoint at : {TPoint{40, 30}, TPoint{250, 160}}) {
    const int bx = f.view.XScr2Bmp(at.X), by = f.view.YScr2Bmp(at.Y);
    ASSERT_TRUE(f.view.MouseWheel(-120, at));  // towards the user: in
    EXPECT_GT(f.view.Zoom(), 100);
    EXPECT_NEAR(f.view.XScr2Bmp(at.X), bx, 1);
    EXPECT_NEAR(f.view.YScr2Bmp(at.Y), by, 1);
    // Zoom and offset are reset, so the second point starts from the same view.
    f.view.SetZoom(100);
    f.view.SetViewXY(200, 150);
  }
  // The centre position zooms about the centre instead.
  f.view.MouseWheelParams().ZoomPosition = pxmwCenter;
  const int bx = f.view.XScr2Bmp(40);
  f.view.MouseWheel(-120, TPoint{40, 30});
  // About the centre, the pixel under x = 40 moves by more than 2.
  EXPECT_GT(std::abs(f.view.XScr2Bmp(40) - bx), 2);
}

// The scrolling wheel goes sideways with Ctrl, or when only sideways scrolling is possible.
TEST(ImageViewGeometry, WheelScrollsVerticallyOrSideways) {
  ViewFixture f(200, 200, 1000, 1000);
  f.view.MouseWheelParams().Action = pxmwVScroll;
  f.view.MouseWheelParams().Variation = pxmwAbsolute;
  // The wheel scrolls vertically by an absolute 10 pixels a notch.
  f.view.MouseWheelParams().Value = 10;
  f.view.MouseWheel(-120, TPoint{0, 0});
  EXPECT_EQ(f.view.ViewY(), 10);
  EXPECT_EQ(f.view.ViewX(), 0);
  // The third argument, Ctrl, turns the same notch sideways.
  f.view.MouseWheel(-120, TPoint{0, 0}, true);
  EXPECT_EQ(f.view.ViewX(), 10);
  EXPECT_EQ(f.view.ViewY(), 10);
  // A 1000 x 100 picture fits vertically in 200 x 200, so only sideways scrolling is possible and
  // the wheel goes sideways without Ctrl.
  ViewFixture wide(200, 200, 1000, 100);
  wide.view.MouseWheelParams() = f.view.MouseWheelParams();
  wide.view.MouseWheel(-120, TPoint{0, 0});
  EXPECT_EQ(wide.view.ViewX(), 10);
}

TEST(ImageViewGeometry, ZoomHandlerMayChangeTheNewZoom) {
  ViewFixture f(300, 300, 100, 100);
  // The value the handler writes is the zoom applied: 250, not the 8% step of 108.
  f.view.OnZoomIn = [](TObject*, double& z) { z = 250; };
  f.view.MouseWheel(-120, TPoint{});
  EXPECT_EQ(f.view.Zoom(), 250);
}

TEST(ImageViewGeometry, ZoomKeepsThePictureUnderTheCentre) {
  ViewFixture f(201, 201, 1000, 1000);
  f.view.SetZoom(200);
  f.view.SetViewXY(600, 400);
  const int cx = f.view.Host()->ClientWidth() / 2, cy = f.view.Host()->ClientHeight() / 2;
  // These are the picture pixels at the client centre; after doubling the zoom they must stay
  // within 1.
  const int px = f.view.XScr2Bmp(cx), py = f.view.YScr2Bmp(cy);
  f.view.SetZoom(400);
  EXPECT_NEAR(f.view.XScr2Bmp(cx), px, 1);
  EXPECT_NEAR(f.view.YScr2Bmp(cy), py, 1);
  // Zero and negative zooms are refused.
  f.view.SetZoom(0);
  f.view.SetZoom(-5);
  EXPECT_EQ(f.view.Zoom(), 400);
}

TEST(ImageViewGeometry, CoordinateTablesMapBothWays) {
  // Zooms below, at and above 100, including fractions, against an odd 97 x 61 picture.
  for (double zoom : {25.0, 33.3, 100.0, 150.0, 400.0, 1234.5}) {
    SCOPED_TRACE(zoom);
    ViewFixture f(300, 200, 97, 61);
    f.view.SetZoom(zoom);
    f.view.ComputeSourceArea();
    f.view.BuildCoordinateTables();
    const TRect dst = f.view.DestinationArea();
    const auto& xs = f.view.XScreenToBitmapTable();
    // The table has one entry per destination column, and XScr2Bmp agrees with each entry.
    ASSERT_EQ(static_cast<int>(xs.size()), dst.Width());
    for (int i = 0; i < dst.Width(); ++i) {
      const int bx = f.view.XScr2Bmp(dst.Left + i);
      ASSERT_EQ(bx, xs[i]);
      ASSERT_GE(bx, 0);
      ASSERT_LT(bx, 97);
      // Nearest sampling: columns advance by at most the inverse zoom, never backwards.
      if (i > 0) {
        ASSERT_GE(bx, xs[i - 1]);
        // At zoom 25 one screen column can skip at most 100 / 25 + 1 = 5 picture columns.
        ASSERT_LE(bx - xs[i - 1], static_cast<int>(100 / zoom) + 1);
      }
    }
    for (int y = 0; y < dst.Height(); ++y) ASSERT_LT(f.view.YScr2Bmp(dst.Top + y), 61);
    // A picture column maps to a client column that shows it.
    for (int x = 0; x < 97; x += 7) {
      const int sx = f.view.XBmp2Scr(x);
      // Only when enlarging does every picture column own a screen column that maps back to it.
      if (sx >= dst.Left && sx < dst.Right && zoom >= 100) {
        EXPECT_EQ(f.view.XScr2Bmp(sx), x) << x;
      }
    }
  }
}

TEST(ImageViewGeometry, HiddenViewHasAFiftyPixelClient) {
  TImageView view;
  // Without a host the view reports a 50 x 50 client and a 105 outer width.
  EXPECT_EQ(view.ClientWidth(), 50);
  EXPECT_EQ(view.ClientHeight(), 50);
  EXPECT_EQ(view.OuterWidth(), 105);
  EXPECT_FALSE(view.HasPaintTarget());
  EXPECT_TRUE(view.IsEmpty());
  EXPECT_EQ(view.LayersCount(), 1);
  EXPECT_EQ(view.DpiX(), 300);
  // A zero DPI is ignored: X keeps the default 300 while Y takes 72.
  view.SetDPI(0, 72);
  EXPECT_EQ(view.DpiX(), 300);
  EXPECT_EQ(view.DpiY(), 72);
}

TEST(ImageViewGeometry, UpdateRecreatesAMismatchedAlphaChannelOnlyAfterASizeChange) {
  ViewFixture f(300, 300, 40, 30);
  TPxBitmap* b = f.view.PxBitmap();
  b->SetAlpha(1, 1, 0);
  // After SetAlpha the alpha channel exists, and here it is reallocated at 5 x 5.
  b->AlphaChannel()->Allocate(5, 5, px8g);  // now the wrong size
  f.view.Update();                          // the picture's size did not change: left alone
  EXPECT_EQ(b->AlphaChannel()->Width(), 5);
  // Now the picture's size changes, so Update recreates the 7 x 7 channel at the picture's width.
  b->Allocate(50, 30, px24RGB);
  b->SetAlphaChannel(TPxBitmap::CreateAsAlphaChannel(7, 7, pxMemory));
  f.view.Update();
  EXPECT_EQ(b->AlphaChannel()->Width(), 50);
  EXPECT_TRUE(b->AlphaChannel()->Full());
}

TEST(ImageViewGeometry, LocksNestAndListenersHearOfChanges) {
  ViewFixture f(300, 300, 40, 30);
  const int before = f.host.invalidations;
  // Locks nest: two locks need two unlocks, and an Update while locked is held back.
  f.view.LockUpdate();
  f.view.LockUpdate();
  f.view.Update();
  EXPECT_EQ(f.host.invalidations, before);
  f.view.UnLockUpdate();
  EXPECT_EQ(f.host.invalidations, before);
  f.view.UnLockUpdate();
  // The last unlock repaints once.
  EXPECT_EQ(f.host.invalidations, before + 1);

  std::vector<TPxBitmapChange> heard;
  // The returned handle removes the listener, so the second call goes unheard.
  const int handle = f.view.RegisterBitmapChangeEvent([&](TObject*, TPxBitmapChange c) { heard.push_back(c); });
  f.view.CallBitmapChangeEvents();
  f.view.RemoveBitmapChangeEvent(handle);
  f.view.CallBitmapChangeEvents();
  EXPECT_EQ(heard, (std::vector<TPxBitmapChange>{pxbcBitmapChanged}));

  // A view being destroyed tells its listeners pxbcDestroying.
  auto view = std::make_unique<TImageView>();
  view->RegisterBitmapChangeEvent([&](TObject*, TPxBitmapChange c) { heard.push_back(c); });
  view.reset();
  EXPECT_EQ(heard.back(), pxbcDestroying);
}

}  // namespace
}  // namespace px
