// The composing load (a frame of an animation on its logical screen) and the codec entry.
#include "imaging/io/codecs/gif_test_util.h"
#include "imaging/io/imageio.h"

namespace pxtest {
namespace {

using px::TIOParamsVals;

const TRGB kRed = Rgb(255, 0, 0), kGreen = Rgb(0, 255, 0), kBlue = Rgb(0, 0, 255), kGrey = Rgb(90, 90, 90);
const std::vector<TRGB> kTable = {kRed, kGreen, kBlue, kGrey};

// Screen 4 x 3, background grey (index 3). Frame 0: 2 x 2 at (1, 1), red green / blue
// and a transparent pixel (index 2 transparent), disposal `action0`. Frame 1: 1 x 1
// green at (0, 0).
Bytes TwoFrames(int action0) {
  GifBuilder g;
  // In the packed control byte, bit 0 turns transparency on and bits 2 to 4 carry action0 as the
  // disposal; transparent index is 2. Frame 1's control byte 0 gives it neither transparency nor
  // disposal.
  g.Header(4, 3, kTable, 3).Control(static_cast<uint8_t>(1 | (action0 << 2)), 10, 2);
  g.Pixels(1, 1, 2, 2, {0, 1, 2, 0}, 2).Control(0, 20, 0).Pixels(0, 0, 1, 1, {1}, 2).Trailer();
  return g.bytes();
}

// A file with a single frame is not composed onto the logical screen. The bitmap keeps the frame's
// own 2 x 1 size, GIF_XPos still reports its offset of 1, and transparent index 2 becomes mask
// value 0.
TEST(GifLoad, OneFrameComesAtItsOwnSizeWithItsMask) {
  const Bytes file =
      GifBuilder().Header(4, 3, kTable, 3).Control(1, 0, 2).Pixels(1, 1, 2, 1, {0, 2}, 2).Trailer().bytes();
  TIOParamsVals p;
  auto d = Load(file, p);
  ASSERT_FALSE(d->aborted) << d->reason;
  EXPECT_EQ(d->count, 1);
  EXPECT_EQ(d->bitmap.Width(), 2);
  EXPECT_EQ(d->bitmap.Height(), 1);
  EXPECT_EQ(p.GIF_XPos, 1);
  EXPECT_EQ(d->bitmap.Pixel24RGB(0, 0), kRed);
  ASSERT_TRUE(d->mask);
  EXPECT_EQ(d->mask->Pixel(0, 0), 255);
  EXPECT_EQ(d->mask->Pixel(1, 0), 0);
  EXPECT_FALSE(d->bitmap.HasAlphaChannel()) << "transparency travels in the mask";
}

// Frame 0 of a two-frame file is placed on the 4 x 3 screen. The reported position is therefore
// 0,0 rather than the frame's own 1,1.
TEST(GifLoad, FrameZeroOfAnAnimationLiesOnTheLogicalScreen) {
  TIOParamsVals p;
  auto d = Load(TwoFrames(px::ioGIF_None), p);
  ASSERT_FALSE(d->aborted) << d->reason;
  EXPECT_EQ(d->count, 2);
  EXPECT_EQ(p.ImageCount(), 2);
  EXPECT_EQ(p.GIF_ImageIndex, 0);
  EXPECT_EQ(p.GIF_XPos, 0);
  EXPECT_EQ(p.GIF_YPos, 0);
  EXPECT_EQ(p.GIF_Action, px::ioGIF_DrawBackground);
  EXPECT_EQ(p.GIF_DelayTime, 10);
  ASSERT_EQ(d->bitmap.Width(), 4);
  ASSERT_EQ(d->bitmap.Height(), 3);
  EXPECT_EQ(d->bitmap.PixelFormat(), px::px24RGB);
  ASSERT_TRUE(d->mask);
  // The frame's pixels where it is opaque; the background, transparent, elsewhere.
  const TRGB want[3][4] = {{kGrey, kGrey, kGrey, kGrey}, {kGrey, kRed, kGreen, kGrey}, {kGrey, kGrey, kRed, kGrey}};
  // Frame 0's indexes {0, 1, 2, 0} land at screen (1,1) red, (2,1) green, (1,2) transparent blue
  // and (2,2) red. So (1,2) shows the grey background with alpha 0, like every pixel outside the
  // frame.
  const int alpha[3][4] = {{0, 0, 0, 0}, {0, 255, 255, 0}, {0, 0, 255, 0}};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) {
      EXPECT_EQ(d->bitmap.Pixel24RGB(x, y), want[y][x]) << x << "," << y;
      EXPECT_EQ(d->mask->Pixel(x, y), alpha[y][x]) << x << "," << y;
    }
}

// Loading frame 1 first draws frame 0 and applies frame 0's disposal, then draws frame 1 on top.
// The loop checks both the keep and the background disposals.
TEST(GifLoad, LaterFramesComposeAfterThePreviousDisposal) {
  for (int action : {px::ioGIF_None, px::ioGIF_DrawBackground}) {
    SCOPED_TRACE(action);
    TIOParamsVals p;
    p.SetImageIndex(1);
    auto d = Load(TwoFrames(action), p);
    ASSERT_FALSE(d->aborted) << d->reason;
    EXPECT_EQ(p.GIF_ImageIndex, 1);
    EXPECT_EQ(p.GIF_DelayTime, 20);
    EXPECT_EQ(d->bitmap.Pixel24RGB(0, 0), kGreen);
    EXPECT_EQ(d->mask->Pixel(0, 0), 255);
    // Frame 0's place: kept, or given back to the background and made transparent.
    const bool kept = action == px::ioGIF_None;
    // Screen (1,1) was frame 0's red pixel, and frame 1 does not cover it. It is kept red and
    // opaque, or reset to grey and transparent.
    EXPECT_EQ(d->bitmap.Pixel24RGB(1, 1), kept ? kRed : kGrey);
    EXPECT_EQ(d->mask->Pixel(1, 1), kept ? 255 : 0);
    // Screen (3,2) is covered by neither frame, so it stays transparent under both disposals.
    EXPECT_EQ(d->mask->Pixel(3, 2), 0);
  }
}

TEST(GifLoad, ComposedFramesKeepTheirPixelFormat) {
  // Black and white: an all-black frame stays black.
  const std::vector<TRGB> bw = {Rgb(0, 0, 0), Rgb(255, 255, 255)};
  // Frame 0 is all black and is the frame loaded by default, so frame 1's white pixel never shows.
  // Only 1-bit black and white survives composing as px1g.
  const Bytes black =
      GifBuilder().Header(3, 2, bw).Pixels(0, 0, 3, 2, Bytes(6, 0), 1).Pixels(0, 0, 1, 1, {1}, 1).Trailer().bytes();
  TIOParamsVals p;
  auto d = Load(black, p);
  ASSERT_FALSE(d->aborted) << d->reason;
  ASSERT_EQ(d->bitmap.PixelFormat(), px::px1g);
  EXPECT_EQ(RgbBytes(d->bitmap), Bytes(18, 0));

  // A palette frame read natively stays a palette picture.
  TIOParamsVals native;
  native.IsNativePixelFormat = true;
  auto n = Load(TwoFrames(px::ioGIF_None), native);
  ASSERT_FALSE(n->aborted) << n->reason;
  EXPECT_EQ(n->bitmap.PixelFormat(), px::px8p);
  // Screen (2,1) is frame 0's green pixel at frame position (1,0), read through the palette.
  EXPECT_EQ(n->bitmap.PixelAsRGB(2, 1), kGreen);
}

// Frame 0 is 5 pixels wide on a 2 x 2 screen. The composed bitmap takes the frame's width and
// keeps the screen's height.
TEST(GifLoad, AFrameLargerThanTheScreenWidensIt) {
  const Bytes file = GifBuilder()
                         .Header(2, 2, kTable)
                         .Pixels(0, 0, 5, 1, {0, 1, 2, 3, 0}, 2)
                         .Pixels(0, 0, 1, 1, {1}, 2)
                         .Trailer()
                         .bytes();
  TIOParamsVals p;
  auto d = Load(file, p);
  ASSERT_FALSE(d->aborted);
  EXPECT_EQ(d->bitmap.Width(), 5);
  EXPECT_EQ(d->bitmap.Height(), 2);
  EXPECT_EQ(d->bitmap.Pixel24RGB(4, 0), kRed);
}

TEST(GifLoad, NoPictureLeavesTheTargetAsItWas) {
  const Bytes noFrames = GifBuilder().Header(2, 2, kTable).Comment({"only"}).Trailer().bytes();
  // The raw image data opens with minimum code size 12, outside the 2 to 9 range the LZW decoder
  // accepts. Decoding therefore fails, while the first file has no image at all.
  const Bytes badData = GifBuilder().Header(2, 1, kTable).Image(0, 0, 2, 1, {12, 1, 0, 0}).Trailer().bytes();
  for (const Bytes* file : {&noFrames, &badData}) {
    px::TPxMemoryStream s{std::span<const uint8_t>(*file)};
    px::TPxBitmap target(3, 3, px::px8g);
    target.Fill(77);
    TIOParamsVals p;
    bool aborted = false;
    px::TProgressRec progress;
    progress.Aborting = &aborted;
    std::unique_ptr<px::TPxMask> mask;
    // Calling the stream loader directly lets the test check afterwards that the target's size,
    // its fill of 77 and the empty mask survive the abort.
    px::LoadGIFStream(s, target, p, progress, mask);
    EXPECT_TRUE(aborted);
    EXPECT_EQ(target.Width(), 3);
    EXPECT_EQ(target.Pixel8(2, 2), 77);
    EXPECT_FALSE(mask);
  }
}

TEST(GifLoad, TheCodecEntryReadsWritesAndReadsParametersOnly) {
  const px::TPxCodec& codec = *px::FindBuiltInCodec(px::ioGIF);
  EXPECT_EQ(codec.FileType, px::ioGIF);

  px::TPxBitmap picture(3, 1, px::px24RGB);
  picture.SetPixel24RGB(0, 0, kRed), picture.SetPixel24RGB(1, 0, kBlue), picture.SetPixel24RGB(2, 0, kGreen);
  px::TPxMemoryStream out;
  bool aborted = false;
  px::TProgressRec progress;
  progress.Aborting = &aborted;
  TIOParamsVals p;
  px::TPxCodecContext write{out, picture, p, progress, false, nullptr};
  codec.Write(write);
  ASSERT_FALSE(aborted);

  out.SetPosition(0);
  px::TPxBitmap preview;
  TIOParamsVals q;
  px::TPxCodecContext previewRead{out, preview, q, progress, true, nullptr};
  codec.Read(previewRead);
  EXPECT_TRUE(preview.IsEmpty());
  EXPECT_EQ(q.Width, 3);
  EXPECT_EQ(q.ImageCount(), 1);

  out.SetPosition(0);
  px::TPxBitmap read;
  // q is reused from the parameters-only read, and the stream is rewound again. A full read must
  // still return the exact pixels written.
  px::TPxCodecContext fullRead{out, read, q, progress, false, nullptr};
  codec.Read(fullRead);
  ASSERT_FALSE(aborted);
  EXPECT_EQ(RgbBytes(read), RgbBytes(picture));
}

// Loading through the I/O object sets its background: the transparent colour when the
// file has one, else the logical screen's background colour.
TEST(GifLoad, TheIOObjectTakesTheTransparentOrBackgroundColour) {
  struct Case {
    const char* name;
    uint8_t flags;
    TRGB want;
  } cases[] = {{"transparent index 2", 1, kBlue}, {"no transparency", 0, kGrey}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file =
        GifBuilder().Header(2, 1, kTable, 3).Control(c.flags, 0, 2).Pixels(0, 0, 2, 1, {0, 1}, 2).Trailer().bytes();
    px::TImageIO io;
    // White is set first, so the test can see the load replace it with either colour.
    io.SetBackground(px::clWhite);
    px::TPxMemoryStream s{std::span<const uint8_t>(file)};
    io.LoadFromStreamGIF(s);
    ASSERT_FALSE(io.Aborting());
    EXPECT_EQ(px::ColorToTRGB(io.Background()), c.want);
  }
}

}  // namespace
}  // namespace pxtest
