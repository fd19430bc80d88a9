// Rotate and Flip: against slow references in every format, the algebra of turns and
// mirrors, the alpha channel, sizes, captions and events.

#include <clocale>
#include <cmath>
#include <numbers>

#include "imaging/view/imageview.h"
#include "proc_test_util.h"

namespace px {
namespace {

using pxtest::EventLog;
using pxtest::PixelAt;
using pxtest::PixelsMapped;
using pxtest::RandomPicture;

// Fixture whose helpers work on a copy, so the caller's picture stays the reference that every
// expected mapping reads from; each helper uses a bare processing object with only the copy
// attached.
class GeometryTest : public pxtest::BufferTest {
 protected:
  // Turns or mirrors a copy of picture on a bare processing object.
  static std::unique_ptr<TPxBitmap> Turned(TPxBitmap& picture, double angle, TColor background = clBlack) {
    auto b = std::make_unique<TPxBitmap>(picture);
    TImageProc proc;
    proc.SetAttachedPxBitmap(b.get());
    // pxrFast with a background colour: the background fills the result pixels that no source
    // pixel covers, which only happens at angles that are not quarter turns.
    proc.Rotate(angle, false, pxrFast, background);
    return b;
  }
  static std::unique_ptr<TPxBitmap> Mirrored(TPxBitmap& picture, TFlipDir dir) {
    auto b = std::make_unique<TPxBitmap>(picture);
    TImageProc proc;
    proc.SetAttachedPxBitmap(b.get());
    proc.Flip(dir);
    return b;
  }
};

constexpr TPxPixelFormat kAllFormats[] = {px1g, px8p, px8g, px16g, px24RGB, px32f, pxCMYK, px48RGB, pxCIELab, px32RGB};

TEST_F(GeometryTest, ExactTurnsMoveEveryPixelInEveryFormat) {
  for (TPxPixelFormat f : kAllFormats) {
    // Both sizes are non-square, so a quarter turn must visibly swap width and height.
    for (auto [w, h] : {std::pair{3, 2}, std::pair{13, 9}}) {
      SCOPED_TRACE(testing::Message() << pxtest::FormatName(f) << " " << w << "x" << h);
      auto src = RandomPicture(w, h, f, 5);
      auto ccw = Turned(*src, 90), cw = Turned(*src, -90), half = Turned(*src, 180);
      // -270 reduces to 90 and 630 (360 + 270) to -90, so these must equal ccw and cw.
      auto ccw2 = Turned(*src, -270), cw2 = Turned(*src, 630);
      EXPECT_EQ(ccw->PixelFormat(), f);
      ASSERT_EQ(ccw->Width(), h);
      ASSERT_EQ(ccw->Height(), w);
      // The lambda gives, for result (x, y), the source pixel it must hold; for a 3 x 2 source,
      // result (0, 0) takes source (2, 0), the case checked again in TurnsComposeToTheIdentity.
      EXPECT_TRUE(PixelsMapped(*ccw, *src, [&](int x, int y) { return std::pair{w - 1 - y, x}; }));
      EXPECT_TRUE(PixelsMapped(*cw, *src, [&](int x, int y) { return std::pair{y, h - 1 - x}; }));
      EXPECT_TRUE(PixelsMapped(*half, *src, [&](int x, int y) { return std::pair{w - 1 - x, h - 1 - y}; }));
      EXPECT_TRUE(pxtest::SamePixels(*ccw2, *ccw));
      EXPECT_TRUE(pxtest::SamePixels(*cw2, *cw));
      // Indices are moved, not remapped, so the palette must come through unchanged.
      if (f == px8p) {
        EXPECT_EQ(ccw->Palette(9), src->Palette(9));
      }
    }
  }
}

TEST_F(GeometryTest, TurnsComposeToTheIdentity) {
  auto src = RandomPicture(3, 2, px24RGB, 9);
  // The top-left pixel after a quarter turn either way.
  EXPECT_EQ(Turned(*src, 90)->Pixel24RGB(0, 0), src->Pixel24RGB(2, 0));
  // Clockwise, result (0, 0) takes source (y, h - 1 - x) = (0, 1).
  EXPECT_EQ(Turned(*src, -90)->Pixel24RGB(0, 0), src->Pixel24RGB(0, 1));

  TPxBitmap b(*src);
  TImageProc proc;
  proc.SetAttachedPxBitmap(&b);
  // Exact turns resample nothing, so inverse pairs and four quarter turns must give back every
  // pixel.
  proc.Rotate(-90);
  proc.Rotate(90);
  EXPECT_TRUE(pxtest::SamePixels(b, *src));
  proc.Rotate(180);
  proc.Rotate(180);
  EXPECT_TRUE(pxtest::SamePixels(b, *src));
  for (int i = 0; i < 4; ++i) proc.Rotate(90);
  EXPECT_TRUE(pxtest::SamePixels(b, *src));
}

TEST_F(GeometryTest, FullTurnSnapshotsAndFinishesButZeroDoesNothing) {
  auto src = RandomPicture(3, 2, px24RGB, 9);
  TPxBitmap b(*src);
  TImageProc proc(&b);
  proc.SetAttachedPxBitmap(&b);
  EventLog log(proc);
  // A zero angle takes no snapshot and raises no event at all.
  proc.Rotate(0);
  EXPECT_EQ(proc.UndoCount(), 0);
  EXPECT_TRUE(log.saved.empty());
  EXPECT_TRUE(log.progress.empty());
  EXPECT_EQ(log.finished, 0);

  // A full turn leaves the pixels as they were but still counts as an operation: one image
  // snapshot, a single progress report of 100 and one finish.
  proc.Rotate(360);
  EXPECT_TRUE(pxtest::SamePixels(b, *src));
  EXPECT_EQ(proc.UndoCount(), 1);
  EXPECT_EQ(log.saved, std::vector<TPxUndoSource>{pxuImage});
  EXPECT_EQ(log.progress, std::vector<int>{100});
  EXPECT_EQ(log.finished, 1);
}

TEST_F(GeometryTest, CaptionsHaveTwoDecimalsAndADot) {
  auto src = RandomPicture(3, 2, px24RGB, 9);
  TImageProc proc(src.get());
  proc.SetAttachedPxBitmap(src.get());
  // Raised so that all three entries are kept for the caption checks below.
  proc.SetUndoLimit(10);
  // If the locale is missing the call fails and the test runs in the C locale; either way the
  // caption must use a dot.
  std::setlocale(LC_NUMERIC, "de_DE.UTF-8");  // a comma locale, where the system has one
  proc.Rotate(-90);
  proc.Rotate(12.345);
  proc.Flip(fdHorizontal);
  std::setlocale(LC_NUMERIC, "C");
  // Captions are counted from the newest entry, so the first rotation sits at position 2.
  EXPECT_EQ(proc.UndoCaptions(2), "Rotate -90.00");
  EXPECT_EQ(proc.UndoCaptions(1), "Rotate 12.35");
  EXPECT_EQ(proc.UndoCaptions(0), "Flip");
}

// Other angles: nearest neighbour through the two rounded terms, computed here per pixel.
TEST_F(GeometryTest, OtherAnglesTakeTheNearestSourcePixel) {
  struct Case {
    TPxPixelFormat format;
    int w, h;
    double angle;
    int w2, h2;
  };
  // For 90.5 degrees, |cos| is about 0.0087 and |sin| about 1.0: 0.87 + 50.00 rounds to 51 and
  // 100.00 + 0.44 to 100; for 30 degrees on 17 x 11, 14.72 + 5.5 gives 20 and 8.5 + 9.53 gives 18.
  const Case cases[] = {
      {px24RGB, 100, 50, 90.5, 51, 100},  // Round(|cos| 100 + |sin| 50) x Round(|sin| 100 + |cos| 50)
      {px8g, 17, 11, 30, 20, 18},
      {px1g, 19, 7, -45, 18, 18},
      {px48RGB, 6, 9, 200, 9, 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << pxtest::FormatName(c.format) << " " << c.angle);
    auto src = RandomPicture(c.w, c.h, c.format, 21);
    // A 1 x 1 picture in the same format gives the value the uncovered area must hold after the
    // colour is stored in that format; for px1g the expected value is the 0 bit.
    TPxBitmap background(1, 1, c.format);
    background.Fill(clBlue);
    if (c.format == px1g) background.Fill(0);
    auto b = std::make_unique<TPxBitmap>(*src);
    TImageProc proc;
    proc.SetAttachedPxBitmap(b.get());
    EventLog log(proc);
    proc.Rotate(c.angle, false, pxrFast, clBlue);
    ASSERT_EQ(b->Width(), c.w2);
    ASSERT_EQ(b->Height(), c.h2);
    const double a = c.angle * std::numbers::pi / 180, co = std::cos(a), si = std::sin(a);
    const double cx = (c.w - 1) / 2.0, cy = (c.h - 1) / 2.0, cx2 = (c.w2 - 1) / 2.0, cy2 = (c.h2 - 1) / 2.0;
    for (int y = 0; y < c.h2; ++y) {
      for (int x = 0; x < c.w2; ++x) {
        // Each result pixel is turned back about the result's centre onto the source's centre; the
        // two products are rounded separately before adding, so the sum of rounded terms can
        // differ by one from the rounded sum, and the test must match that exactly.
        const double sx = std::nearbyint((x - cx2) * co + cx) - std::nearbyint((y - cy2) * si);
        const double sy = std::nearbyint((x - cx2) * si + cy) + std::nearbyint((y - cy2) * co);
        // Positions outside the source must hold the background.
        const bool inside = sx >= 0 && sx < c.w && sy >= 0 && sy < c.h;
        const auto want = inside ? PixelAt(*src, int(sx), int(sy)) : PixelAt(background, 0, 0);
        ASSERT_EQ(PixelAt(*b, x, y), want) << x << ", " << y;
      }
    }
    // One report per result row, Trunc(row * 100 / height), then 100.
    ASSERT_EQ(log.progress.size(), static_cast<size_t>(c.h2 + 1));
    // Entry 0 is row 0, so entry 1 is Trunc(100 / h2): 1 for 100 rows, 5 for 18.
    EXPECT_EQ(log.progress[1], 100 / c.h2);
    EXPECT_EQ(log.progress.back(), 100);
  }
}

TEST_F(GeometryTest, AlphaTurnsAndMirrorsWithThePicture) {
  // The alpha of every pixel equals its red value, so alignment shows anywhere.
  auto src = RandomPicture(11, 7, px24RGB, 4);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 11; ++x) {
      TRGB c = src->Pixel24RGB(x, y);
      // With red at least 1, no picture pixel has alpha 0, so only the filled corners are fully
      // transparent.
      c.r = static_cast<uint8_t>(std::max<int>(c.r, 1));
      src->SetPixel24RGB(x, y, c);
      src->SetAlpha(x, y, c.r);
    }
  auto aligned = [](TPxBitmap& b) {
    // The channel must exist and match the picture's size, and every alpha must equal its pixel's
    // red value, so a channel turned or mirrored apart from the pixels fails.
    if (!b.HasAlphaChannel() || b.AlphaChannel()->Width() != b.Width() || b.AlphaChannel()->Height() != b.Height())
      return testing::AssertionFailure() << "alpha channel missing or of another size";
    for (int y = 0; y < b.Height(); ++y)
      for (int x = 0; x < b.Width(); ++x)
        if (b.Alpha(x, y) != b.Pixel24RGB(x, y).r) return testing::AssertionFailure() << x << ", " << y;
    return testing::AssertionSuccess();
  };
  for (double angle : {90.0, -90.0, 180.0, 33.3}) {
    SCOPED_TRACE(angle);
    EXPECT_TRUE(aligned(*Turned(*src, angle, clBlack)));  // corners: black and transparent
  }
  for (TFlipDir dir : {fdHorizontal, fdVertical}) EXPECT_TRUE(aligned(*Mirrored(*src, dir)));
}

TEST_F(GeometryTest, OpaqueAlphaStaysMarkedFullAfterExactTurnsAndMirrors) {
  auto src = RandomPicture(6, 4, px24RGB, 4);
  // Reading the channel creates it, opaque and marked Full.
  src->AlphaChannel();  // fully opaque, marked Full
  ASSERT_TRUE(src->AlphaChannel()->Full());
  EXPECT_TRUE(Turned(*src, 90)->AlphaChannel()->Full());
  EXPECT_TRUE(Mirrored(*src, fdHorizontal)->AlphaChannel()->Full());
  // A 45-degree turn leaves uncovered corners, so the channel can no longer be marked Full.
  EXPECT_FALSE(Turned(*src, 45)->AlphaChannel()->Full());  // transparent corners
}

TEST_F(GeometryTest, MirrorsMatchTheReferenceInEveryFormat) {
  for (TPxPixelFormat f : kAllFormats) {
    // For px1g these widths cover less than a byte, exactly one byte, one bit over, and several
    // partial bytes.
    for (int w : {1, 3, 8, 9, 10, 17}) {
      SCOPED_TRACE(testing::Message() << pxtest::FormatName(f) << " width " << w);
      auto src = RandomPicture(w, 5, f, 31);
      auto h = Mirrored(*src, fdHorizontal), v = Mirrored(*src, fdVertical);
      EXPECT_TRUE(PixelsMapped(*h, *src, [&](int x, int y) { return std::pair{w - 1 - x, y}; }));
      // Height 5, so row y takes source row 4 - y.
      EXPECT_TRUE(PixelsMapped(*v, *src, [&](int x, int y) { return std::pair{x, 4 - y}; }));
      // Twice gives the picture back (compared by pixel: bits past a px1g row's end are not pixels).
      EXPECT_TRUE(PixelsMapped(*Mirrored(*h, fdHorizontal), *src, [](int x, int y) { return std::pair{x, y}; }));
      if (f == px8p) {
        EXPECT_EQ(h->Palette(200), src->Palette(200));
      }
    }
  }
}

TEST_F(GeometryTest, TenPixelWideBitmapKeepsItsBordersAligned) {
  TPxBitmap b(10, 1, px1g);
  b.Fill(0);
  // Pixels 0 and 3 set; after mirroring they belong at 9 and 6.
  b.SetPixel1g(0, 0, true);
  b.SetPixel1g(3, 0, true);
  TImageProc proc;
  proc.SetAttachedPxBitmap(&b);
  proc.Flip(fdHorizontal);
  for (int x = 0; x < 10; ++x) EXPECT_EQ(b.Pixel1g(x, 0), x == 9 || x == 6) << x;
  // Ten pixels use 16 bits, leaving 6 spare bits in the second byte, which the mask 0x3F takes as
  // the bits past pixel 9.
  EXPECT_EQ(b.Scanline(0)[1] & 0x3F, 0);  // nothing beyond the last pixel
}

TEST_F(GeometryTest, FlipSnapshotsUpdatesTheViewAndFinishes) {
  TImageView view;
  view.PxBitmap()->Allocate(4, 3, px24RGB);
  pxtest::FillRandom(*view.PxBitmap(), 2);
  TPxBitmap before(*view.PxBitmap());
  TImageProc* proc = view.Proc();
  EventLog log(*proc);
  int changes = 0;
  view.OnImageChange = [&](TObject*) { ++changes; };
  // Going through the view's own processing object should give one snapshot captioned Flip, a
  // single progress report of 100, one finish and one image change notice.
  proc->Flip(fdVertical);
  EXPECT_EQ(proc->UndoCaptions(0), "Flip");
  EXPECT_EQ(log.progress, std::vector<int>{100});
  EXPECT_EQ(log.finished, 1);
  EXPECT_EQ(changes, 1);
  // With three rows, a vertical mirror puts source row 2 into row 0.
  EXPECT_EQ(view.PxBitmap()->Pixel24RGB(1, 0), before.Pixel24RGB(1, 2));
}

TEST_F(GeometryTest, EmptyPictureIsLeftAsItIs) {
  TPxBitmap b;
  TImageProc proc;
  proc.SetAttachedPxBitmap(&b);
  EventLog log(proc);
  proc.Rotate(90);
  proc.Rotate(45);
  proc.Flip(fdHorizontal);
  EXPECT_TRUE(b.IsEmpty());
  // Each of the three calls still finishes although the picture stays empty.
  EXPECT_EQ(log.finished, 3);
}

TEST_F(GeometryTest, FileBackedPicturesTurnAndMirrorAlike) {
  auto memory = RandomPicture(29, 13, px24RGB, 8);
  UseLocation(pxFile);
  TPxBitmap file;
  // With the file location chosen and a minimum size of 1 byte, even this small picture goes to a
  // file, as checked next.
  file.SetMinFileSize(1);
  file.Assign(*memory);
  ASSERT_EQ(file.Location(), pxFile);
  // The same sequence, including a 17.5-degree resampling, runs on both, so the file path must
  // match the memory path pixel for pixel.
  for (TPxBitmap* b : {memory.get(), &file}) {
    TImageProc proc;
    proc.SetAttachedPxBitmap(b);
    proc.Rotate(90);
    proc.Flip(fdHorizontal);
    proc.Rotate(17.5);
    proc.Flip(fdVertical);
    proc.Rotate(180);
  }
  EXPECT_EQ(file.Location(), pxFile);
  EXPECT_TRUE(pxtest::SamePixels(file, *memory));
}

// A file-backed picture larger than the band a quarter turn holds at once (64 MiB).
TEST_F(GeometryTest, LargeFileBackedPictureTurnsInBands) {
  // 23000 x 1000 x 3 bytes is 69,000,000, above 64 MiB (67,108,864), so the turn cannot hold the
  // whole picture in one band.
  constexpr int w = 23000, h = 1000;
  UseLocation(pxFile);
  TPxBitmap file;
  file.SetMinFileSize(1);
  ASSERT_TRUE(file.Allocate(w, h, px24RGB));
  for (int y = 0; y < h; ++y) {
    uint8_t* row = file.Scanline(y);
    // Each pixel stores its own coordinates: x's low and high byte, then y's low byte.
    for (int x = 0; x < w; ++x) row[3 * x] = uint8_t(x), row[3 * x + 1] = uint8_t(x >> 8), row[3 * x + 2] = uint8_t(y);
  }
  TImageProc proc;
  proc.SetAttachedPxBitmap(&file);
  proc.Rotate(-90);
  ASSERT_EQ(file.Width(), h);
  ASSERT_EQ(file.Height(), w);
  // Clockwise: result (x, y) holds source (y, h - 1 - x).
  for (int y = 0; y < w; y += 997) {
    const uint8_t* row = file.Scanline(y);
    for (int x = 0; x < h; ++x) {
      // Result row y is source column y, so its first two bytes give back y; the third holds
      // source row h - 1 - x, truncated to a byte as when it was written.
      ASSERT_EQ(row[3 * x], uint8_t(y)) << x << ", " << y;
      ASSERT_EQ(row[3 * x + 1], uint8_t(y >> 8)) << x << ", " << y;
      ASSERT_EQ(row[3 * x + 2], uint8_t(h - 1 - x)) << x << ", " << y;
    }
  }
}

}  // namespace
}  // namespace px
