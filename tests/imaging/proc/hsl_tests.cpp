// HSLvar and DisposeChannels: exact bytes against a plain reference, progress, admission,
// captions and the empty picture.

#include <algorithm>
#include <cmath>

#include "imaging/proc/imageproc.h"
#include "parallel_test_util.h"
#include "proc_test_util.h"

namespace px {
namespace {

using pxtest::EventLog;

// ---- reference: the colour formulas written out plainly ----

struct Hsl {
  double h, s, l;
};

// Converts bytes to 0..1 floats; lightness is the midpoint of the largest and smallest channel,
// and a grey (max equal to min) returns hue and saturation 0. Example: 255, 0, 0 gives l 0.5, s (1
// - 0) / (2 - 1) = 1, h 0.
Hsl RefToHsl(int R, int G, int B) {
  const double r = R / 255.0, g = G / 255.0, b = B / 255.0;
  const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
  Hsl o{0, 0, (mx + mn) / 2};
  if (mx == mn) return o;
  // Saturation divides the spread by the sum below half lightness and by its complement from 2 at
  // or above it, so the result stays within 0..1.
  o.s = o.l < 0.5 ? (mx - mn) / (mx + mn) : (mx - mn) / (2 - mx - mn);
  const double d = mx - mn;
  // The channel holding the maximum picks the sextant: offset 0, 2 or 4 plus a -1..1 position
  // inside it.
  if (r == mx)
    o.h = (g - b) / d;
  else if (g == mx)
    o.h = (b - r) / d + 2;
  else
    o.h = (r - g) / d + 4;
  o.h = o.h / 6;
  // Dividing by 6 turns sextants into a fraction of a turn; a red-dominant colour with blue above
  // green comes out negative and wraps once into 0..1.
  if (o.h < 0) o.h = o.h + 1;
  return o;
}

// Wraps h by at most one turn, then reads a piecewise ramp: rising from m1 to m2 over the first
// sixth, flat at m2 until one half, falling back to m1 by two thirds.
double RefHue(double m1, double m2, double h) {
  if (h < 0)
    h = h + 1;
  else if (h > 1)
    h = h - 1;
  if (6 * h < 1) return m1 + (m2 - m1) * 6 * h;
  if (2 * h < 1) return m2;
  if (3 * h < 2) return m1 + (m2 - m1) * (2.0 / 3.0 - h) * 6;
  return m1;
}

// Scales to 0..255, rounds with std::nearbyint in the current rounding mode and clamps, so values
// past 0..1 still give a valid byte.
int RefByte(double v) { return static_cast<int>(std::clamp(std::nearbyint(v * 255), 0.0, 255.0)); }

// Hue offsets are degrees (divided by 360); saturation and lightness offsets are percent (divided
// by 100).
TRGB RefShift(TRGB c, int oHue, int oSat, int oLum) {
  Hsl x = RefToHsl(c.r, c.g, c.b);
  x.h = x.h + oHue / 360.0;
  x.s = x.s + oSat / 100.0;
  x.l = x.l + oLum / 100.0;
  // One wrap is enough for the offsets tested: h is in 0..1, so h minus 200/360 stays above -1.
  if (x.h < 0)
    x.h = x.h + 1;
  else if (x.h > 1)
    x.h = x.h - 1;
  x.s = std::clamp(x.s, 0.0, 1.0);
  x.l = std::clamp(x.l, 0.0, 1.0);
  // Zero saturation after clamping gives a grey at the shifted lightness, whatever the hue.
  if (x.s == 0) return TRGB{uint8_t(RefByte(x.l)), uint8_t(RefByte(x.l)), uint8_t(RefByte(x.l))};
  const double m2 = x.l <= 0.5 ? x.l * (1 + x.s) : x.l + x.s - x.l * x.s;
  const double m1 = 2 * x.l - m2;
  // Braced TRGB values list bytes in storage order, so the first byte takes the hue a third behind
  // and the last a third ahead.
  return TRGB{uint8_t(RefByte(RefHue(m1, m2, x.h - 1.0 / 3.0))), uint8_t(RefByte(RefHue(m1, m2, x.h))),
              uint8_t(RefByte(RefHue(m1, m2, x.h + 1.0 / 3.0)))};
}

class HslTest : public pxtest::BufferTest {};

// One pixel through HSLvar on a bare picture.
TRGB Shifted(TRGB c, int oHue, int oSat, int oLum) {
  TPxBitmap b(1, 1, px24RGB);
  b.SetPixel24RGB(0, 0, c);
  TImageProc proc;
  proc.SetAttachedPxBitmap(&b);
  proc.HSLvar(oHue, oSat, oLum);
  return b.Pixel24RGB(0, 0);
}

// Worked case for 179 degrees: h 0.4972, m1 0, m2 1; the first byte reads RefHue at 0.1639, 6h is
// 0.983, and 0.983 × 255 = 250.75 rounds to 251.
TEST_F(HslTest, PureRedTurnsByTheHueOffset) {
  struct Case {
    int hue;
    TRGB expected;
  };
  for (const Case& c : {Case{0, {0, 0, 255}}, Case{120, {0, 255, 0}}, Case{179, {251, 255, 0}}}) {
    SCOPED_TRACE(c.hue);
    EXPECT_EQ(Shifted(TRGB{0, 0, 255}, c.hue, 0, 0), c.expected);
  }
}

TEST_F(HslTest, GreysStayGreyWhateverTheHue) {
  // Hues of a full turn and negative ones are included; with saturation 0 the reference returns
  // the lightness byte unchanged, so every grey must come back as itself.
  for (int hue : {1, 90, 154, 179, 360, -45}) {
    TPxBitmap b(256, 1, px24RGB);
    for (int v = 0; v < 256; ++v) b.SetPixel24RGB(v, 0, TRGB{uint8_t(v), uint8_t(v), uint8_t(v)});
    TImageProc proc;
    proc.SetAttachedPxBitmap(&b);
    proc.HSLvar(hue, 0, 0);
    for (int v = 0; v < 256; ++v) ASSERT_EQ(b.Pixel24RGB(v, 0), (TRGB{uint8_t(v), uint8_t(v), uint8_t(v)})) << hue;
  }
}

// Every one of the 16.7 million colours, so the fast path cannot differ from the formulas
// for any input: it is checked against the plain reference byte for byte.
TEST_F(HslTest, EveryColourMatchesTheReferenceArithmetic) {
  struct Offsets {
    int hue, sat, lum;
  };
  // With all offsets zero the expected bytes are the input itself, not the reference output.
  for (const Offsets& o : {Offsets{0, 0, 0}, Offsets{154, 0, 0}, Offsets{-200, -60, 40}}) {
    SCOPED_TRACE(testing::Message() << o.hue << ", " << o.sat << ", " << o.lum);
    // 4096 × 4096 is 2^24 pixels, one for each 24-bit colour.
    TPxBitmap b(4096, 4096, px24RGB);
    for (int y = 0; y < 4096; ++y) {
      uint8_t* row = b.Scanline(y);
      for (int x = 0; x < 4096; ++x) {
        // The pixel index gives the three bytes, low byte first: x 1, y 0 gives 1, 0, 0; x 0, y 1
        // gives index 4096, bytes 0, 16, 0.
        const uint32_t c = static_cast<uint32_t>(y) * 4096 + static_cast<uint32_t>(x);
        row[3 * x] = uint8_t(c), row[3 * x + 1] = uint8_t(c >> 8), row[3 * x + 2] = uint8_t(c >> 16);
      }
    }
    TImageProc proc;
    proc.SetAttachedPxBitmap(&b);
    proc.HSLvar(o.hue, o.sat, o.lum);
    int mismatches = 0;
    // Stops after five mismatches so a broken path reports a few colours instead of millions.
    for (int y = 0; y < 4096 && mismatches < 5; ++y) {
      const uint8_t* row = b.Scanline(y);
      for (int x = 0; x < 4096 && mismatches < 5; ++x) {
        const uint32_t c = static_cast<uint32_t>(y) * 4096 + static_cast<uint32_t>(x);
        const TRGB in{uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16)};
        const TRGB want = o.hue == 0 && o.sat == 0 && o.lum == 0 ? in : RefShift(in, o.hue, o.sat, o.lum);
        const TRGB got{row[3 * x], row[3 * x + 1], row[3 * x + 2]};
        if (got != want) {
          ++mismatches;
          ADD_FAILURE() << "colour r" << int(in.r) << " g" << int(in.g) << " b" << int(in.b) << " gave r" << int(got.r)
                        << " g" << int(got.g) << " b" << int(got.b) << ", expected r" << int(want.r) << " g"
                        << int(want.g) << " b" << int(want.b);
        }
      }
    }
  }
}

TEST_F(HslTest, ProgressPerRowThenHundredThenFinish) {
  struct Case {
    int rows;
    std::vector<int> expected;
  };
  // Trunc((row + 1) * (100 / ((rows - 1) + 0.5))): past 100 on the last rows.
  for (const Case& c :
       {Case{1, {200, 100}}, Case{3, {40, 80, 120, 100}}, Case{10, {10, 21, 31, 42, 52, 63, 73, 84, 94, 105, 100}}}) {
    // For three rows the step is 100 / 2.5 = 40, so rows report 40, 80, 120 and the final 100
    // follows; one row gives 100 / 0.5 = 200.
    SCOPED_TRACE(c.rows);
    TPxBitmap b(4, c.rows, px24RGB);
    b.Fill(clRed);
    TImageProc proc;
    proc.SetAttachedPxBitmap(&b);
    EventLog log(proc);
    proc.HSLvar(10, 0, 0);
    EXPECT_EQ(log.progress, c.expected);
    EXPECT_EQ(log.finished, 1);
  }
}

// Even px32RGB is converted to px24RGB, and a zero shift still runs the conversion; the width must
// survive it.
TEST_F(HslTest, OtherFormatsAreConvertedToRgbFirst) {
  for (TPxPixelFormat f : {px1g, px8p, px8g, px16g, px32f, pxCMYK, px48RGB, pxCIELab, px32RGB}) {
    SCOPED_TRACE(pxtest::FormatName(f));
    auto b = pxtest::RandomPicture(5, 3, f, 7);
    TImageProc proc;
    proc.SetAttachedPxBitmap(b.get());
    proc.HSLvar(0, 0, 0);
    EXPECT_EQ(b->PixelFormat(), px24RGB);
    EXPECT_EQ(b->Width(), 5);
  }
}

// An owner switches AutoUndo on, yet an empty picture leaves no snapshot; it still gets the
// format, one progress report of 100, one finish, one view update and one change event.
TEST_F(HslTest, EmptyPictureBecomesRgbAndStillFinishes) {
  pxtest::TestView view;
  TImageProc proc(&view);
  proc.SetAttachedImageView(&view);
  EventLog log(proc);
  int changes = 0;
  view.OnImageChange = [&](TObject*) { ++changes; };
  proc.HSLvar(50, 0, 0);
  EXPECT_EQ(view.picture.PixelFormat(), px24RGB);
  EXPECT_EQ(view.picture.Width(), 0);
  EXPECT_EQ(view.picture.Height(), 0);
  EXPECT_EQ(log.progress, std::vector<int>{100});
  EXPECT_EQ(log.finished, 1);
  EXPECT_EQ(view.updates, 1);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(proc.UndoCount(), 0);
}

// With conversion off both calls are refused, yet each takes its snapshot first; only one is
// counted, and it carries the later caption.
TEST_F(HslTest, RefusedFormatDoesNothingAfterTheSnapshot) {
  TPxBitmap b(4, 4, px8g);
  b.Fill(100);
  TImageProc proc(&b);  // any owner switches AutoUndo on
  proc.SetAttachedPxBitmap(&b);
  proc.SetAutoConvertFormat(false);
  EventLog log(proc);
  proc.HSLvar(10, 0, 0);
  proc.DisposeChannels("RGB");
  EXPECT_EQ(b.PixelFormat(), px8g);
  EXPECT_TRUE(log.progress.empty());
  EXPECT_EQ(log.finished, 0);
  EXPECT_EQ(proc.UndoCount(), 1);  // the snapshot comes before admission
  EXPECT_EQ(proc.UndoCaptions(0), "DisposeChannels RGB");
}

// ---- DisposeChannels ----

TEST_F(HslTest, DisposeChannelsPermutesTheNamedChannels) {
  struct Case {
    const char* dispo;
    uint16_t r, g, b;  // from red 10, green 20, blue 30
  };
  // Outcomes checked: letters in any case, a 0 that zeroes a channel, a trailing extra character,
  // and a two-character string.
  const Case cases[] = {
      {"BGR", 10, 20, 30}, {"bgr", 10, 20, 30}, {"RGB", 30, 20, 10}, {"BRG", 20, 10, 30},  {"GBR", 10, 30, 20},
      {"GRB", 30, 10, 20}, {"RBG", 20, 30, 10}, {"0GR", 10, 20, 0},  {"rgbX", 30, 20, 10}, {"R0", 10, 0, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dispo);
    TPxBitmap rgb(3, 2, px24RGB), wide(3, 2, px48RGB);
    rgb.Fill(RGBToColor(10, 20, 30));
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) wide.SetPixel48RGB(x, y, TRGB48{1000, 2000, 3000});
    for (TPxBitmap* b : {&rgb, &wide}) {
      TImageProc proc;
      proc.SetAttachedPxBitmap(b);
      proc.DisposeChannels(c.dispo);
    }
    // Pixel24RGB lists blue first, so the expected bytes reverse the Case's r, g, b, while the
    // 48-bit check lists them in Case order scaled by 100.
    EXPECT_EQ(rgb.Pixel24RGB(2, 1), (TRGB{uint8_t(c.b), uint8_t(c.g), uint8_t(c.r)}));
    EXPECT_EQ(wide.Pixel48RGB(2, 1), (TRGB48{uint16_t(c.r * 100), uint16_t(c.g * 100), uint16_t(c.b * 100)}));
  }
}

// A 16-bit grey becomes px48RGB and an 8-bit grey px24RGB; the undo caption keeps the string's
// lowercase.
TEST_F(HslTest, DisposeChannelsConvertsCaptionsAndReports) {
  TPxBitmap grey(4, 3, px16g);
  grey.Fill(257 * 40);
  TImageProc proc(&grey);
  proc.SetAttachedPxBitmap(&grey);
  EventLog log(proc);
  proc.DisposeChannels("rbg");
  EXPECT_EQ(grey.PixelFormat(), px48RGB);
  EXPECT_EQ(proc.UndoCaptions(0), "DisposeChannels rbg");
  // Three rows give 0, 33, 66 and then 100: this operation's reports start at zero, unlike
  // HSLvar's.
  EXPECT_EQ(log.progress, (std::vector<int>{0, 33, 66, 100}));
  EXPECT_EQ(log.finished, 1);

  TPxBitmap grey8(4, 3, px8g);
  grey8.Fill(40);
  proc.SetAttachedPxBitmap(&grey8);
  proc.DisposeChannels("RGB");
  EXPECT_EQ(grey8.PixelFormat(), px24RGB);
}

// The same random bytes, permuted and then shifted, must match between memory and file storage,
// and the file picture must stay in the file.
TEST_F(HslTest, FileBackedPicturesGiveTheSameBytes) {
  auto memory = pxtest::RandomPicture(37, 23, px24RGB, 3);
  UseLocation(pxFile);
  auto file = pxtest::MakeIn(37, 23, px24RGB, pxFile);
  file->Assign(*memory);
  for (TPxBitmap* b : {memory.get(), file.get()}) {
    TImageProc proc;
    proc.SetAttachedPxBitmap(b);
    proc.DisposeChannels("GRB");
    proc.HSLvar(77, 10, -5);
  }
  EXPECT_EQ(file->Location(), pxFile);
  EXPECT_TRUE(pxtest::SamePixels(*file, *memory));
}

// Split over two threads, both operations give the bytes and the progress reports of one
// thread: row counts that do not divide evenly, one row, a picture large enough for the
// table of answers, and a file-backed picture (which stays on one thread).
TEST_F(HslTest, TwoThreadsGiveTheOneThreadResult) {
  struct Case {
    int width, height;
    TPxPixelFormat format;
    TPxLocation location;
  };
  for (const Case& c :
       {Case{13, 1, px24RGB, pxMemory}, Case{13, 7, px24RGB, pxMemory}, Case{31, 97, px24RGB, pxMemory},
        Case{517, 513, px24RGB, pxMemory}, Case{9, 33, px48RGB, pxMemory}, Case{21, 45, px24RGB, pxFile}}) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " " << pxtest::FormatName(c.format) << " "
                                    << pxtest::LocationName(c.location));
    struct Result {
      pxtest::Rows rows;
      std::vector<int> progress;
    };
    // Each run builds its picture from seed 5, so both thread counts start from identical bytes.
    const auto run = [&](int threads) {
      pxtest::TThreadCount use(threads);
      auto b = pxtest::MakeIn(c.width, c.height, c.format, c.location);
      pxtest::FillRandom(*b, 5);
      TImageProc proc;
      proc.SetAttachedPxBitmap(b.get());
      EventLog log(proc);
      proc.DisposeChannels("GRB");
      // HSLvar runs only on px24RGB so the 48-bit case keeps its format; HSLvar would convert it.
      if (c.format == px24RGB) proc.HSLvar(154, -20, 10);
      return Result{pxtest::CopyRows(*b), log.progress};
    };
    // Both rows and progress lists must match, so splitting the work may not change the order or
    // values of reports.
    const Result one = run(1), two = run(2);
    EXPECT_EQ(one.rows, two.rows);
    EXPECT_EQ(one.progress, two.progress);
  }
}

}  // namespace
}  // namespace px
