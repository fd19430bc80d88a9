// TPxQuantizer: the choice of way, the exact list, the grey ramp, the picture's own
// palette, other formats, the method and quality settings, and file-backed pictures.
#include <gtest/gtest.h>

#include "imaging/quant/neuquant.h"
#include "parallel_test_util.h"
#include "quant_test_util.h"

namespace pxtest {
namespace {

using px::TPxBitmap;

// TRGB is built blue, green, red, so kRed sets only the last byte, kBlue only the first, and
// kOlive is green and red at 128.
constexpr TRGB kRed{0, 0, 255}, kGreen{0, 255, 0}, kBlue{255, 0, 0}, kWhite{255, 255, 255}, kOlive{0, 128, 128};

using ExactListTest = QuantTest;

// Five distinct colours in a 3 x 3 grid with repeats: asked counts of 5, 6 and 256 all have room
// for them. So the exact list is chosen, entries 0 to 4 follow row-major first appearance, and
// entry 5 is never written.
TEST_F(ExactListTest, ColoursInOrderOfFirstAppearanceRowsFromTheTop) {
  // Row 0: red green red; row 1: blue red white; row 2: olive white blue. Scanning bottom-up
  // or by columns would give another order.
  const TRGB grid[3][3] = {{kRed, kGreen, kRed}, {kBlue, kRed, kWhite}, {kOlive, kWhite, kBlue}};
  auto pic = MakeRGB(3, 3, [&](int x, int y) { return grid[y][x]; });
  const std::vector<TRGB> order = {kRed, kGreen, kBlue, kWhite, kOlive};
  for (int n : {5, 6, 256}) {
    SCOPED_TRACE(n);
    auto palette = FreshPalette();
    TPxQuantizer q(*pic, palette, n);
    EXPECT_EQ(q.Way(), TPxQuantizer::qwExactList);
    EXPECT_EQ(std::vector<TRGB>(palette.begin(), palette.begin() + 5), order);
    EXPECT_EQ(palette[5], kUntouched);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 3; ++x) EXPECT_EQ(palette[q.ColorToIndex(grid[y][x])], grid[y][x]);
    // A colour one step away from red is not in the list, so the answer is -1 rather than the
    // nearest entry.
    EXPECT_EQ(q.ColorToIndex(TRGB{0, 0, 254}), -1);
    // {1, 2, 3} is kUntouched, which still fills entries 5 onward, yet it gives -1: only the
    // listed entries are searched.
    EXPECT_EQ(q.ColorToIndex(TRGB{1, 2, 3}), -1);
  }
}

TEST_F(ExactListTest, ExactlyNColoursOfAPhotoAreKeptAndOneMoreIsNot) {
  // 256 colours spread over the cube, each on a 2 x 1 run, then once more in another order.
  std::vector<TRGB> colours;
  // Blue is 255 - i, so all 256 colours differ even where the byte products for red and green
  // wrap.
  for (int i = 0; i < 256; ++i) colours.push_back(TRGB{uint8_t(i * 37), uint8_t(i * 101 + 5), uint8_t(255 - i)});
  auto pic = MakeRGB(64, 16, [&](int x, int y) {
    // Rows 0 to 7 give k = 0 to 255 in order, each colour on two neighbouring pixels. Rows 8 to 15
    // give k = 256 to 511, and because 7 is odd, (k x 7) % 256 only reorders colours already seen,
    // so first appearance still runs 0 to 255.
    const int k = y * 32 + x / 2;
    return colours[k < 256 ? k : (k * 7) % 256];
  });
  auto palette = FreshPalette();
  TPxQuantizer q(*pic, palette, 256);
  ASSERT_EQ(q.Way(), TPxQuantizer::qwExactList);
  // All 256 entries are written in order, and no kUntouched entry is left.
  EXPECT_EQ(std::vector<TRGB>(palette.begin(), palette.end()), colours);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(q.ColorToIndex(colours[i]), i);

  auto fewer = FreshPalette();
  // With the same 256 colours and room for only 255, the exact list is given up for another way.
  TPxQuantizer q255(*pic, fewer, 255);
  EXPECT_NE(q255.Way(), TPxQuantizer::qwExactList);
}

TEST_F(QuantTest, GreyPictureGetsTheRampEvenWithFewColours) {
  // A grey px24RGB picture with 3 levels: the grey test comes before the exact list.
  auto pic = MakeRGB(3, 1, [](int x, int) {
    const uint8_t v = uint8_t(x * 100);
    return TRGB{v, v, v};
  });
  auto palette = FreshPalette();
  TPxQuantizer q(*pic, palette, 255);
  EXPECT_EQ(q.Way(), TPxQuantizer::qwGrayRamp);
  for (int i = 0; i < 255; ++i) {
    // Entry i holds trunc(i x 256 / 255). For example, i = 127 gives 127.49, so 127; i = 128 gives
    // 128.5, so 128; and i = 254 gives 254.
    const uint8_t level = static_cast<uint8_t>(i * 256 / 255);  // 0, 1, ... 127, 128, 129 ... 255
    ASSERT_EQ(palette[i], (TRGB{level, level, level})) << i;
  }
  EXPECT_EQ(palette[128].r, 128);
  EXPECT_EQ(palette[254].r, 254);
  EXPECT_EQ(palette[255], kUntouched);
  // trunc(r x 255 / 256), from red alone.
  const std::pair<uint8_t, int> lookups[] = {{0, 0}, {1, 0}, {128, 127}, {129, 128}, {255, 254}};
  // Only red is set, with green and blue 0, and the index still follows the ramp. For example, 128
  // x 255 / 256 = 127.5 gives 127, and 255 gives 254.004, so 254.
  for (auto [r, index] : lookups) EXPECT_EQ(q.ColorToIndex(TRGB{0, 0, r}), index) << int(r);
}

TEST_F(QuantTest, OtherFormatsByTheGreyTest) {
  struct Case {
    px::TPxPixelFormat format;
    bool grey;  // pixels of equal channels (only where the format has channels)
    TPxQuantizer::TWay way;
  };
  // px8g, px16g, px1g, pxCMYK and pxCIELab take the ramp even with unequal bytes. px32RGB and
  // px48RGB take it only when every byte is 90; otherwise no way is found.
  const Case cases[] = {
      {px::px8g, false, TPxQuantizer::qwGrayRamp},     {px::px16g, false, TPxQuantizer::qwGrayRamp},
      {px::px1g, false, TPxQuantizer::qwGrayRamp},     {px::pxCMYK, false, TPxQuantizer::qwGrayRamp},
      {px::pxCIELab, false, TPxQuantizer::qwGrayRamp}, {px::px32RGB, true, TPxQuantizer::qwGrayRamp},
      {px::px48RGB, true, TPxQuantizer::qwGrayRamp},   {px::px32RGB, false, TPxQuantizer::qwNone},
      {px::px48RGB, false, TPxQuantizer::qwNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << int(c.format) << (c.grey ? " grey" : " colour"));
    TPxBitmap pic;
    pic.SetMinFileSize(std::numeric_limits<int64_t>::max());
    ASSERT_TRUE(pic.Allocate(4, 2, c.format));
    for (int y = 0; y < 2; ++y) {
      uint8_t* row = pic.Scanline(y);
      // Grey rows set every byte to 90. Colour rows give byte i the value i x 40 + y, wrapping, so
      // neighbouring channels differ.
      for (int i = 0; i < pic.RowLen(); ++i) row[i] = c.grey ? 90 : static_cast<uint8_t>(i * 40 + y);
    }
    auto palette = FreshPalette();
    TPxQuantizer q(pic, palette, 16);
    EXPECT_EQ(q.Way(), c.way);
    if (c.way == TPxQuantizer::qwGrayRamp) {
      // With 16 colours the ramp steps by 256 / 16: entry 15 is 240, and red 200 gives 200 x 16 /
      // 256 = 12.5, so 12.
      EXPECT_EQ(palette[15], (TRGB{240, 240, 240}));
      EXPECT_EQ(q.ColorToIndex(TRGB{0, 0, 200}), 12);
    } else {
      EXPECT_EQ(palette[0], kUntouched);
      // With no way the palette is not written, and every colour, black or white, maps to 0.
      EXPECT_EQ(q.ColorToIndex(TRGB{10, 20, 30}), 0);
      EXPECT_EQ(q.ColorToIndex(TRGB{255, 255, 255}), 0);
    }
    // Entries past the asked 16 are never written, whatever the way.
    EXPECT_EQ(palette[16], kUntouched);
  }
}

using PicturePaletteTest = QuantTest;

TEST_F(PicturePaletteTest, ColourPaletteIsCopiedAndSearchedForTheFirstEqualEntry) {
  // A px8p picture with 256 distinct colour entries, of which only 16 are asked for.
  TPxBitmap pic(2, 2, px::px8p);
  for (int i = 0; i < 256; ++i) pic.SetPalette(i, TRGB{uint8_t(i), uint8_t(255 - i), uint8_t(i / 2)});
  pic.SetPalette(30, pic.Palette(3));  // a duplicate: the first one answers
  auto palette = FreshPalette();
  TPxQuantizer q(pic, palette, 16);
  EXPECT_EQ(q.Way(), TPxQuantizer::qwPicturePalette);
  // Only the first 16 picture entries are copied into the palette.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(palette[i], pic.Palette(i)) << i;
  EXPECT_EQ(palette[16], kUntouched);
  EXPECT_EQ(q.ColorToIndex(pic.Palette(5)), 5);
  EXPECT_EQ(q.ColorToIndex(pic.Palette(3)), 3);
  EXPECT_EQ(q.ColorToIndex(pic.Palette(200)), 200);  // the whole palette is searched
  EXPECT_EQ(q.ColorToIndex(TRGB{7, 7, 7}), 256);     // none equal: the palette length
}

TEST_F(PicturePaletteTest, GreyPaletteIsCopiedButAnswersByTheRamp) {
  TPxBitmap pic(2, 2, px::px8p);
  for (int i = 0; i < 256; ++i) pic.SetPalette(i, TRGB{uint8_t(255 - i), uint8_t(255 - i), uint8_t(255 - i)});
  auto palette = FreshPalette();
  TPxQuantizer q(pic, palette, 16);
  // The picture palette is reversed grey, 255 down to 0, and it is still copied as is.
  EXPECT_EQ(q.Way(), TPxQuantizer::qwPicturePalette);
  EXPECT_EQ(palette[0], kWhite);
  EXPECT_EQ(palette[15], (TRGB{240, 240, 240}));
  // 200 x 16 / 256 = 12, where the palette holds 200 at entry 55.
  EXPECT_EQ(q.ColorToIndex(TRGB{200, 200, 200}), 12);
}

// Setting -1 chooses by count: below 128 colours the variance split, 128 and up the neural net.
// Settings 0 and 1 force those two ways, and 2 and -2 give no way.
TEST_F(QuantTest, MethodBySettingAndColourCount) {
  auto photo = MakePhotoLike(60, 40);
  struct Case {
    int setting, nCol;
    TPxQuantizer::TWay way;
  };
  const Case cases[] = {
      {-1, 127, TPxQuantizer::qwVarianceSplit}, {-1, 128, TPxQuantizer::qwNeuralNet},
      {0, 16, TPxQuantizer::qwNeuralNet},       {1, 256, TPxQuantizer::qwVarianceSplit},
      {2, 256, TPxQuantizer::qwNone},           {-2, 16, TPxQuantizer::qwNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "setting " << c.setting << ", " << c.nCol << " colours");
    px::QuantizerMethodSetting() = c.setting;
    auto palette = FreshPalette();
    TPxQuantizer q(*photo, palette, c.nCol);
    EXPECT_EQ(q.Way(), c.way);
    // Only the neural net reports a nonzero sampling factor.
    EXPECT_EQ(q.SamplingFactor() != 0, c.way == TPxQuantizer::qwNeuralNet);
    if (c.way == TPxQuantizer::qwNone) {
      EXPECT_EQ(palette[0], kUntouched);
      // With no way, even a pixel of the picture maps to 0.
      EXPECT_EQ(q.ColorToIndex(photo->Pixel24RGB(3, 3)), 0);
    }
    for (TRGB pixel : PixelsOf(*photo)) {
      const int i = q.ColorToIndex(pixel);
      // Whatever the way, every pixel maps inside the asked count.
      ASSERT_TRUE(i >= 0 && i < c.nCol) << i;
    }
  }
}

TEST_F(QuantTest, ColourCountIsLimitedToThePalette) {
  auto photo = MakePhotoLike(40, 30);
  std::array<TRGB, 10> small;
  small.fill(kUntouched);
  // The 10-entry palette caps the asked 256 at 10, which is under 128.
  TPxQuantizer q(*photo, small, 256);  // read as 10 colours: the variance split
  EXPECT_EQ(q.Way(), TPxQuantizer::qwVarianceSplit);
  for (TRGB c : PixelsOf(*photo)) ASSERT_LT(q.ColorToIndex(c), 10);

  // A count of 0 gives no way, and lookups answer 0.
  TPxQuantizer none(*photo, small, 0);
  EXPECT_EQ(none.Way(), TPxQuantizer::qwNone);
  EXPECT_EQ(none.ColorToIndex(kRed), 0);
}

// With quality -1 the cases fit (pixels - 2000) x 13 / 148000 + 2, rounded half to even, and fewer
// than 2000 pixels give 1. With a quality they fit trunc((100 - quality) x 29 / 100) + 1. Both are
// limited to 1..30.
TEST(NeuQuantSamplingFactor, ByPixelCountAndQuality) {
  struct Case {
    int64_t pixels;
    int quality, f;
  };
  const Case cases[] = {
      {1000, -1, 1},
      {1999, -1, 1},
      {2000, -1, 2},               // (0 x 13) / 148000 + 2
      {76000, -1, 8},              // 6.5 + 2 = 8.5 rounds to the even 8
      {150000, -1, 15},            // 13 + 2
      {1000000, -1, 30},           // 87.66 + 2, limited
      {int64_t{3} << 32, -1, 30},  // far beyond 32-bit products
      {1000, 0, 30},
      {1000000, 100, 1},
      {5000, 50, 15},  // trunc(14.5) + 1
      {5000, 90, 3},   // trunc(2.9) + 1
      {5000, 101, 1},
      {5000, -5, 30},  // outside 0..100: the formula, limited to 1..30
  };
  for (const Case& c : cases)
    EXPECT_EQ(px::NeuQuantSamplingFactor(c.pixels, c.quality), c.f) << c.pixels << " pixels, quality " << c.quality;
}

TEST_F(QuantTest, SamplingFactorOfTheBuiltNet) {
  struct Case {
    int w, h, quality, f;
  };
  // 40 x 25 is 1000 pixels, under 2000, so the factor is 1. A million pixels reaches the limit of
  // 30. Quality 60 gives trunc(40 x 29 / 100) + 1 = 12.
  const Case cases[] = {{40, 25, -1, 1}, {1000, 1000, -1, 30}, {100, 30, 60, 12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << ", quality " << c.quality);
    px::QuantizerQualitySetting() = c.quality;
    auto photo = MakePhotoLike(c.w, c.h);
    auto palette = FreshPalette();
    TPxQuantizer q(*photo, palette, 256);
    ASSERT_EQ(q.Way(), TPxQuantizer::qwNeuralNet);
    EXPECT_EQ(q.SamplingFactor(), c.f);
  }
}

// Pictures in a temporary file keep one mapped row at a time; the analysis must give the
// same answers as for the same pixels in memory, and leave the row access as it was.
TEST_F(QuantTest, FileBackedPictureGivesTheSameAnswers) {
  // Both pictures use seed 3, so they hold the same pixels: one in memory, one in a file in the
  // fixture's private folder.
  auto inMemory = MakePhotoLike(120, 90, 3, px::pxMemory);
  auto inFile = MakePhotoLike(120, 90, 3, px::pxFile);
  const std::vector<TRGB> pixels = PixelsOf(*inMemory);
  ASSERT_EQ(PixelsOf(*inFile), pixels);
  for (int n : {256, 16}) {
    SCOPED_TRACE(n);
    auto p1 = FreshPalette(), p2 = FreshPalette();
    TPxQuantizer q1(*inMemory, p1, n), q2(*inFile, p2, n);
    EXPECT_EQ(q2.Way(), q1.Way());
    // The palettes must match entry for entry, including the untouched ones.
    EXPECT_EQ(p2, p1);
    for (TRGB c : pixels) ASSERT_EQ(q2.ColorToIndex(c), q1.ColorToIndex(c));
    // After the analysis the file-backed picture is back to read and write access.
    EXPECT_TRUE(inFile->Access() == (px::TPxDataAccess{px::pxdRead, px::pxdWrite}));
  }
  // The analysis leaves the file's pixels unchanged.
  EXPECT_EQ(PixelsOf(*inFile), pixels);
}

// MapPicture on one thread and on two gives ColorToIndex's index for every pixel, for
// each way a palette is made, on row counts that do not split evenly and on one row.
TEST_F(QuantTest, MappingAPictureGivesEveryIndexOnOneAndTwoThreads) {
  struct Case {
    int w, h, nCol, method;
    TPxQuantizer::TWay way;
  };
  // Method 0 forces the neural net and 1 the variance split. The stripe picture still gets the
  // exact list under method 0, and the grey picture gets the ramp at 200 colours, so those two
  // ways come before the method.
  const Case cases[] = {
      {61, 37, 256, 0, TPxQuantizer::qwNeuralNet},    {301, 1, 256, 0, TPxQuantizer::qwNeuralNet},
      {61, 37, 64, 1, TPxQuantizer::qwVarianceSplit}, {45, 29, 256, 0, TPxQuantizer::qwExactList},
      {45, 29, 200, 0, TPxQuantizer::qwGrayRamp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << ", " << c.nCol << " colours, way " << int(c.way));
    px::QuantizerMethodSetting() = c.method;
    std::unique_ptr<TPxBitmap> picture;
    if (c.way == TPxQuantizer::qwExactList)  // 45 colours in stripes
      picture = MakeRGB(c.w, c.h, [](int x, int y) { return TRGB{uint8_t(x * 5), uint8_t(y % 3), 9}; });
    else if (c.way == TPxQuantizer::qwGrayRamp)
      picture = MakeRGB(c.w, c.h, [](int x, int y) {
        // x x 3 + y tops out at 44 x 3 + 28 = 160, so the byte never wraps.
        const auto v = uint8_t(x * 3 + y);
        return TRGB{v, v, v};
      });
    else
      picture = MakePhotoLike(c.w, c.h);
    std::vector<uint8_t> expected;
    {
      auto palette = FreshPalette();
      TPxQuantizer q(*picture, palette, c.nCol);
      ASSERT_EQ(q.Way(), c.way);
      // The reference indexes come from ColorToIndex of a separate quantizer built on the same
      // picture.
      for (TRGB pixel : PixelsOf(*picture)) expected.push_back(static_cast<uint8_t>(q.ColorToIndex(pixel)));
    }
    for (int threads : {1, 2}) {
      TThreadCount use(threads);
      auto palette = FreshPalette();
      TPxQuantizer q(*picture, palette, c.nCol);
      // 0xEE marks any byte the mapping leaves unwritten.
      std::vector<uint8_t> got(expected.size(), 0xEE);
      // Row y is written into its own w-byte slice of got.
      q.MapPicture(*picture, [&](int y) { return got.data() + static_cast<size_t>(y) * c.w; });
      EXPECT_EQ(got, expected) << threads << " threads";
    }
  }
}

}  // namespace
}  // namespace pxtest
