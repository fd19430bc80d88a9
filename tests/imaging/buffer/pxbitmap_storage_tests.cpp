// Where a picture's pixels live and how rows are reached: the stride rule, row order per
// location and origin, file-backed rows, fragments, the storage fallbacks and moves
// between storages.

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <numeric>
#include <vector>

#include "bitmap_test_util.h"
#include "imaging/buffer/pxbitmap.h"
#include "imaging/buffer/pxmemory.h"
#include "imaging/buffer/settings.h"
#include "platform/system.h"

namespace px {
namespace {

using pxtest::CopyRows;
using pxtest::FillRandom;
using pxtest::RowsStartWith;
using pxtest::SamePixels;

// Tests that change PxBitmapSettings or the allocation hook do so through this fixture.
class PxBitmapStorage : public pxtest::BufferTest {};

// Writes row index y into every byte of row y, so a row read from the wrong place shows.
void MarkRows(TPxBitmap& b) {
  // Row y gets the byte y + 1, so row 0 never reads as zero. The pictures here have at most 9
  // rows, far below the 255 at which the byte would wrap.
  for (int y = 0; y < b.Height(); ++y) std::memset(b.Scanline(y), y + 1, static_cast<size_t>(b.RowLen()));
}

void ExpectMarkedRows(TPxBitmap& b) {
  for (int y = 0; y < b.Height(); ++y) {
    const uint8_t* row = b.Scanline(y);
    for (int i = 0; i < b.RowLen(); ++i) ASSERT_EQ(row[i], y + 1) << "row " << y << " byte " << i;
  }
}

TEST_F(PxBitmapStorage, NewPictureIsEmptyWithTheDocumentedDefaults) {
  // The setting is read when a picture is constructed, so it has to be set before `b` exists.
  PxBitmapSettings().DefaultMinFileSize = 12345;
  TPxBitmap b;
  EXPECT_TRUE(b.IsEmpty());
  EXPECT_EQ(b.PixelFormat(), pxnull);
  EXPECT_EQ(b.Width(), 0);
  // A new picture reports pxFile even though it holds no pixels yet.
  EXPECT_EQ(b.Location(), pxFile);
  EXPECT_EQ(b.BitAlignment(), 32);
  EXPECT_EQ(b.PaletteUsed(), 256);
  EXPECT_EQ(b.PaletteLength(), 0);
  EXPECT_EQ(b.DefaultDitherMethod(), pxThreshold);
  EXPECT_EQ(b.CanvasCurrentAlpha(), -1);
  EXPECT_EQ(b.MemoryAllocator(), pxmaAuto);
  EXPECT_EQ(b.Origin(), pxboBOTTOMLEFT);
  EXPECT_EQ(b.Access(), (TPxDataAccess{pxdRead, pxdWrite}));
  EXPECT_EQ(b.MinFileSize(), 12345);
  EXPECT_FALSE(b.HasAlphaChannel());

  // Unset, the threshold is the physical memory divided by 1.3, or 32 MiB when unknown.
  PxBitmapSettings().DefaultMinFileSize = -1;
  const uint64_t physical = PhysicalMemory();
  // Example: with 13000000000 bytes of physical memory, the threshold is 10000000000.
  const int64_t expected = physical ? static_cast<int64_t>(static_cast<double>(physical) / 1.3) : 33554432;
  EXPECT_EQ(TPxBitmap().MinFileSize(), expected);
}

// Cases: a 16-byte picture goes to memory when the threshold is larger than 16 and to a file when
// it is smaller. At exactly 16 it stays where it was asked to be.
TEST_F(PxBitmapStorage, ThresholdDecidesBetweenMemoryAndFileWhateverWasAsked) {
  // A 4 x 4 px8g picture holds 16 bytes; a picture of exactly the threshold stays put.
  struct Case {
    TPxLocation asked;
    int64_t minFileSize;
    TPxLocation got;
  };
  const Case cases[] = {
      {pxFile, 17, pxMemory}, {pxFile, 16, pxFile},     {pxFile, 1, pxFile},
      {pxMemory, 15, pxFile}, {pxMemory, 16, pxMemory}, {pxMemory, 1 << 30, pxMemory},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << pxtest::LocationName(c.asked) << " with threshold " << c.minFileSize);
    TPxBitmap b;
    b.SetLocation(c.asked);
    b.SetMinFileSize(c.minFileSize);
    ASSERT_TRUE(b.Allocate(4, 4, px8g));
    EXPECT_EQ(b.Location(), c.got);
  }
}

// Worked rows: 5 px48RGB is 240 bits, rounded up to 256 at 32-bit alignment (32 bytes) or kept at
// 240 with 16-bit alignment (30 bytes). 33 px1g rounds 33 bits up to 64 (8 bytes), and 3 px8g at
// 64-bit alignment needs 8 bytes.
TEST_F(PxBitmapStorage, RowLengthFollowsWidthBitCountAndAlignment) {
  struct Case {
    int w;
    TPxPixelFormat f;
    int alignment;
    int rowLen, bitCount, channels;
  };
  const Case cases[] = {
      {1, px24RGB, 32, 4, 24, 3},  {3, px1g, 32, 4, 1, 1},    {3, px24RGB, 8, 9, 24, 3},
      {33, px1g, 32, 8, 1, 1},     {9, px1g, 8, 2, 1, 1},     {5, px48RGB, 32, 32, 48, 3},
      {5, px48RGB, 16, 30, 48, 3}, {3, px16g, 16, 6, 16, 1},  {3, px8g, 64, 8, 8, 1},
      {7, px32f, 32, 28, 32, 1},   {2, pxCMYK, 32, 8, 32, 4}, {3, pxCIELab, 32, 12, 24, 3},
      {3, px32RGB, 32, 12, 32, 4}, {5, px8p, 32, 8, 8, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << " px " << pxtest::FormatName(c.f) << " align " << c.alignment);
    TPxBitmap b;
    b.SetBitAlignment(c.alignment);
    ASSERT_TRUE(b.Allocate(c.w, 2, c.f));
    EXPECT_EQ(b.RowLen(), c.rowLen);
    EXPECT_EQ(b.BitCount(), c.bitCount);
    EXPECT_EQ(b.ChannelCount(), c.channels);
    // Only px8p gets a 256-entry palette on allocation.
    EXPECT_EQ(b.PaletteLength(), c.f == px8p ? 256 : 0);
    EXPECT_FALSE(b.Full());
  }
}

// Before each invalid request the picture holds 6 x 5 pixels and an alpha channel. Afterwards both
// are gone, yet the requested format, even pxnull, is reported.
TEST_F(PxBitmapStorage, InvalidAllocationFailsAndLeavesAnEmptyPicture) {
  struct Case {
    int w, h;
    TPxPixelFormat f;
  };
  for (const Case c :
       {Case{0, 10, px24RGB}, Case{10, 0, px24RGB}, Case{-3, 4, px8g}, Case{4, -1, px8g}, Case{4, 4, pxnull}}) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " " << pxtest::FormatName(c.f));
    TPxBitmap b(6, 5, px24RGB);
    b.AlphaChannel();
    EXPECT_FALSE(b.Allocate(c.w, c.h, c.f));
    EXPECT_EQ(b.Width(), 0);
    EXPECT_EQ(b.Height(), 0);
    EXPECT_EQ(b.PixelFormat(), c.f);
    EXPECT_TRUE(b.IsEmpty());
    EXPECT_FALSE(b.HasAlphaChannel());
  }
}

TEST_F(PxBitmapStorage, AllocatingTheSameSizeAgainKeepsThePixels) {
  for (TPxLocation loc : {pxMemory, pxFile}) {
    SCOPED_TRACE(pxtest::LocationName(loc));
    auto b = Make(5, 4, px24RGB, loc);
    FillRandom(*b, 1);
    const auto before = CopyRows(*b);
    // Reallocating the same size and format must keep the pixels, not zero or rebuild them.
    ASSERT_TRUE(b->Allocate(5, 4, px24RGB));
    EXPECT_TRUE(RowsStartWith(*b, before));
  }
}

// ---- row order ----

TEST_F(PxBitmapStorage, ContiguousMemoryIsBottomUpUnlessTheOriginIsTopLeft) {
  // In one bottom-up block, row 5 sits at the lowest address and row 0 at the highest. With
  // 16-byte rows (15 padded), Scanline(0) is last + 80.
  auto b = Make(5, 6, px24RGB, pxMemory);
  ASSERT_EQ(b->FragmentsCount(), 0);
  uint8_t* last = b->Scanline(5);
  for (int r = 0; r < 6; ++r) EXPECT_EQ(b->Scanline(r), last + int64_t{b->RowLen()} * (5 - r)) << "row " << r;
  EXPECT_EQ(reinterpret_cast<uintptr_t>(last) % 64, 0u) << "the block starts on a 64-byte boundary";

  MarkRows(*b);
  // After the origin changes, the row contents still match their row numbers while the address
  // order reverses.
  b->SetOrigin(pxboTOPLEFT);
  EXPECT_EQ(b->Origin(), pxboTOPLEFT);
  ExpectMarkedRows(*b);
  uint8_t* first = b->Scanline(0);
  for (int r = 0; r < 6; ++r) EXPECT_EQ(b->Scanline(r), first + int64_t{b->RowLen()} * r) << "row " << r;
  // GetRow ignores the origin: it always counts rows from the end of the block.
  EXPECT_EQ(b->GetRow(0), b->Scanline(5));

  b->SetOrigin(pxboBOTTOMLEFT);
  ExpectMarkedRows(*b);
  // With the bottom-left origin, GetRow and Scanline agree again.
  EXPECT_EQ(b->GetRow(2), b->Scanline(2));
}

// Block row r is filled with 10 * (r + 1), so block row 0 holds 10 and block row 3 holds 40.
TEST_F(PxBitmapStorage, EncapsulatedBlockIsReadInItsOriginAndNeverCopied) {
  const int w = 3, h = 4, rowLen = 12;  // px24RGB rows of 9 bytes padded to 12
  std::vector<uint8_t> block(rowLen * h);
  for (int r = 0; r < h; ++r) std::memset(block.data() + r * rowLen, 10 * (r + 1), rowLen);
  {
    TPxBitmap b;
    b.EncapsulateMemory(block.data(), w, h, px24RGB, true, pxboBOTTOMLEFT);
    EXPECT_TRUE(b.EncapsulatedFromMemory());
    EXPECT_EQ(b.Location(), pxMemory);
    ASSERT_EQ(b.RowLen(), rowLen);
    // Bottom-left: picture row 0 is block row 3, so pixel (0,0) reads 40. Pixel (1,3) lands in
    // block row 0 at byte 3.
    EXPECT_EQ(b.Scanline(0), block.data() + rowLen * (h - 1)) << "row 0 is the last row of the block";
    EXPECT_EQ(b.Pixel24RGB(0, 0).r, 40);
    b.SetPixel24RGB(1, 3, TRGB{1, 2, 3});
    EXPECT_EQ(block[3], 1) << "writes go to the caller's block";
  }
  {
    TPxBitmap b;
    b.EncapsulateMemory(block.data(), w, h, px24RGB, true, pxboTOPLEFT);
    EXPECT_EQ(b.Scanline(0), block.data());
    // Top-left: picture row 1 is block row 1, which holds 20.
    EXPECT_EQ(b.Pixel24RGB(0, 1).r, 20);
  }
  // Both pictures are gone and the block still belongs to us (a sanitizer build sees a double free).
  EXPECT_EQ(block[0], 10);

  std::vector<uint8_t> indexes(8 * 2);
  TPxBitmap p;
  p.EncapsulateMemory(indexes.data(), 8, 2, px8p, true, pxboTOPLEFT);
  EXPECT_EQ(p.PaletteLength(), 256) << "a paletted picture gets a palette of its own";
}

// With a stride of 11, only the first 9 bytes of each source row are pixel data. In bottom-left
// order, picture row 0 comes from source row 3, starting at byte 33.
TEST_F(PxBitmapStorage, CopyFromMemoryHonoursTheSourceLayout) {
  const int w = 3, h = 4, stride = 11;  // a stride no alignment rule would give
  std::vector<uint8_t> src(stride * h);
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i);
  for (TPxBitmapOrigin origin : {pxboBOTTOMLEFT, pxboTOPLEFT}) {
    SCOPED_TRACE(origin);
    TPxBitmap b;
    ASSERT_TRUE(b.CopyFromMemory(src.data(), w, h, px24RGB, origin, stride));
    ASSERT_EQ(b.Width(), w);
    ASSERT_EQ(b.Height(), h);
    for (int y = 0; y < h; ++y) {
      const int srcRow = origin == pxboTOPLEFT ? y : h - 1 - y;
      EXPECT_EQ(std::memcmp(b.Scanline(y), src.data() + srcRow * stride, w * 3), 0) << "row " << y;
    }
  }
}

// ---- file-backed rows ----

TEST_F(PxBitmapStorage, SmallThresholdSendsThePictureToAFileWhoseRowsReadBack) {
  TPxBitmap b;
  // A threshold of 1 byte sends any allocation to a file.
  b.SetMinFileSize(1);
  ASSERT_TRUE(b.Allocate(7, 9, px24RGB));
  EXPECT_EQ(b.Location(), pxFile);
  MarkRows(b);
  // Read in reverse so that each row comes back from the file, not from the last mapping.
  for (int y = 8; y >= 0; --y) EXPECT_EQ(b.Scanline(y)[b.RowLen() - 1], y + 1) << "row " << y;
  ExpectMarkedRows(b);
}

// For a file picture, Scanline maps one row at a time. Asking for another row writes the previous
// one back first.
TEST_F(PxBitmapStorage, OnlyTheLatestFileRowPointerIsValidAndWritesThroughItPersist) {
  auto b = Make(7, 9, px8g, pxFile);
  b->Fill(0);
  uint8_t* row5 = b->Scanline(5);
  std::memset(row5, 0x55, 7);
  uint8_t* row6 = b->Scanline(6);  // row 5 is written back and row5 must not be used any more
  std::memset(row6, 0x66, 7);
  EXPECT_EQ(b->Scanline(5)[3], 0x55);
  EXPECT_EQ(b->Scanline(6)[6], 0x66);
  // The neighbouring rows 4 and 7 stay 0, so the writes did not spill past their rows.
  EXPECT_EQ(b->Scanline(4)[0], 0);
  EXPECT_EQ(b->Scanline(7)[0], 0);
  EXPECT_EQ(b->Pixel8(2, 6), 0x66);
}

// Under read-only access, changes made through a mapped row are dropped. Mapping row 2 moves away
// from row 1 without writing it back, so row 1 reads 9 again.
TEST_F(PxBitmapStorage, FileRowsMappedWithoutWriteAccessAreNotWrittenBack) {
  auto b = Make(4, 3, px8g, pxFile);
  b->Fill(9);
  b->SetAccess(TPxDataAccess{pxdRead});
  std::memset(b->Scanline(1), 1, 4);
  b->Scanline(2);
  b->SetAccess(TPxDataAccess{pxdRead, pxdWrite});
  EXPECT_EQ(b->Scanline(1)[0], 9);
}

// Row objects: a writer's rows reach the picture, an updater reads before it writes back,
// and a reader (on a const picture) never writes back, in memory and in a file.
TEST_F(PxBitmapStorage, RowObjectsWriteUpdateAndReadAsTheySay) {
  // Each row object ends at its closing brace, which is when its rows reach the picture, before
  // the next block reads them.
  for (TPxLocation location : {pxMemory, pxFile}) {
    SCOPED_TRACE(pxtest::LocationName(location));
    auto b = Make(5, 4, px8g, location);
    {
      const TPxRowWriter rows = b->WriteRows();
      for (int y = 0; y < 4; ++y) std::memset(rows.Row(y), y + 1, 5);
    }
    {
      const TPxRowWriter rows = b->UpdateRows();
      // UpdateRows reads the rows before handing them out, so byte 2 of row y goes from y + 1 to y
      // + 11.
      for (int y = 0; y < 4; ++y) rows.Row(y)[2] += 10;
    }
    const TPxBitmap& picture = *b;
    const TPxRowReader rows = picture.ReadRows();
    if (location == pxFile) {
      // Byte 0 of row 0 is changed only in the reader's mapping, and Row(1) then moves past it.
      // Row 0 must still read 1 afterwards.
      const_cast<uint8_t*>(rows.Row(0))[0] = 99;  // a scribble on the mapped row only
      rows.Row(1);
    }
    for (int y = 0; y < 4; ++y) {
      EXPECT_EQ(rows.Row(y)[0], y + 1) << "row " << y;
      EXPECT_EQ(rows.Row(y)[2], y + 11) << "row " << y;
    }
  }
}

// A temporary writer would hand its row back before the row is written: not allowed.
template <typename P>
concept RowOfATemporaryWriter = requires(P& picture) {
  // The static_assert breaks the build if calling Row on the temporary returned by WriteRows ever
  // compiles.
  picture.WriteRows().Row(0);
};
static_assert(!RowOfATemporaryWriter<TPxBitmap>);

// Rows from GetRow are separate buffers that Scanline's working row does not replace. Each reaches
// the picture when FreeRow is called for it.
TEST_F(PxBitmapStorage, GetRowGivesFileRowsThatStayValidUntilFreed) {
  auto b = Make(6, 5, px8g, pxFile);
  b->Fill(0);
  uint8_t* r1 = b->GetRow(1);
  uint8_t* r3 = b->GetRow(3);
  ASSERT_NE(r1, r3);
  std::memset(r1, 11, 6);
  b->Scanline(0)[0] = 7;  // the working row moves; the rows from GetRow stay put
  b->Scanline(4)[0] = 8;
  std::memset(r3, 33, 6);
  b->FreeRow(1);
  b->FreeRow(3);
  // Pixel (5,1) is the last byte of row 1, so the whole memset reached the picture.
  EXPECT_EQ(b->Pixel8(5, 1), 11);
  EXPECT_EQ(b->Pixel8(5, 3), 33);
  EXPECT_EQ(b->Pixel8(0, 0), 7);
  EXPECT_EQ(b->Pixel8(0, 4), 8);
  EXPECT_EQ(b->Pixel8(0, 2), 0);
}

// Allocation does not fail when the temporary folder is missing: the picture is placed in memory
// instead.
TEST_F(PxBitmapStorage, UnusableTemporaryFolderTurnsIntoMemory) {
  PxBitmapSettings().TempDirectory = fTemp.Path() / "missing";
  TPxBitmap b;
  b.SetMinFileSize(1);
  ASSERT_TRUE(b.Allocate(5, 5, px24RGB));
  EXPECT_EQ(b.Location(), pxMemory);
  MarkRows(b);
  ExpectMarkedRows(b);
}

// Copy construction, width change, resize with alpha and SwitchTo all run on file-backed pictures
// inside the block. The descriptor count must return to its starting value once they are
// destroyed.
TEST_F(PxBitmapStorage, FilePicturesLeaveNoFileAndNoOpenDescriptorBehind) {
  UseLocation(pxFile);
  const int descriptors = pxtest::OpenDescriptorCount();
  {
    TPxBitmap a(40, 30, px24RGB);
    ASSERT_EQ(a.Location(), pxFile);
    FillRandom(a, 3);
    a.AlphaChannel()->Fill(100);
    TPxBitmap b(a);  // file to file
    b.SetWidth(50);
    b.Resize(60, 40, 0, 255, pxhCenter, pxvCenter);
    TPxBitmap c;
    a.SwitchTo(c);
    EXPECT_GT(pxtest::OpenDescriptorCount(), descriptors);
    EXPECT_TRUE(fTemp.Entries().empty()) << "files are unlinked while the pictures live";
  }
  EXPECT_EQ(pxtest::OpenDescriptorCount(), descriptors);
}

// ---- fragments and fallbacks ----

// 100 x 40 px24RGB: 12000 bytes in one block, or four fragments of 10 rows (3000 bytes).
constexpr int kFragW = 100, kFragH = 40;
// 100 px24RGB pixels take 300 bytes a row, already 32-bit aligned. 40 rows make 12000 bytes.
constexpr size_t kFragBlock = 12000;

TEST_F(PxBitmapStorage, RefusedBlockIsSplitIntoFourTopDownFragments) {
  // The hook returns true to refuse a request. Here the 12000-byte block is refused while
  // 3000-byte fragments are allowed.
  SetPxAllocationFailureHook([](size_t size) { return size >= kFragBlock; });
  TPxBitmap b;
  ASSERT_TRUE(b.Allocate(kFragW, kFragH, px24RGB));
  EXPECT_EQ(b.Location(), pxMemory);
  EXPECT_EQ(b.FragmentsCount(), 4);
  // Within the first fragment, row r + 1 directly follows row r, top-down, unlike the bottom-up
  // single block.
  for (int r = 0; r + 1 < 10; ++r) EXPECT_EQ(b.Scanline(r + 1), b.Scanline(r) + b.RowLen()) << "row " << r;
  FillRandom(b, 4);
  const auto rows = CopyRows(b, true);
  // Rows are read in reverse so that each fragment boundary is crossed again.
  for (int y = kFragH - 1; y >= 0; --y)
    ASSERT_EQ(std::memcmp(b.Scanline(y), rows[y].data(), rows[y].size()), 0) << "row " << y;

  // A copy of a fragmented picture holds the same pixels.
  SetPxAllocationFailureHook({});
  TPxBitmap copy(b);
  EXPECT_EQ(copy.FragmentsCount(), 0);
  EXPECT_TRUE(SamePixels(b, copy, true));
}

TEST_F(PxBitmapStorage, FourFragmentsAreTriedEvenForFewerRows) {
  // 100 x 3 px24RGB: 900 bytes in one block; four fragments of one row each, one unused.
  PxBitmapSettings().MemoryFallbackToFile = false;
  // Fallback is off, so success can only come from fragments. Three rows over four fragments put
  // one 300-byte row in each of three, and the fourth stays unused.
  SetPxAllocationFailureHook([](size_t size) { return size >= 900; });
  TPxBitmap b;
  ASSERT_TRUE(b.Allocate(100, 3, px24RGB));
  EXPECT_EQ(b.FragmentsCount(), 4);
  MarkRows(b);
  ExpectMarkedRows(b);
}

TEST_F(PxBitmapStorage, LargePictureDoublesTheFragmentsWhileTheyStayAtLeast10MiB) {
  // 4096 x 20480 px8g = 80 MiB: four fragments of 20 MiB or eight of exactly 10 MiB.
  constexpr size_t tenMiB = 10485760;
  // 4096 x 20480 bytes is 80 MiB. Four fragments of 20 MiB exceed the limit, while eight of
  // exactly 10 MiB, 2560 rows each, pass.
  SetPxAllocationFailureHook([](size_t size) { return size > tenMiB; });
  PxBitmapSettings().MemoryFallbackToFile = false;
  TPxBitmap b;
  b.SetMinFileSize(std::numeric_limits<int64_t>::max());
  ASSERT_TRUE(b.Allocate(4096, 20480, px8g));
  EXPECT_EQ(b.FragmentsCount(), 8);
  // Rows 2559 and 2560 lie on either side of the first fragment boundary.
  for (int y : {0, 2559, 2560, 20479}) std::memset(b.Scanline(y), y % 251, 4096);
  for (int y : {0, 2559, 2560, 20479}) EXPECT_EQ(b.Pixel8(4095, y), y % 251) << "row " << y;
  b.FreeImage(true);

  // Sixteen fragments would be 5 MiB each: too small, so there is nothing to fall back to.
  SetPxAllocationFailureHook([](size_t size) { return size >= tenMiB; });
  TPxBitmap c;
  c.SetMinFileSize(std::numeric_limits<int64_t>::max());
  EXPECT_FALSE(c.Allocate(4096, 20480, px8g));
  EXPECT_EQ(c.Width(), 0);
}

TEST_F(PxBitmapStorage, MemoryThatCannotBeHadGoesToAFileOrFails) {
  struct Case {
    const char* name;
    size_t refuseFrom;
    bool fragments, fallback;
    bool ok;
    TPxLocation location;
  };
  // refuseFrom 0 refuses every request. At 3000, four fragments are refused and eight would be
  // smaller than allowed, so the picture goes to the file fallback.
  const Case cases[] = {
      {"no memory at all, fallback on", 0, true, true, true, pxFile},
      {"fragments too small for more than four", 3000, true, true, true, pxFile},
      {"fragments not allowed", kFragBlock, false, true, true, pxFile},
      {"no fragments and no fallback", kFragBlock, false, false, false, pxMemory},
      {"no memory and no fallback", 0, true, false, false, pxMemory},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PxBitmapSettings().AllowFragmentedMemory = c.fragments;
    PxBitmapSettings().MemoryFallbackToFile = c.fallback;
    const size_t refuseFrom = c.refuseFrom;
    SetPxAllocationFailureHook([refuseFrom](size_t size) { return size >= refuseFrom; });
    TPxBitmap b;
    ASSERT_EQ(b.Allocate(kFragW, kFragH, px24RGB), c.ok);
    // Only the emptiness of a failed picture is checked here.
    if (!c.ok) {
      EXPECT_EQ(b.Width(), 0);
      EXPECT_EQ(b.Height(), 0);
      EXPECT_TRUE(b.IsEmpty());
      continue;
    }
    EXPECT_EQ(b.Location(), c.location);
    EXPECT_EQ(b.FragmentsCount(), 0);
    FillRandom(b, 5);
    const auto rows = CopyRows(b);
    EXPECT_TRUE(RowsStartWith(b, rows));
  }
}

// ---- moving storage ----

TEST_F(PxBitmapStorage, SetLocationMovesPixelsPaletteAndAlphaBetweenMemoryAndFile) {
  auto b = Make(9, 7, px8p, pxMemory);
  FillRandom(*b, 6);
  for (int i = 0; i < 256; ++i) b->SetPalette(i, TRGB{uint8_t(i), uint8_t(255 - i), uint8_t(i / 2)});
  b->AlphaChannel()->Fill(0);
  b->SetAlpha(3, 4, 77);
  const auto rows = CopyRows(*b);

  // Threshold 1 lets the move into a file happen. The threshold overrides the request, as the
  // final step shows.
  b->SetMinFileSize(1);
  b->SetLocation(pxFile);
  EXPECT_EQ(b->Location(), pxFile);
  EXPECT_TRUE(RowsStartWith(*b, rows));
  // Entry 200 is {200, 255 - 200, 200 / 2} = {200, 55, 100}. Entry 7 later gives {7, 248, 3}.
  EXPECT_EQ(b->Palette(200), (TRGB{200, 55, 100}));
  EXPECT_EQ(b->Alpha(3, 4), 77);
  EXPECT_EQ(b->Alpha(4, 3), 0);

  // With the largest threshold, the move back to memory is allowed.
  b->SetMinFileSize(std::numeric_limits<int64_t>::max());
  b->SetLocation(pxMemory);
  EXPECT_EQ(b->Location(), pxMemory);
  EXPECT_TRUE(RowsStartWith(*b, rows));
  EXPECT_EQ(b->Palette(7), (TRGB{7, 248, 3}));
  EXPECT_EQ(b->Alpha(3, 4), 77);

  // The threshold wins over the request: a small picture asked into a file stays in memory.
  b->SetLocation(pxFile);
  EXPECT_EQ(b->Location(), pxMemory);
  EXPECT_TRUE(RowsStartWith(*b, rows));
}

TEST_F(PxBitmapStorage, PlatformBitmapLocationKeepsContentAndPalette) {
  auto b = Make(5, 4, px8p, pxMemory);
  FillRandom(*b, 7);
  for (int i = 0; i < 256; ++i) b->SetPalette(i, TRGB{uint8_t(i), 1, 2});
  const auto rows = CopyRows(*b);
  // The platform bitmap holds 8 bits per pixel for px8p and receives the palette: entry 77 becomes
  // {77, 1, 2}.
  b->SetLocation(pxTBitmap);
  ASSERT_EQ(b->Location(), pxTBitmap);
  EXPECT_TRUE(RowsStartWith(*b, rows));
  ASSERT_EQ(b->TBitmapScanlines().size(), 4u);
  TPlatformBitmap* platform = b->VclBitmap();
  ASSERT_NE(platform, nullptr);
  EXPECT_EQ(platform->Depth(), 8);
  ASSERT_GE(platform->Palette().size(), 256u);
  EXPECT_EQ(platform->Palette()[77], (TRGB{77, 1, 2}));
  // The platform bitmap carries no alpha. One created on request lives in memory.
  EXPECT_FALSE(b->HasAlphaChannel());
  EXPECT_EQ(b->AlphaChannel()->Location(), pxMemory) << "an alpha channel is never a platform bitmap";

  b->SetLocation(pxMemory);
  EXPECT_EQ(b->Location(), pxMemory);
  EXPECT_TRUE(RowsStartWith(*b, rows));
}

// The resized platform bitmap is checked bit by bit, as in the geometry tests, so that px1g pixels
// sharing a byte are compared on their own bits.
TEST_F(PxBitmapStorage, PlatformBitmapResizingKeepsTheTopLeftContent) {
  for (TPxPixelFormat f : {px24RGB, px1g, px8g}) {
    SCOPED_TRACE(pxtest::FormatName(f));
    auto b = Make(9, 5, f, pxMemory);
    b->SetLocation(pxTBitmap);
    ASSERT_EQ(b->Location(), pxTBitmap);
    FillRandom(*b, 10);
    const auto rows = CopyRows(*b);
    b->SetWidth(14);
    b->SetHeight(8);
    EXPECT_EQ(b->Width(), 14);
    EXPECT_EQ(b->Height(), 8);
    ASSERT_EQ(b->TBitmapScanlines().size(), 8u);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 9; ++x)
        for (int bit = x * b->BitCount(); bit < (x + 1) * b->BitCount(); ++bit) {
          const int mask = 0x80 >> (bit % 8);
          ASSERT_EQ(b->Scanline(y)[bit / 8] & mask, rows[y][bit / 8] & mask) << "at " << x << "," << y;
        }
  }
}

TEST_F(PxBitmapStorage, WrappedPlatformBitmapIsSharedAndNeverFreed) {
  TPlatformBitmap platform;
  ASSERT_TRUE(platform.SetDepth(24));
  ASSERT_TRUE(platform.SetSize(4, 3));
  {
    TPxBitmap b;
    // The picture writes into the caller's bitmap. Pixel (2,1) is byte 2 x 3 = 6 of the platform
    // row 1, and pixel (5,4) is byte 15 of row 4.
    b.EncapsulateTBitmap(&platform, true);
    EXPECT_TRUE(b.EncapsulatedFromTBitmap());
    EXPECT_EQ(b.Location(), pxTBitmap);
    EXPECT_EQ(b.PixelFormat(), px24RGB);
    b.SetPixel24RGB(2, 1, TRGB{1, 2, 3});
    EXPECT_EQ(platform.Scanline(1)[6], 1) << "no copy is made";
    b.AlphaChannel()->Fill(9);
    b.EncapsulateTBitmap(&platform, true);  // the same object, size and format: nothing to do
    EXPECT_TRUE(b.HasAlphaChannel());
    // Allocating resizes the wrapped bitmap instead of making a new one.
    ASSERT_TRUE(b.Allocate(6, 5, px24RGB));
    EXPECT_EQ(platform.Width(), 6);
    EXPECT_EQ(platform.Height(), 5);
    b.SetPixel24RGB(5, 4, TRGB{7, 8, 9});
    EXPECT_EQ(platform.Scanline(4)[15], 7);
  }
  EXPECT_EQ(platform.Width(), 6) << "the caller's bitmap outlives the picture";

  // Depth 1 is read as px1g and depth 32 as px32RGB.
  for (const auto& [depth, format] : {std::pair{1, px1g}, std::pair{32, px32RGB}}) {
    TPlatformBitmap other;
    ASSERT_TRUE(other.SetDepth(depth));
    ASSERT_TRUE(other.SetSize(3, 2));
    TPxBitmap b;
    b.EncapsulateTBitmap(&other, true);
    EXPECT_EQ(b.PixelFormat(), format) << depth << " bits";
  }
}

TEST_F(PxBitmapStorage, PlatformBitmapTakesOnlyItsDepths) {
  auto b = Make(4, 4, px24RGB, pxMemory);
  b->SetLocation(pxTBitmap);
  ASSERT_EQ(b->Location(), pxTBitmap);
  // With 3 px8g pixels at 32-bit alignment, rows are 4 bytes long.
  ASSERT_TRUE(b->Allocate(3, 3, px16g));
  EXPECT_EQ(b->PixelFormat(), px8g) << "16-bit grey is held as 8-bit grey";
  EXPECT_EQ(b->BitCount(), 8);
  EXPECT_EQ(b->RowLen(), 4);
  // Formats without a platform depth make Allocate fail and empty the picture.
  for (TPxPixelFormat f : {px32f, pxCMYK, px48RGB, pxCIELab}) {
    SCOPED_TRACE(pxtest::FormatName(f));
    EXPECT_FALSE(b->Allocate(3, 3, f));
    EXPECT_EQ(b->Width(), 0);
  }
}

TEST_F(PxBitmapStorage, SetBitAlignmentKeepsTheContent) {
  auto b = Make(3, 4, px24RGB, pxMemory);
  FillRandom(*b, 8);
  const auto rows = CopyRows(*b);
  // 3 px24RGB pixels are 72 bits: 9 bytes at 8-bit alignment and 16 bytes at 64-bit alignment,
  // with the pixels carried over in memory.
  b->SetBitAlignment(8);
  EXPECT_EQ(b->RowLen(), 9);
  EXPECT_TRUE(RowsStartWith(*b, rows));
  b->SetBitAlignment(64);
  EXPECT_EQ(b->RowLen(), 16);
  EXPECT_TRUE(RowsStartWith(*b, rows));
  b->SetBitAlignment(7);
  EXPECT_EQ(b->BitAlignment(), 64) << "not a multiple of 8: ignored";

  // In a file the new stride comes with the next allocation, even of the same size.
  auto f = Make(3, 4, px24RGB, pxFile);
  f->SetBitAlignment(8);
  ASSERT_TRUE(f->Allocate(3, 4, px24RGB));
  EXPECT_EQ(f->RowLen(), 9);
}

// The target's own 3 x 3 picture and alpha channel are replaced. The source returns to the
// defaults of a new picture.
TEST_F(PxBitmapStorage, SwitchToHandsEverythingOverAndLeavesAnEmptyPicture) {
  for (TPxLocation loc : {pxMemory, pxFile}) {
    SCOPED_TRACE(pxtest::LocationName(loc));
    UseLocation(loc);
    auto src = Make(6, 5, px8p, loc);
    FillRandom(*src, 9);
    src->SetPalette(3, TRGB{3, 4, 5});
    src->SetOrigin(pxboTOPLEFT);
    src->SetDefaultDitherMethod(pxOrdered);
    src->AlphaChannel()->Fill(0);
    src->SetAlpha(1, 2, 200);
    const auto rows = CopyRows(*src);

    TPxBitmap target(3, 3, px24RGB);
    target.AlphaChannel();
    src->SwitchTo(target);

    EXPECT_TRUE(src->IsEmpty());
    EXPECT_FALSE(src->HasAlphaChannel());
    EXPECT_EQ(src->PaletteLength(), 0);
    EXPECT_EQ(src->Origin(), pxboBOTTOMLEFT);
    // The emptied picture is fully usable again.
    ASSERT_TRUE(src->Allocate(2, 2, px8g));
    // Refilling and then destroying the source must not touch the pixels now held by the target.
    src->Fill(1);
    src.reset();

    EXPECT_EQ(target.PixelFormat(), px8p);
    EXPECT_EQ(target.Location(), loc);
    EXPECT_EQ(target.Origin(), pxboTOPLEFT);
    EXPECT_EQ(target.DefaultDitherMethod(), pxOrdered);
    EXPECT_TRUE(RowsStartWith(target, rows));
    EXPECT_EQ(target.Palette(3), (TRGB{3, 4, 5}));
    ASSERT_TRUE(target.HasAlphaChannel());
    EXPECT_EQ(target.Alpha(1, 2), 200);
    EXPECT_EQ(target.Alpha(2, 1), 0);
  }
}

// FreeImage(false) drops the pixels and the palette but keeps the alpha channel. FreeImage(true)
// drops that too.
TEST_F(PxBitmapStorage, FreeImageDropsTheAlphaChannelOnlyWhenAsked) {
  TPxBitmap b(4, 4, px8p);
  b.AlphaChannel();
  b.FreeImage(false);
  EXPECT_TRUE(b.IsEmpty());
  EXPECT_EQ(b.PaletteLength(), 0);
  EXPECT_TRUE(b.HasAlphaChannel());
  b.FreeImage(true);
  EXPECT_FALSE(b.HasAlphaChannel());
}

// ---- palette ----

TEST_F(PxBitmapStorage, PaletteIgnoresOutOfRangeIndexesAndCopiesWithItsUsedCount) {
  // Writes at 256 and -1 are ignored, and reads there return a zero TRGB.
  TPxBitmap p(2, 2, px8p);
  p.SetPalette(255, TRGB{1, 2, 3});
  p.SetPalette(256, TRGB{9, 9, 9});
  p.SetPalette(-1, TRGB{9, 9, 9});
  EXPECT_EQ(p.Palette(255), (TRGB{1, 2, 3}));
  EXPECT_EQ(p.Palette(256), TRGB{});
  EXPECT_EQ(p.Palette(-1), TRGB{});
  p.SetPaletteUsed(16);

  TPxBitmap rgb(2, 2, px24RGB);
  // The target receives a 256-entry copy in a buffer of its own, together with the used count of
  // 16.
  p.CopyPaletteTo(rgb);
  EXPECT_EQ(rgb.PaletteLength(), 256);
  EXPECT_EQ(rgb.PaletteUsed(), 16);
  EXPECT_EQ(rgb.Palette(255), (TRGB{1, 2, 3}));
  ASSERT_NE(rgb.PaletteBuffer(), p.PaletteBuffer());

  TPxBitmap grey(2, 2, px8g);
  // Copying from a picture without a palette clears the target's palette.
  grey.CopyPaletteTo(rgb);
  EXPECT_EQ(rgb.PaletteLength(), 0);
  EXPECT_EQ(rgb.PaletteBuffer(), nullptr);
}

}  // namespace
}  // namespace px
