// Pictures to the clipboard through a fake of the clipboard: the bitmap block byte for
// byte, the private raw block, selections, cut, and a clipboard that stays busy.

#include <map>
#include <set>

#include "imaging/buffer/settings.h"
#include "imaging/proc/clipboard.h"
#include "proc_test_util.h"

namespace px {
namespace {

using pxtest::EventLog;
using pxtest::TestView;

// The fake returns this number for every registered name, so the private block always lands under
// this key in data.
constexpr TClipboardFormat kRawNumber = 0xC123;

// Records every call; can stay busy and refuse formats.
class FakeClipboard : public TPxClipboard {
 public:
  // Every attempt is counted. Opening fails while busy or while already open, so a copy that
  // forgot to close would fail its next open.
  bool TryOpen() override {
    ++tries;
    if (busy || open) return false;
    return open = true;
  }
  void Close() override {
    EXPECT_TRUE(open);
    open = false;
    ++closes;
  }
  // Clears everything, including blocks put on the clipboard before the copy.
  bool Empty() override {
    EXPECT_TRUE(open);
    data.clear();
    ++empties;
    return true;
  }
  // A refused format returns false and stores nothing.
  bool SetData(TClipboardFormat format, std::vector<uint8_t> block) override {
    EXPECT_TRUE(open);
    if (refused.count(format)) return false;
    data[format] = std::move(block);
    return true;
  }
  TClipboardFormat RegisterFormat(const std::string& name) override {
    registered.push_back(name);
    return kRawNumber;
  }

  bool busy = false;
  bool open = false;
  int tries = 0, closes = 0, empties = 0;
  std::vector<int> waits;
  std::set<TClipboardFormat> refused;
  std::map<TClipboardFormat, std::vector<uint8_t>> data;
  std::vector<std::string> registered;

 protected:
  // Records the delay instead of sleeping, so the retry timing can be checked without waiting. The
  // busy test expects ten 20 ms waits for ten tries.
  void Wait(int milliseconds) override { waits.push_back(milliseconds); }
};

uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
  // Little-endian, the byte order of the bitmap block. The top byte is widened first so shifting
  // it by 24 stays unsigned.
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}
int Get16(const std::vector<uint8_t>& b, size_t at) { return b[at] | b[at + 1] << 8; }

// A plain reader of a bitmap block: the colour of pixel (x, y), y counted from the top.
TRGB BlockPixel(const std::vector<uint8_t>& block, int x, int y) {
  // Width, height and bit count sit at offsets 4, 8 and 14 of the 40-byte info header.
  const int width = int(Get32(block, 4)), height = int(Get32(block, 8)), bits = Get16(block, 14);
  const size_t table = 40;
  // Rows are padded to 4 bytes. A 13-pixel row takes 4 bytes at 1 bit, 16 at 8 bits and 40 at 24
  // bits.
  const size_t stride = size_t((width * bits + 31) / 32 * 4);
  // The colour table holds 2 four-byte entries at 1 bit and 256 at 8 bits, and there is none at 24
  // bits.
  const size_t rows = table + (bits == 1 ? 8 : bits == 8 ? 1024 : 0);
  // Rows are stored bottom first, so picture row y is block row height - 1 - y.
  const uint8_t* row = block.data() + rows + size_t(height - 1 - y) * stride;
  int index;
  if (bits == 24) return TRGB{row[3 * x], row[3 * x + 1], row[3 * x + 2]};
  // At 1 bit the leftmost pixel is the highest bit of its byte.
  index = bits == 8 ? row[x] : (row[x / 8] >> (7 - x % 8)) & 1;
  const uint8_t* entry = block.data() + table + 4 * index;
  return TRGB{entry[0], entry[1], entry[2]};
}

class ClipboardTest : public pxtest::BufferTest {
 protected:
  // The fake is installed per test and removed in TearDown, so no global points at the member
  // after the fixture is gone.
  void SetUp() override {
    BufferTest::SetUp();
    InstallClipboard(&fClipboard);
  }
  void TearDown() override {
    InstallClipboard(nullptr);
    BufferTest::TearDown();
  }

  // operator[] creates an empty block if none was set, so tests can read it without checking
  // first.
  std::vector<uint8_t>& Block() { return fClipboard.data[CF_DIB]; }

  FakeClipboard fClipboard;
};

TEST_F(ClipboardTest, ThreeByTwoRGBBlockByteForByte) {
  TPxBitmap picture(3, 2, px24RGB);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x)
      picture.SetPixel24RGB(x, y, TRGB{uint8_t(10 * x + y), uint8_t(100 + y), uint8_t(200 + x)});
  TImageProc proc;
  proc.SetAttachedPxBitmap(&picture);
  ASSERT_TRUE(proc.CopyToClipboard(false));

  EXPECT_EQ(fClipboard.registered, std::vector<std::string>{"PXBITMAP RAW FORMAT"});
  EXPECT_EQ(fClipboard.data.size(), 1u);  // no private block without asking for it
  EXPECT_EQ(fClipboard.empties, 1);
  EXPECT_EQ(fClipboard.closes, 1);
  const std::vector<uint8_t>& b = Block();
  // 40 header bytes, then two rows of 3 * 3 = 9 bytes padded to 12, then 4 more bytes.
  ASSERT_EQ(b.size(), 40u + 12 * 2 + 4);
  const std::vector<uint8_t> header(b.begin(), b.begin() + 40);
  // Size 40, width 3, positive height 2 (bottom-up rows), 1 plane, 24 bits, and 0x2E23 = 11811 at
  // offsets 24 and 28.
  const std::vector<uint8_t> expected = {40, 0, 0, 0, 3,    0,    0, 0, 2,    0,    0, 0, 1, 0, 24, 0, 0, 0, 0, 0,
                                         0,  0, 0, 0, 0x23, 0x2E, 0, 0, 0x23, 0x2E, 0, 0, 0, 0, 0,  0, 0, 0, 0, 0};
  EXPECT_EQ(header, expected);  // 300 dpi (the process default): 11811 pixels per metre
  // The bottom row first, blue, green, red, padded to 12 bytes.
  const std::vector<uint8_t> rows(b.begin() + 40, b.begin() + 64);
  // Pixel (0, 1) was set to TRGB{1, 101, 200} and appears as bytes 1, 101, 200. The bytes follow
  // TRGB's field order.
  EXPECT_EQ(rows, (std::vector<uint8_t>{1, 101, 200, 11, 101, 201, 21, 101, 202, 0, 0, 0,  //
                                        0, 100, 200, 10, 100, 201, 20, 100, 202, 0, 0, 0}));
}

TEST_F(ClipboardTest, ResolutionComesFromTheViewElseTheProcessDefault) {
  TestView view;
  view.picture.Allocate(2, 2, px24RGB);
  view.SetDPI(72, 150);
  TImageProc proc(&view);
  proc.SetAttachedImageView(&view);
  ASSERT_TRUE(proc.CopyToClipboard(false));
  // 150 x 39.3700787 = 5905.5, which truncates to 5905 for Y.
  EXPECT_EQ(Get32(Block(), 24), 2834u);  // Trunc(72 x 39.3700787)
  EXPECT_EQ(Get32(Block(), 28), 5905u);

  const int saved = DefaultDpiX();
  // X becomes 96 while Y stays at the default 300. The resulting 3779 (96 x 39.37 = 3779.5) and
  // 11811 show that the two axes are looked up separately.
  DefaultDpiX() = 96;
  TImageProc bare;
  bare.SetAttachedPxBitmap(&view.picture);
  ASSERT_TRUE(bare.CopyToClipboard(false));
  DefaultDpiX() = saved;
  EXPECT_EQ(Get32(Block(), 24), 3779u);
  EXPECT_EQ(Get32(Block(), 28), 11811u);
}

// Each format gives its bit depth, colour table and pixels; formats the block cannot hold
// come through a 24-bit copy and the picture keeps its own.
TEST_F(ClipboardTest, EveryFormatGivesItsDepthTableAndPixels) {
  struct Case {
    TPxPixelFormat format;
    int bits;
    size_t table;
  };
  // px48RGB, px16g and px32RGB come out as 24 bits with no table.
  for (const Case c : {Case{px1g, 1, 8}, Case{px8p, 8, 1024}, Case{px8g, 8, 1024}, Case{px24RGB, 24, 0},
                       Case{px48RGB, 24, 0}, Case{px16g, 24, 0}, Case{px32RGB, 24, 0}}) {
    SCOPED_TRACE(pxtest::FormatName(c.format));
    // A width of 13 makes every depth need row padding.
    auto picture = pxtest::RandomPicture(13, 3, c.format, 5);
    // 257 * v has v as its high byte, so narrowing to 8 bits is exact and the pixel comparison
    // below can be strict.
    if (c.format == px48RGB)  // channels whose 8-bit value is exact
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 13; ++x) picture->SetPixel48RGB(x, y, TRGB48{uint16_t(257 * x), uint16_t(257 * 9 * y), 0});
    if (c.format == px16g)
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 13; ++x) picture->SetPixel16g(x, y, uint16_t(257 * (x + 20 * y)));
    // The copy serves as the reference for the block's pixels and shows that the 24-bit conversion
    // left the picture alone.
    auto before = std::make_unique<TPxBitmap>(*picture);
    TImageProc proc;
    proc.SetAttachedPxBitmap(picture.get());
    ASSERT_TRUE(proc.CopyToClipboard(false));
    const std::vector<uint8_t>& b = Block();
    EXPECT_EQ(Get16(b, 14), c.bits);
    const size_t stride = size_t((13 * c.bits + 31) / 32 * 4);
    ASSERT_EQ(b.size(), 40 + c.table + 3 * stride + 4);
    if (c.format == px1g) {
      // The 1-bit table is black and then white, each with a zero fourth byte.
      EXPECT_EQ(std::vector<uint8_t>(b.begin() + 40, b.begin() + 48),
                (std::vector<uint8_t>{0, 0, 0, 0, 255, 255, 255, 255}));
    }
    if (c.format == px8g) {
      for (int i : {0, 1, 128, 255})
        EXPECT_EQ(std::vector<uint8_t>(b.begin() + 40 + 4 * i, b.begin() + 44 + 4 * i),
                  (std::vector<uint8_t>{uint8_t(i), uint8_t(i), uint8_t(i), 0}));
    }
    if (c.format == px8p) {
      // The fourth byte of a palette entry is zero.
      EXPECT_EQ(b[40 + 4 * 7 + 3], 0);
    }
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 13; ++x) ASSERT_EQ(BlockPixel(b, x, y), before->PixelAsRGB(x, y)) << x << ", " << y;
    EXPECT_TRUE(pxtest::SamePixels(*picture, *before));
  }
}

TEST_F(ClipboardTest, AlphaTravelsOnlyInThePrivateFormat) {
  TPxBitmap picture(4, 3, px24RGB);
  pxtest::FillRandom(picture, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) picture.SetAlpha(x, y, uint8_t(20 * x + 70 * y));
  TImageProc proc;
  proc.SetAttachedPxBitmap(&picture);
  ASSERT_TRUE(proc.CopyToClipboard(true));

  // The bitmap block is 24 bits with 4 * 3 = 12-byte rows, 3 of them, and no alpha.
  EXPECT_EQ(Block().size(), 40u + 12 * 3 + 4);  // 24 bits, no alpha
  ASSERT_EQ(fClipboard.data.count(kRawNumber), 1u);
  const std::vector<uint8_t>& raw = fClipboard.data[kRawNumber];
  // The private block is exactly the RAW serialisation, which loads back with its alpha below.
  EXPECT_EQ(int64_t(raw.size()), picture.CalcRAWSize());
  TPxBitmap back;
  ASSERT_TRUE(back.LoadRAWFromBufferOrStream(raw, nullptr));
  EXPECT_TRUE(pxtest::SamePixels(back, picture));
  ASSERT_TRUE(back.HasAlphaChannel());
  EXPECT_TRUE(pxtest::SamePixels(*back.AlphaChannel(), *picture.AlphaChannel()));

  // A refused private block does not change the result.
  fClipboard.refused = {kRawNumber};
  // A refused private block still counts as success because the bitmap block got through.
  EXPECT_TRUE(proc.CopyToClipboard(true));
  EXPECT_EQ(fClipboard.data.count(kRawNumber), 0u);
}

TEST_F(ClipboardTest, BusyClipboardFailsAfterTenTriesUntouched) {
  fClipboard.data[CF_DIB] = {1, 2, 3};
  fClipboard.busy = true;
  TestView view;
  view.picture.Allocate(4, 4, px24RGB);
  view.picture.Fill(0x123456);
  view.Select(1, 1, 2, 2);
  TImageProc proc(&view);
  proc.SetAttachedImageView(&view);
  EventLog log(proc);
  TPxBitmap before(view.picture);

  // Ten attempts with a 20 ms wait after each, then failure. The cut below makes ten more.
  EXPECT_FALSE(proc.SelCopyToClip(true));
  EXPECT_EQ(fClipboard.tries, 10);
  EXPECT_EQ(fClipboard.waits, std::vector<int>(10, 20));
  EXPECT_FALSE(proc.SelCutToClip(true));
  EXPECT_EQ(fClipboard.tries, 20);
  // The clipboard was never opened, so it was neither emptied nor closed, and the earlier block is
  // still there.
  EXPECT_EQ(fClipboard.empties + fClipboard.closes, 0);
  EXPECT_EQ(Block(), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_TRUE(pxtest::SamePixels(view.picture, before));
  EXPECT_EQ(proc.UndoCount(), 0);  // a cut that failed leaves no snapshot
  EXPECT_TRUE(log.saved.empty());
}

TEST_F(ClipboardTest, RefusedOrMissingBlockFails) {
  TPxBitmap picture(2, 2, px24RGB);
  TImageProc proc;
  proc.SetAttachedPxBitmap(&picture);
  // A block of some other format, to show the clipboard is emptied before the refused write.
  fClipboard.data[7] = {9};
  fClipboard.refused = {CF_DIB};
  EXPECT_FALSE(proc.CopyToClipboard(true));
  EXPECT_TRUE(fClipboard.data.empty());  // emptied, and nothing of this copy on it
  EXPECT_EQ(fClipboard.closes, 1);

  TPxBitmap empty;
  proc.SetAttachedPxBitmap(&empty);
  // An empty picture still opens and closes the clipboard, but the copy fails.
  EXPECT_FALSE(proc.CopyToClipboard(true));
  EXPECT_EQ(fClipboard.closes, 2);

  InstallClipboard(nullptr);
  proc.SetAttachedPxBitmap(&picture);
  // With no clipboard installed, the copy fails.
  EXPECT_FALSE(proc.CopyToClipboard(true));
}

// The bounding box of a selection with a hole: the hole takes the background colour in
// the bitmap block and is transparent in the private block.
TEST_F(ClipboardTest, SelectionCopiesItsBoundingBoxThroughTheMask) {
  TestView view;
  view.picture.Allocate(6, 5, px24RGB);
  pxtest::FillRandom(view.picture, 8);
  view.picture.AlphaChannel()->Fill(200);
  view.SetBackground(RGBToColor(1, 2, 3));
  // Corners are inclusive here: 1 to 4 by 2 to 3 gives a 4 x 2 box. The hole at (2, 3) is local
  // (1, 1), and the half-selected (3, 2) is local (2, 0), where alpha 200 * 128 / 256 = 100.
  view.Select(1, 2, 4, 3);
  view.selection.SetPixel(2, 3, 0);
  view.selection.SetPixel(3, 2, 128);  // half selected: copied, half as opaque
  TImageProc proc(&view);
  proc.SetAttachedImageView(&view);
  ASSERT_TRUE(proc.SelCopyToClip(true));

  const std::vector<uint8_t>& b = Block();
  ASSERT_EQ(Get32(b, 4), 4u);
  ASSERT_EQ(Get32(b, 8), 2u);
  TPxBitmap raw;
  ASSERT_TRUE(raw.LoadRAWFromBufferOrStream(fClipboard.data[kRawNumber], nullptr));
  ASSERT_EQ(raw.Width(), 4);
  ASSERT_EQ(raw.Height(), 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) {
      SCOPED_TRACE(testing::Message() << x << ", " << y);
      const bool hole = x == 1 && y == 1;
      // The background set as RGBToColor(1, 2, 3) reads back as TRGB{3, 2, 1}.
      const TRGB want = hole ? TRGB{3, 2, 1} : view.picture.Pixel24RGB(1 + x, 2 + y);
      EXPECT_EQ(BlockPixel(b, x, y), want);
      EXPECT_EQ(raw.Pixel24RGB(x, y), want);
      EXPECT_EQ(raw.Alpha(x, y), hole ? 0 : (x == 2 && y == 0) ? 100 : 200);
    }
  // A copy takes no undo snapshot.
  EXPECT_EQ(proc.UndoCount(), 0);
}

// A 1-bit area starting inside a byte: the bits move to the start of each block row.
TEST_F(ClipboardTest, OneBitAreaShiftsItsBits) {
  TPxBitmap picture(21, 2, px1g);
  pxtest::FillRandom(picture, 4);
  // Right is exclusive: 3 to 16 is 13 pixels, and 13 bits pad to a 4-byte row.
  const std::vector<uint8_t> b = BuildDIBBlock(picture, 3, 0, 16, 2, 300, 300);
  ASSERT_EQ(b.size(), 40u + 8 + 4 * 2 + 4);
  EXPECT_EQ(Get32(b, 4), 13u);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 13; ++x) EXPECT_EQ(BlockPixel(b, x, y), picture.PixelAsRGB(3 + x, y)) << x << ", " << y;
  // Byte 1 of the first row holds pixels 8 to 12 in bits 7 to 3, so its low 3 bits must be zero.
  EXPECT_EQ(b[40 + 8 + 1] & 0x07, 0);  // bits after the last pixel are zero
  // Areas not inside the picture give no block.
  for (const TRect r : {TRect{-1, 0, 5, 1}, TRect{0, 0, 22, 1}, TRect{4, 0, 4, 1}, TRect{0, 1, 5, 3}})
    EXPECT_TRUE(BuildDIBBlock(picture, r.Left, r.Top, r.Right, r.Bottom, 300, 300).empty());
}

TEST_F(ClipboardTest, CutClearsTheSelectionAfterASnapshot) {
  TestView view;
  view.picture.Allocate(5, 4, px24RGB);
  pxtest::FillRandom(view.picture, 6);
  view.SetBackground(RGBToColor(9, 8, 7));
  TImageProc proc(&view);
  proc.SetAttachedImageView(&view);
  proc.SetUndoLimit(5);
  EventLog log(proc);
  TPxBitmap before(view.picture);

  // Without a selection: nothing at all.
  EXPECT_FALSE(proc.SelCutToClip(true));
  // Without a selection the clipboard is not even tried.
  EXPECT_EQ(fClipboard.tries, 0);
  EXPECT_TRUE(pxtest::SamePixels(view.picture, before));
  EXPECT_EQ(proc.UndoCount(), 0);
  EXPECT_TRUE(log.saved.empty());

  // Inclusive corners: x 1 to 3 and y 1 to 2, with (2, 2) taken out of the mask.
  view.Select(1, 1, 3, 2);
  view.selection.SetPixel(2, 2, 0);
  const int updates = view.updates;
  ASSERT_TRUE(proc.SelCutToClip(true));
  EXPECT_EQ(Get32(Block(), 4), 3u);
  EXPECT_EQ(BlockPixel(Block(), 0, 0), before.Pixel24RGB(1, 1));
  EXPECT_EQ(fClipboard.data.count(kRawNumber), 1u);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) {
      const bool cleared = x >= 1 && x <= 3 && y >= 1 && y <= 2 && !(x == 2 && y == 2);
      // Cleared pixels take the background 9, 8, 7, which reads as TRGB{7, 8, 9}. The unselected
      // (2, 2) keeps its colour.
      EXPECT_EQ(view.picture.Pixel24RGB(x, y), (cleared ? TRGB{7, 8, 9} : before.Pixel24RGB(x, y))) << x << ", " << y;
    }
  EXPECT_GT(view.updates, updates);
  // The cut reports no progress and no finish events.
  EXPECT_TRUE(log.progress.empty());
  EXPECT_EQ(log.finished, 0);
  // One snapshot captioned with the method's name, and undoing it restores every pixel.
  ASSERT_EQ(proc.UndoCount(), 1);
  EXPECT_EQ(proc.UndoCaptions(0), "SelCutToClip");
  proc.Undo();
  EXPECT_TRUE(pxtest::SamePixels(view.picture, before));
}

// A processing object whose selection is a plain rectangle without a mask.
class RectangleProc : public TImageProc {
 public:
  // A rectangle from (1, 0) to (3, 2) with no polygon and no mask. The test below expects a
  // 2-pixel-wide block, so here the far corner is exclusive.
  bool GetReSel(int& x1, int& y1, int& x2, int& y2, std::span<const TPoint>& polySel, TPxMask*& mask) override {
    x1 = 1, y1 = 0, x2 = 3, y2 = 2;
    polySel = {};
    mask = nullptr;
    return true;
  }
};

TEST_F(ClipboardTest, CutWithoutMaskFillsTheRectangle) {
  TPxBitmap picture(4, 3, px8g);
  picture.Fill(50);
  RectangleProc proc;
  proc.SetAttachedPxBitmap(&picture);
  proc.SetBackground(RGBToColor(200, 0, 0));
  // The cut fills x 1 to 2 and y 0 to 1 of the grey picture with 200 from the red background. The
  // block still holds the original grey 50.
  ASSERT_TRUE(proc.SelCutToClip(false));
  EXPECT_EQ(Get32(Block(), 4), 2u);
  EXPECT_EQ(BlockPixel(Block(), 0, 0), (TRGB{50, 50, 50}));
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x)
      EXPECT_EQ(picture.Pixel8(x, y), (x >= 1 && x <= 2 && y <= 1) ? 200 : 50) << x << ", " << y;
}

}  // namespace
}  // namespace px
