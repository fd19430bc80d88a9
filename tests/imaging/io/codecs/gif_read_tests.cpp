// The GIF reader: parameters, colour tables, the picture formats it chooses, frames,
// comments, transparency, truncated data and the files it refuses.
#include "imaging/io/codecs/gif_test_util.h"

namespace pxtest {
namespace {

using px::TIOParamsVals;

// Every channel value differs within each entry, so reading the table's red, green and blue in the
// wrong order would change the colours compared.
const std::vector<TRGB> kFour = {Rgb(10, 20, 30), Rgb(200, 100, 50), Rgb(0, 255, 0), Rgb(255, 255, 255)};
const std::vector<TRGB> kBlackWhite = {Rgb(0, 0, 0), Rgb(255, 255, 255)};

// A 3 x 2 frame over the four-colour global table.
const Bytes kIndexes = {0, 1, 2, 3, 2, 1};

// The header's last argument, 1, is the screen's background index, checked as GIF_Background ==
// kFour[1]. The 3 x 2 frame sits at (1,2) with code size 2.
Bytes FourColourFile(bool withControl, uint8_t flags = 0, int delay = 0, uint8_t transparent = 0) {
  GifBuilder g;
  g.Header(5, 4, kFour, 1);
  if (withControl) g.Control(flags, delay, transparent);
  return g.Pixels(1, 2, 3, 2, kIndexes, 2).Trailer().bytes();
}

TEST(GifRead, FillsTheParametersAndThePixels) {
  TIOParamsVals p;
  p.SetDpiX(72);
  // (3 << 2) | 1 puts disposal 3 in bits 2 to 4 and sets transparency with index 2. Delay 0x1234
  // has two different bytes, so both bytes of the delay field are exercised.
  auto d = Decode(FourColourFile(true, (3 << 2) | 1, 0x1234, 2), p);
  ASSERT_FALSE(d->aborted) << d->reason;
  EXPECT_EQ(p.GIF_Version, "GIF89a");
  EXPECT_EQ(p.GIF_WinWidth, 5);
  EXPECT_EQ(p.GIF_WinHeight, 4);
  EXPECT_EQ(p.GIF_XPos, 1);
  EXPECT_EQ(p.GIF_YPos, 2);
  EXPECT_EQ(p.Width, 3);
  EXPECT_EQ(p.Height, 2);
  EXPECT_EQ(p.OriginalWidth, 3);
  EXPECT_EQ(p.GIF_DelayTime, 0x1234);
  EXPECT_TRUE(p.GIF_FlagTranspColor);
  EXPECT_EQ(p.GIF_Action, px::ioGIF_RestorePrev);
  EXPECT_EQ(p.GIF_TranspColor, kFour[2]);
  EXPECT_EQ(p.GIF_Background, kFour[1]);
  EXPECT_EQ(p.BitsPerSample, 2);
  EXPECT_EQ(p.SamplesPerPixel, 1);
  EXPECT_EQ(p.ColorMap, kFour);  // reordered from red, green, blue to TRGB
  EXPECT_EQ(p.ColorMapCount(), 4);
  // The DPI was set to 72 before decoding, yet it comes back as the default. The reader resets it
  // rather than keeping the caller's value.
  EXPECT_EQ(p.DpiX(), px::DefaultDpiX());
  EXPECT_EQ(p.ImageCount(), 1);
  EXPECT_EQ(p.GIF_ImageCount, 1);
  EXPECT_EQ(d->count, 1);
  EXPECT_EQ(d->progress, (std::vector<int>{0, 30, 70, 100}));

  ASSERT_EQ(d->bitmap.PixelFormat(), px::px24RGB);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(d->bitmap.Pixel24RGB(i % 3, i / 3), kFour[kIndexes[i]]) << i;
  ASSERT_TRUE(d->mask);
  // Tracing kIndexes row-major: (2,0) and (1,1) are index 2, the transparent one, so their mask is
  // 0. (0,1) is index 3, which is opaque.
  EXPECT_EQ(d->mask->Pixel(2, 0), 0);  // index 2 is transparent
  EXPECT_EQ(d->mask->Pixel(1, 1), 0);
  EXPECT_EQ(d->mask->Pixel(0, 1), 255);
  EXPECT_FALSE(d->mask->Full());
}

TEST(GifRead, AFrameWithoutControlExtensionHasNoTransparencyDelayOrDisposal) {
  TIOParamsVals p;
  // These stale values are set before the read. A frame without a control extension must reset
  // each of them.
  p.GIF_FlagTranspColor = true, p.GIF_DelayTime = 9, p.GIF_Action = px::ioGIF_DrawBackground;
  auto d = Decode(FourColourFile(false), p);
  ASSERT_FALSE(d->aborted);
  EXPECT_FALSE(p.GIF_FlagTranspColor);
  EXPECT_EQ(p.GIF_DelayTime, 0);
  EXPECT_EQ(p.GIF_Action, px::ioGIF_None);
  EXPECT_FALSE(d->mask);
}

TEST(GifRead, TransparencyGivesAMaskOnlyWhenTheIndexOccursAndAlphaIsWanted) {
  {
    // Transparent index 5 lies beyond the four-entry table and never appears in the data. No mask
    // is made.
    auto d = Decode(FourColourFile(true, 1, 0, 5));  // index 5 never occurs
    ASSERT_FALSE(d->aborted);
    EXPECT_FALSE(d->mask);
  }
  {
    TIOParamsVals p;
    // With alpha ignored, the transparency flag is still reported, but no mask is built.
    auto d = Decode(FourColourFile(true, 1, 0, 3), p, false, /*ignoreAlpha=*/true);
    EXPECT_FALSE(d->mask);
    EXPECT_TRUE(p.GIF_FlagTranspColor);
  }
  {
    // Flags 0 clear bit 0, so index 3 is named but not transparent.
    auto d = Decode(FourColourFile(true, 0, 0, 3));  // index given, flag clear
    EXPECT_FALSE(d->mask);
  }
}

// Frame 0 has two control extensions in a row, and the second one wins (delay 7, disposal 1,
// transparent index 3). Frame 1's own control block (disposal 2, delay 99) applies only when frame
// 1 is chosen.
TEST(GifRead, TheLastControlExtensionBeforeTheFrameWinsAndOtherFramesAreIgnored) {
  GifBuilder g;
  g.Header(2, 1, kFour).Control(0, 5, 0).Control(1 | (1 << 2), 7, 3).Pixels(0, 0, 2, 1, {3, 0}, 2);
  g.Control(2 << 2, 99, 0).Pixels(0, 0, 2, 1, {1, 1}, 2).Trailer();
  TIOParamsVals p;
  auto d = Decode(g.bytes(), p);
  EXPECT_EQ(p.GIF_DelayTime, 7);
  EXPECT_EQ(p.GIF_Action, px::ioGIF_DontRemove);
  EXPECT_TRUE(p.GIF_FlagTranspColor);
  EXPECT_EQ(d->count, 2);

  TIOParamsVals second;
  second.GIF_ImageIndex = 1;
  auto d2 = Decode(g.bytes(), second);
  EXPECT_EQ(second.GIF_DelayTime, 99);
  EXPECT_EQ(second.GIF_Action, px::ioGIF_DrawBackground);
  EXPECT_FALSE(second.GIF_FlagTranspColor);
  EXPECT_EQ(d2->bitmap.Pixel24RGB(0, 0), kFour[1]);
}

TEST(GifRead, ChoosesBlackAndWhiteOnlyForABlackWhiteTable) {
  // Nine pixels: the ninth lands in the top bit of each row's second byte.
  const Bytes nine = {1, 0, 1, 1, 0, 0, 0, 1, 1, 0, 1, 0, 0, 0, 0, 0, 0, 1};
  // Table order decides the format. Black then white gives px1g, native or not. White then black
  // falls back to 24-bit, and black then red read natively stays an 8-bit palette.
  struct Case {
    std::vector<TRGB> table;
    bool native;
    px::TPxPixelFormat format;
  } cases[] = {
      {kBlackWhite, false, px::px1g},
      {kBlackWhite, true, px::px1g},
      {{Rgb(255, 255, 255), Rgb(0, 0, 0)}, false, px::px24RGB},
      {{Rgb(0, 0, 0), Rgb(255, 0, 0)}, true, px::px8p},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.format));
    TIOParamsVals p;
    p.IsNativePixelFormat = c.native;
    auto d = Decode(GifBuilder().Header(9, 2, c.table).Pixels(0, 0, 9, 2, nine, 1).Trailer().bytes(), p);
    ASSERT_FALSE(d->aborted) << d->reason;
    ASSERT_EQ(d->bitmap.PixelFormat(), c.format);
    EXPECT_EQ(p.BitsPerSample, 1);
    if (c.format == px::px1g) {
      EXPECT_EQ(d->bitmap.Scanline(0)[0], 0b10110001);
      EXPECT_EQ(d->bitmap.Scanline(0)[1], 0b10000000);
      EXPECT_EQ(d->bitmap.Scanline(1)[0], 0b01000000);
      EXPECT_EQ(d->bitmap.Scanline(1)[1], 0b10000000);
    }
    if (c.format == px::px8p) {
      EXPECT_EQ(d->bitmap.PaletteUsed(), 2);
      EXPECT_EQ(d->bitmap.Palette(1), c.table[1]);
      EXPECT_EQ(d->bitmap.Pixel8(8, 0), 1);
    }
    for (int i = 0; i < 18; ++i) EXPECT_EQ(d->bitmap.PixelAsRGB(i % 9, i / 9), c.table[nine[i]]) << i;
  }
}

// The eight-entry local table needs code size 3. Transparent index 6 and pixel 7 can only be found
// in the local table.
TEST(GifRead, LocalTableReplacesTheGlobalOne) {
  const std::vector<TRGB> local = {Rgb(1, 1, 1), Rgb(2, 2, 2), Rgb(3, 3, 3), Rgb(4, 4, 4),
                                   Rgb(5, 5, 5), Rgb(6, 6, 6), Rgb(7, 7, 7), Rgb(8, 8, 8)};
  TIOParamsVals p;
  auto d = Decode(
      GifBuilder().Header(2, 1, kFour).Control(1, 0, 6).Pixels(0, 0, 2, 1, {6, 7}, 3, false, local).Trailer().bytes(),
      p);
  ASSERT_FALSE(d->aborted) << d->reason;
  EXPECT_EQ(p.BitsPerSample, 3);
  EXPECT_EQ(p.ColorMap, local);
  EXPECT_EQ(p.GIF_TranspColor, local[6]);
  EXPECT_EQ(d->bitmap.Pixel24RGB(1, 0), local[7]);
  EXPECT_EQ(p.GIF_Background, kFour[0]);  // the background stays the global table's
}

TEST(GifRead, SkipsOtherFramesCountsThemAndCollectsEveryComment) {
  GifBuilder g;
  // The explicit length-7 string keeps its leading zero byte, so that sub-block yields an empty
  // line. Empty lines are dropped from GIF_Comments.
  g.Header(2, 2, kFour).Comment({"first", std::string("\0hidden", 7), "sec\0ond"});
  // Extension label 0x01 is a plain text extension with one 3-byte sub-block. It must be skipped
  // without producing a frame or a comment.
  g.Pixels(0, 0, 2, 2, {0, 0, 0, 0}, 2).Raw({0x21, 0x01, 3, 'a', 'b', 'c', 0});  // plain text: skipped
  // Frame 1 is the interlaced 1 x 1 frame of index 3 that GIF_ImageIndex selects. The comment
  // after it is still collected, showing that the whole file is scanned.
  g.Pixels(0, 0, 1, 1, {3}, 2, true).Comment({"\xE9t\xE9"}).Pixels(1, 1, 1, 1, {1}, 2).Trailer();
  TIOParamsVals p;
  p.GIF_ImageIndex = 1;
  auto d = Decode(g.bytes(), p);
  ASSERT_FALSE(d->aborted) << d->reason;
  EXPECT_EQ(d->count, 3);
  EXPECT_EQ(p.ImageCount(), 3);
  EXPECT_TRUE(p.GIF_Interlaced);
  EXPECT_EQ(d->bitmap.Width(), 1);
  EXPECT_EQ(d->bitmap.Pixel24RGB(0, 0), kFour[3]);
  // One line per non-empty sub-block, up to its first zero byte, Latin-1 into UTF-8.
  EXPECT_EQ(p.GIF_Comments, (std::vector<std::string>{"first", "sec", "\xC3\xA9t\xC3\xA9"}));
}

TEST(GifRead, ParametersOnlyLeaveThePictureAlone) {
  TIOParamsVals p;
  px::TPxBitmap before;
  auto d = Decode(FourColourFile(true, 1, 3, 1), p, /*preview=*/true);
  ASSERT_FALSE(d->aborted);
  EXPECT_TRUE(d->bitmap.IsEmpty());
  EXPECT_FALSE(d->mask);
  EXPECT_EQ(p.Width, 3);
  EXPECT_EQ(p.ColorMap, kFour);
  EXPECT_EQ(p.BitsPerSample, 2);
  EXPECT_EQ(p.ImageCount(), 1);
}

// Eleven rows reach all four interlace passes, and each pass ends with a partial group.
TEST(GifRead, InterlacedFramesLandOnTheirRows) {
  const int w = 3, h = 11;
  Bytes indexes(w * h);
  // The row term i / w shifts each row's pattern, so a row put in the wrong place gives different
  // colours.
  for (int i = 0; i < w * h; ++i) indexes[i] = static_cast<uint8_t>((i * 7 + i / w) % 4);
  auto d = Decode(GifBuilder().Header(w, h, kFour).Pixels(0, 0, w, h, indexes, 2, true).Trailer().bytes());
  ASSERT_FALSE(d->aborted) << d->reason;
  for (int i = 0; i < w * h; ++i) ASSERT_EQ(d->bitmap.Pixel24RGB(i % w, i / w), kFour[indexes[i]]) << i;
}

TEST(GifRead, PixelsTheDataNeverReachesAreBlackAndOpaque) {
  // 4 x 4 frame, data for 6 pixels only, then no end code; index 3 transparent.
  const Bytes codes = PackCodes({{4, 3}, {1, 3}, {1, 3}, {3, 3}, {3, 4}, {2, 4}, {1, 4}});
  const std::vector<TRGB> grey = {Rgb(50, 50, 50), Rgb(60, 60, 60), Rgb(70, 70, 70), Rgb(80, 80, 80)};
  for (bool interlaced : {false, true}) {
    for (bool native : {false, true}) {
      SCOPED_TRACE(testing::Message() << interlaced << native);
      TIOParamsVals p;
      p.IsNativePixelFormat = native;
      Bytes data{2};
      const Bytes blocks = SubBlocks(codes);
      data.insert(data.end(), blocks.begin(), blocks.end());
      auto d = Decode(
          GifBuilder().Header(4, 4, grey).Control(1, 0, 3).Image(0, 0, 4, 4, data, interlaced).Trailer().bytes(), p);
      ASSERT_FALSE(d->aborted) << d->reason;
      ASSERT_TRUE(d->mask);
      // Coding order: row 0, then row 1 (plain) or row 4 -> none, so row 2 (interlaced, h = 4).
      const int second = interlaced ? 2 : 1;
      const int expected[6] = {1, 1, 3, 3, 2, 1};
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
          // k is the position of a pixel in coding order. Row 0 holds k 0 to 3, and the second
          // coded row holds k 4 and 5 in its first two columns; -1 marks a pixel the data never
          // reaches.
          const int k = y == 0 ? x : y == second && x < 2 ? 4 + x : -1;
          const TRGB want = k < 0 ? TRGB{} : grey[expected[k]];
          EXPECT_EQ(d->bitmap.PixelAsRGB(x, y), want) << x << "," << y;
          // Unreached pixels must be black with mask 255. Only decoded pixels of index 3 are
          // transparent.
          EXPECT_EQ(d->mask->Pixel(x, y), k >= 0 && expected[k] == 3 ? 0 : 255) << x << "," << y;
        }
    }
  }
}

TEST(GifRead, IndexesPastTheTableAndFramesWithoutTableAreBlack) {
  // A two-entry table with indexes 0 to 3 at code size 2.
  const std::vector<TRGB> two = {Rgb(9, 9, 9), Rgb(200, 0, 0)};
  for (bool native : {false, true}) {
    TIOParamsVals p;
    p.IsNativePixelFormat = native;
    // Indexes 2 and 3 fall past the two-entry table, and they come out black in both the 24-bit
    // and the native format.
    auto d = Decode(GifBuilder().Header(4, 1, two).Pixels(0, 0, 4, 1, {0, 1, 2, 3}, 2).Trailer().bytes(), p);
    ASSERT_FALSE(d->aborted);
    EXPECT_EQ(d->bitmap.PixelAsRGB(1, 0), two[1]);
    EXPECT_EQ(d->bitmap.PixelAsRGB(2, 0), TRGB{});
    EXPECT_EQ(d->bitmap.PixelAsRGB(3, 0), TRGB{});
  }
  TIOParamsVals p;
  // This header has no colour table at all. Every index reads as black, yet the reported table
  // count is 256.
  auto d = Decode(GifBuilder().Header(2, 1).Pixels(0, 0, 2, 1, {1, 3}, 2).Trailer().bytes(), p);
  ASSERT_FALSE(d->aborted) << d->reason;
  EXPECT_EQ(d->bitmap.PixelAsRGB(0, 0), TRGB{});
  EXPECT_EQ(d->bitmap.PixelAsRGB(1, 0), TRGB{});
  EXPECT_EQ(p.ColorMapCount(), 256);
}

TEST(GifRead, TruncatedFilesKeepWhatTheyHold) {
  // Cut inside the image data: the rows that arrived are kept, the rest is black.
  Bytes indexes(16 * 16);
  // Every index is 1 to 3, so none of these pixels is black. A black pixel can only mean data that
  // never arrived.
  for (size_t i = 0; i < indexes.size(); ++i) indexes[i] = static_cast<uint8_t>(1 + (i * i / 3) % 3);
  const Bytes whole = GifBuilder().Header(16, 16, kFour).Pixels(0, 0, 16, 16, indexes, 2).Trailer().bytes();
  // The image data begins after 13 bytes of header and screen descriptor, 12 bytes of table (four
  // RGB entries), 10 bytes of image descriptor and the code-size byte. The cut keeps half of what
  // follows.
  const size_t dataStart = 13 + 12 + 10 + 1;
  const Bytes cut(whole.begin(),
                  whole.begin() + static_cast<std::ptrdiff_t>(dataStart + (whole.size() - dataStart) / 2));
  auto d = Decode(cut);
  ASSERT_FALSE(d->aborted) << d->reason;
  EXPECT_EQ(d->bitmap.Pixel24RGB(0, 0), kFour[1]);
  EXPECT_EQ(d->bitmap.Pixel24RGB(15, 15), TRGB{});
  EXPECT_EQ(d->count, 1);
}

struct BadCase {
  const char* name;
  Bytes file;
  const char* reason;  // a word the reason must hold
};

TEST(GifRead, RefusesBrokenFilesWithAReason) {
  // bigData is a valid stream holding one pixel. It is reused for the frames whose size it cannot
  // fill.
  Bytes bigData{2};
  const Bytes blocks = SubBlocks(PackCodes({{4, 3}, {1, 3}, {5, 3}}));
  bigData.insert(bigData.end(), blocks.begin(), blocks.end());
  // Code 7 comes when the next free code is 6. This is the over-range code the LZW tests reject.
  Bytes badCode{2};
  const Bytes badBlocks = SubBlocks(PackCodes({{4, 3}, {1, 3}, {7, 3}, {5, 3}}));
  badCode.insert(badCode.end(), badBlocks.begin(), badBlocks.end());
  const BadCase cases[] = {
      {"not a GIF", Bytes{'G', 'I', 'X', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0x3B}, "signature"},
      {"empty", Bytes{}, "signature"},
      {"nothing after the header", GifBuilder().Header(1, 1, kFour).bytes(), "header"},
      {"code size 10", GifBuilder().Header(1, 1, kFour).Image(0, 0, 1, 1, {10, 1, 0, 0}).Trailer().bytes(), "LZW"},
      {"code size 1", GifBuilder().Header(1, 1, kFour).Image(0, 0, 1, 1, {1, 1, 0, 0}).Trailer().bytes(), "LZW"},
      {"code past the table", GifBuilder().Header(3, 1, kFour).Image(0, 0, 3, 1, badCode).Trailer().bytes(), "LZW"},
      {"zero-width frame", GifBuilder().Header(1, 1, kFour).Image(0, 0, 0, 1, bigData).Trailer().bytes(), "no pixels"},
      {"65535 x 65535 from a few bytes",
       GifBuilder().Header(1, 1, kFour).Image(0, 0, 65535, 65535, bigData).Trailer().bytes(), "larger than its data"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TIOParamsVals p;
    auto d = Decode(c.file, p);
    EXPECT_TRUE(d->aborted);
    EXPECT_NE(d->reason.find(c.reason), std::string::npos) << d->reason;
    EXPECT_TRUE(d->bitmap.IsEmpty());
    // A refused file never reports 100 as its last progress value.
    EXPECT_NE(d->progress.back(), 100);
  }
}

TEST(GifRead, AHugePaletteFrameNeedsDataAfterIt) {
  // 65001 x 1: refused when fewer than 2000 bytes follow its data, read with them.
  Bytes row(65001, 1);
  const Bytes image = GifBuilder().Header(1, 1, kFour).Pixels(0, 0, 65001, 1, row, 2).bytes();
  Bytes tail = image;
  tail.push_back(0x3B);
  auto refused = Decode(tail);
  EXPECT_TRUE(refused->aborted);
  EXPECT_NE(refused->reason.find("65000"), std::string::npos) << refused->reason;

  Bytes padded = image;
  // With 2000 padding bytes before the trailer, the 65001-wide frame is read; without them it is
  // refused.
  padded.insert(padded.end(), 2000, 0x00);  // bytes the block loop ignores
  padded.push_back(0x3B);
  auto read = Decode(padded);
  ASSERT_FALSE(read->aborted) << read->reason;
  EXPECT_EQ(read->bitmap.Width(), 65001);

  // A black-and-white frame is not a palette frame.
  Bytes bw = GifBuilder().Header(1, 1, kBlackWhite).Pixels(0, 0, 65001, 1, row, 1).Trailer().bytes();
  EXPECT_FALSE(Decode(bw)->aborted);
}

TEST(GifRead, UsesTheDecoderHookAndFailsWithoutOne) {
  const Bytes file = FourColourFile(false);
  TIOParamsVals p;
  int calls = 0;
  // The hook gets height and width and a span sized to hold exactly their product. The reader then
  // takes its pixels, all index 3, as the frame.
  p.GIF_LZWDecompFunc = [&](px::TPxStream& s, int h, int w, bool, std::span<uint8_t> data) -> int64_t {
    ++calls;
    EXPECT_EQ(int64_t{w} * h, static_cast<int64_t>(data.size()));
    std::fill(data.begin(), data.end(), 3);
    s.Seek(0, px::soEnd);  // takes the rest
    return static_cast<int64_t>(data.size());
  };
  auto d = Decode(file, p);
  EXPECT_EQ(calls, 1);
  ASSERT_FALSE(d->aborted);
  EXPECT_EQ(d->bitmap.Pixel24RGB(2, 1), kFour[3]);

  TIOParamsVals none;
  none.GIF_LZWDecompFunc = nullptr;
  // The global default decoder is cleared only for this decode and then restored, so later tests
  // still get it.
  const px::TGIFLZWDecompFunc saved = px::DefaultGIFLZWDecompFunc();
  px::DefaultGIFLZWDecompFunc() = nullptr;
  auto failed = Decode(file, none);
  px::DefaultGIFLZWDecompFunc() = saved;
  EXPECT_TRUE(failed->aborted);
}

// New parameters come with both the compress and the decompress coder already set.
TEST(GifRead, NewParametersStartWithTheBuiltInCoders) {
  TIOParamsVals p;
  EXPECT_TRUE(p.GIF_LZWDecompFunc);
  EXPECT_TRUE(p.GIF_LZWCompFunc);
}

}  // namespace
}  // namespace pxtest
