// The raw picture stream: its size, its byte layout, round trips through buffers and
// streams in every format and storage, and the refusal of anything that is not a
// complete, valid raw picture (it also arrives from other programs through the clipboard).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "bitmap_test_util.h"
#include "imaging/buffer/pxbitmap.h"
#include "imaging/buffer/pxmemory.h"
#include "platform/stream.h"

namespace px {
namespace {

using pxtest::CopyRows;
using pxtest::FillRandom;
using pxtest::FormatName;
using pxtest::RowsStartWith;

// Builds a raw stream field by field, so tests can write valid streams and break them.
struct RawStream {
  // Only the characters are emitted, with no terminator, so the magic takes exactly 12 bytes.
  std::string magic = "TPXBITMAPRAW";
  int32_t version = 0;
  int32_t paletteLength = 0;
  // Bytes writes every entry present, whatever paletteLength says, so a test can make the count
  // and the data disagree.
  std::vector<TRGB> palette;  // may differ from paletteLength to make bad streams
  int32_t width = 0, height = 0;
  uint8_t format = pxnull;
  uint8_t full = 0;
  int32_t paletteUsed = 256;
  double black = 0, white = 0;
  int32_t offsets[4] = {};
  uint8_t offsetsEnabled = 0;
  int32_t contrast = 0;
  int32_t alignment = 32;
  // The raw row bytes, padding included, in the order the picture gives them.
  std::vector<uint8_t> pixels;  // Height x RowLen
  uint8_t hasAlpha = 0;
  std::vector<uint8_t> alphaPixels;
  // Written only when hasAlpha is non-zero, as the last byte of the stream.
  uint8_t alphaFull = 0;

  // The fields of a picture, as its writer should put them.
  static RawStream Of(TPxBitmap& b) {
    // Reads every field the stream carries from the picture's own getters. Bytes() of the result
    // is what the writer is expected to produce.
    RawStream r;
    r.paletteLength = b.PaletteLength();
    for (int i = 0; i < b.PaletteLength(); ++i) r.palette.push_back(b.Palette(i));
    r.width = b.Width();
    r.height = b.Height();
    r.format = b.PixelFormat();
    r.full = b.Full();
    r.paletteUsed = b.PaletteUsed();
    r.black = b.BlackValue();
    r.white = b.WhiteValue();
    for (int c = 0; c < 4; ++c) r.offsets[c] = b.ChannelOffset(c);
    r.offsetsEnabled = b.EnableChannelOffset();
    r.contrast = b.Contrast();
    r.alignment = b.BitAlignment();
    for (const auto& row : CopyRows(b, true)) r.pixels.insert(r.pixels.end(), row.begin(), row.end());
    r.hasAlpha = b.HasAlphaChannel();
    if (r.hasAlpha) {
      for (const auto& row : CopyRows(*b.AlphaChannel(), true))
        r.alphaPixels.insert(r.alphaPixels.end(), row.begin(), row.end());
      r.alphaFull = b.AlphaChannel()->Full();
    }
    return r;
  }

  // Fixed fields total 76 bytes: the 12-byte magic, seven int32 fields (28), the two doubles (16),
  // the four offsets (16) and four single-byte flags. With hasAlpha counted, that is the 76 the
  // size test adds to every picture.
  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> out(magic.begin(), magic.end());
    auto put = [&out](const auto& v) {
      const auto* p = reinterpret_cast<const uint8_t*>(&v);  // the machine is little-endian, as the stream is
      out.insert(out.end(), p, p + sizeof v);
    };
    put(version);
    put(paletteLength);
    // Each TRGB is copied as its in-memory bytes, so a full 256-entry palette adds 256 x 3 = 768
    // bytes, the figure the size test uses.
    for (const TRGB& e : palette) put(e);
    put(width);
    put(height);
    put(format);
    put(full);
    put(paletteUsed);
    put(black);
    put(white);
    for (int32_t o : offsets) put(o);
    put(offsetsEnabled);
    put(contrast);
    put(alignment);
    out.insert(out.end(), pixels.begin(), pixels.end());
    put(hasAlpha);
    if (hasAlpha) {
      out.insert(out.end(), alphaPixels.begin(), alphaPixels.end());
      put(alphaFull);
    }
    return out;
  }
};

// The buffer is sized by CalcRAWSize before saving. A writer whose output length disagrees with
// CalcRAWSize shows up as a mismatch against RawStream in the layout test.
std::vector<uint8_t> SaveToBuffer(TPxBitmap& b) {
  std::vector<uint8_t> buffer(static_cast<size_t>(b.CalcRAWSize()));
  b.SaveRAWToBufferOrStream(buffer, nullptr);
  return buffer;
}

class PxBitmapRaw : public pxtest::BufferTest {};

// Example: a 5 x 3 px24RGB picture at 32-bit alignment has rows of 15 bytes padded to 16, giving
// 48 + 76 = 124. Its alpha channel adds rows of 5 padded to 8 bytes (24) plus the 1-byte Full
// flag. For 33 px1g pixels at 8-bit alignment, 33 bits need 5 bytes a row.
TEST_F(PxBitmapRaw, CalcRAWSizeCountsHeaderPaletteRowsAndAlpha) {
  struct Case {
    int w, h;
    TPxPixelFormat f;
    int alignment;
    bool alpha;
    int64_t size;
  };
  const Case cases[] = {
      {5, 3, px24RGB, 32, false, 16 * 3 + 76},   {5, 3, px24RGB, 32, true, 16 * 3 + 76 + 8 * 3 + 1},
      {2, 2, px8p, 32, false, 768 + 4 * 2 + 76}, {2, 2, px8p, 32, true, 768 + 4 * 2 + 76 + 4 * 2 + 1},
      {33, 2, px1g, 8, false, 5 * 2 + 76},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " " << FormatName(c.f) << (c.alpha ? " alpha" : ""));
    TPxBitmap b;
    // The alignment is set before Allocate, so the stride it produces is the one counted.
    b.SetBitAlignment(c.alignment);
    ASSERT_TRUE(b.Allocate(c.w, c.h, c.f));
    // AlphaChannel() is called only for its effect: it creates the alpha channel, so the alpha
    // rows and their flag enter the size.
    if (c.alpha) b.AlphaChannel();
    EXPECT_EQ(b.CalcRAWSize(), c.size);
  }
}

// Every field gets a non-default value, so a field that is missing, duplicated or written out of
// order changes the byte comparison.
TEST_F(PxBitmapRaw, WriterLaysTheFieldsOutInOrderLittleEndian) {
  TPxBitmap b(3, 2, px8p);
  FillRandom(b, 51);
  for (int i = 0; i < 256; ++i) b.SetPalette(i, TRGB{uint8_t(i), uint8_t(i + 1), uint8_t(i + 2)});
  b.SetPaletteUsed(33);
  b.SetFull(true);
  b.SetBlackValue(-1.25);
  b.SetWhiteValue(300.5);
  // The channel offsets become -1500, -500, 500 and 1500, negative values that exercise the sign
  // bytes.
  for (int c = 0; c < 4; ++c) b.SetChannelOffset(c, c * 1000 - 1500);
  b.SetEnableChannelOffset(true);
  b.SetContrast(-12);
  FillRandom(*b.AlphaChannel(), 52);

  const auto saved = SaveToBuffer(b);
  const auto expected = RawStream::Of(b).Bytes();
  ASSERT_EQ(saved.size(), expected.size());
  EXPECT_EQ(saved, expected);
  EXPECT_EQ(std::string(saved.begin(), saved.begin() + 12), "TPXBITMAPRAW");
}

// The loader has to accept a version it did not write and a palette of only 2 entries on a grey
// picture.
TEST_F(PxBitmapRaw, HandWrittenStreamLoads) {
  // A 2 x 3 px16g picture with 16-bit rows (4 bytes), from a later version of the format,
  // with only two palette entries stored.
  RawStream r;
  r.version = 3;
  r.paletteLength = 2;
  r.palette = {TRGB{1, 2, 3}, TRGB{4, 5, 6}};
  r.width = 2;
  r.height = 3;
  r.format = px16g;
  r.alignment = 16;
  r.contrast = 5;
  // Rows are read little-endian in stream order. Bytes 0x34, 0x12 become 0x1234 at (0,1), and the
  // last row, 9,0 then 8,0, puts 8 at (1,2).
  r.pixels = {0x01, 0x00, 0xFF, 0xFF, 0x34, 0x12, 0, 0, 9, 0, 8, 0};
  r.hasAlpha = 1;
  // Alpha(1,1) comes from the second row's second byte (40), and Alpha(0,2) from the third row's
  // first byte (50).
  r.alphaPixels = {10, 20, 0, 0, 30, 40, 0, 0, 50, 60, 0, 0};  // 2 pixels padded to 4 bytes
  r.alphaFull = 0;
  const auto bytes = r.Bytes();

  TPxBitmap b;
  ASSERT_TRUE(b.LoadRAWFromBufferOrStream(bytes, nullptr));
  EXPECT_EQ(b.Width(), 2);
  EXPECT_EQ(b.Height(), 3);
  EXPECT_EQ(b.PixelFormat(), px16g);
  EXPECT_EQ(b.RowLen(), 4);
  EXPECT_EQ(b.Contrast(), 5);
  EXPECT_EQ(b.Pixel16g(0, 0), 1);
  EXPECT_EQ(b.Pixel16g(1, 0), 0xFFFF);
  EXPECT_EQ(b.Pixel16g(0, 1), 0x1234);
  EXPECT_EQ(b.Pixel16g(1, 2), 8);
  EXPECT_EQ(b.Alpha(1, 1), 40);
  EXPECT_EQ(b.Alpha(0, 2), 50);
}

// A non-empty buffer is read even when a stream is also given. The result has a's 2 x 2 size, not
// c's 4 x 1.
TEST_F(PxBitmapRaw, BufferTakesPrecedenceOverStream) {
  TPxBitmap a(2, 2, px8g), c(4, 1, px24RGB);
  a.Fill(5);
  c.Fill(clWhite);
  const auto bytesA = SaveToBuffer(a);
  TPxMemoryStream streamC;
  // An empty buffer sends the output to the stream.
  c.SaveRAWToBufferOrStream({}, &streamC);
  // The stream is rewound so that, were it read, it would yield a valid picture of its own. This
  // makes the precedence check meaningful.
  streamC.SetPosition(0);
  TPxBitmap b;
  ASSERT_TRUE(b.LoadRAWFromBufferOrStream(bytesA, &streamC));
  EXPECT_EQ(b.Width(), 2);
  EXPECT_EQ(b.Pixel8(1, 1), 5);
}

// ---- round trip ----

class PxBitmapRawRoundTrip : public pxtest::BufferTest,
                             public testing::WithParamInterface<std::tuple<TPxPixelFormat, bool, TPxLocation, bool>> {};

TEST_P(PxBitmapRawRoundTrip, ReproducesEverythingTheStreamCarries) {
  const auto [format, withAlpha, location, throughStream] = GetParam();
  UseLocation(location);
  auto src = Make(7, 5, format, location);
  // The alignment alternates between 16 and 32 with the parity of the format value, so both
  // strides occur across the formats.
  src->SetBitAlignment(format % 2 ? 16 : 32);
  // The picture is allocated again so that the new alignment applies. A file-backed picture takes
  // a new stride only at its next allocation.
  ASSERT_TRUE(src->Allocate(7, 5, format));
  FillRandom(*src, 61);
  if (format == px8p)
    for (int i = 0; i < 256; ++i) src->SetPalette(i, TRGB{uint8_t(i * 3), uint8_t(i * 5), uint8_t(i * 7)});
  src->SetPaletteUsed(17);
  src->SetFull(true);
  src->SetBlackValue(1.5);
  src->SetWhiteValue(200.25);
  // The offsets become 1, -1, 3 and -3, so they differ from channel to channel and carry signs.
  for (int c = 0; c < 4; ++c) src->SetChannelOffset(c, c % 2 ? -c : c + 1);
  src->SetEnableChannelOffset(true);
  src->SetContrast(-7);
  if (withAlpha) {
    FillRandom(*src->AlphaChannel(), 62);
    src->AlphaChannel()->SetFull(true);  // the stored flag is taken as it is
  }
  const int64_t size = src->CalcRAWSize();

  // The target holds another picture with an alpha channel, which a stream without one removes.
  auto dst = Make(3, 3, px24RGB, location);
  // The target gets an alpha channel of its own. When the source has none, the load must remove
  // it, which the HasAlphaChannel check below confirms.
  dst->AlphaChannel();
  if (throughStream) {
    TPxMemoryStream stream;
    // The 5-byte prefix checks that saving starts at the stream's current position. Loading from
    // position 5 must then consume exactly size bytes, no more.
    const uint8_t prefix[5] = {1, 2, 3, 4, 5};
    stream.Write(prefix, 5);
    src->SaveRAWToBufferOrStream({}, &stream);
    EXPECT_EQ(stream.Position(), 5 + size);
    EXPECT_EQ(stream.Size(), 5 + size);
    EXPECT_TRUE(std::equal(stream.Bytes().begin() + 5, stream.Bytes().end(), SaveToBuffer(*src).begin()))
        << "buffer and stream get the same bytes";
    stream.SetPosition(5);
    ASSERT_TRUE(dst->LoadRAWFromBufferOrStream({}, &stream));
    EXPECT_EQ(stream.Position(), 5 + size);
  } else {
    const auto buffer = SaveToBuffer(*src);
    ASSERT_TRUE(dst->LoadRAWFromBufferOrStream(buffer, nullptr));
  }

  // The target keeps its own storage location. Location is not taken from the stream.
  EXPECT_EQ(dst->Location(), location);
  EXPECT_EQ(dst->BitAlignment(), src->BitAlignment());
  EXPECT_EQ(dst->RowLen(), src->RowLen());
  EXPECT_TRUE(pxtest::SamePixels(*src, *dst, true));
  EXPECT_EQ(dst->PaletteLength(), src->PaletteLength());
  for (int i = 0; i < src->PaletteLength(); ++i) ASSERT_EQ(dst->Palette(i), src->Palette(i)) << "entry " << i;
  EXPECT_EQ(dst->PaletteUsed(), 17);
  EXPECT_TRUE(dst->Full());
  EXPECT_EQ(dst->BlackValue(), 1.5);
  EXPECT_EQ(dst->WhiteValue(), 200.25);
  for (int c = 0; c < 4; ++c) EXPECT_EQ(dst->ChannelOffset(c), src->ChannelOffset(c));
  EXPECT_TRUE(dst->EnableChannelOffset());
  EXPECT_EQ(dst->Contrast(), -7);
  ASSERT_EQ(dst->HasAlphaChannel(), withAlpha);
  if (withAlpha) {
    EXPECT_TRUE(pxtest::SamePixels(*src->AlphaChannel(), *dst->AlphaChannel(), true));
    EXPECT_TRUE(dst->AlphaChannel()->Full());
  }
}

// Ten formats, with and without alpha, in memory and in a file, through a buffer or a stream: 80
// cases in all.
INSTANTIATE_TEST_SUITE_P(
    All, PxBitmapRawRoundTrip,
    testing::Combine(testing::Values(px1g, px8p, px8g, px16g, px24RGB, px32f, pxCMYK, px48RGB, pxCIELab, px32RGB),
                     testing::Bool(), testing::Values(pxMemory, pxFile), testing::Bool()),
    [](const auto& info) {
      // Builds readable case names such as the format name followed by _alpha_, the location name
      // and _stream.
      return std::string(FormatName(std::get<0>(info.param))) + (std::get<1>(info.param) ? "_alpha_" : "_") +
             pxtest::LocationName(std::get<2>(info.param)) + (std::get<3>(info.param) ? "_stream" : "_buffer");
    });

// ---- refusals ----

class PxBitmapRawRefusal : public pxtest::BufferTest, public testing::WithParamInterface<TPxLocation> {
 protected:
  // The target is given a distinctive state: a marked pixel, a palette entry, the used count,
  // contrast, black value and an alpha pixel. ExpectUnchanged checks each of them after every
  // refused load.
  void SetUp() override {
    BufferTest::SetUp();
    UseLocation(GetParam());
    fTarget = Make(3, 2, px8p, GetParam());
    fTarget->Fill(4);
    fTarget->SetPixel8(1, 1, 42);
    fTarget->SetPalette(4, TRGB{7, 8, 9});
    fTarget->SetPaletteUsed(99);
    fTarget->SetContrast(3);
    fTarget->SetBlackValue(2);
    fTarget->SetAlpha(2, 1, 77);
  }

  // A valid stream of a px8p picture with alpha, different in every respect from the target.
  static RawStream Valid() {
    TPxBitmap b(5, 3, px8p);
    FillRandom(b, 71);
    FillRandom(*b.AlphaChannel(), 72);
    b.SetContrast(-1);
    b.SetPaletteUsed(5);
    return RawStream::Of(b);
  }

  void ExpectUnchanged() {
    EXPECT_EQ(fTarget->Width(), 3);
    EXPECT_EQ(fTarget->Height(), 2);
    EXPECT_EQ(fTarget->PixelFormat(), px8p);
    EXPECT_EQ(fTarget->Pixel8(1, 1), 42);
    EXPECT_EQ(fTarget->Pixel8(2, 0), 4);
    EXPECT_EQ(fTarget->Palette(4), (TRGB{7, 8, 9}));
    EXPECT_EQ(fTarget->PaletteUsed(), 99);
    EXPECT_EQ(fTarget->Contrast(), 3);
    EXPECT_EQ(fTarget->BlackValue(), 2);
    // 32 is the default alignment, so a refused stream must not leave its own alignment field
    // behind.
    EXPECT_EQ(fTarget->BitAlignment(), 32);
    ASSERT_TRUE(fTarget->HasAlphaChannel());
    EXPECT_EQ(fTarget->Alpha(2, 1), 77);
  }

  std::unique_ptr<TPxBitmap> fTarget;
};

// Each case changes one field of a valid stream. The result is offered both as a buffer and as a
// stream, and both must be refused with the target untouched.
TEST_P(PxBitmapRawRefusal, BadHeaderFieldsAreRefused) {
  struct Case {
    const char* name;
    std::function<void(RawStream&)> breakIt;
  };
  const Case cases[] = {
      {"wrong magic", [](RawStream& r) { r.magic = "TPXBITMAPRAX"; }},
      {"lower-case magic", [](RawStream& r) { r.magic = "tpxbitmapraw"; }},
      {"version -1", [](RawStream& r) { r.version = -1; }},
      {"most negative version", [](RawStream& r) { r.version = std::numeric_limits<int32_t>::min(); }},
      {"palette length -1", [](RawStream& r) { r.paletteLength = -1; }},
      {"palette length 257",
       [](RawStream& r) {
         // An extra entry is appended to Valid's 256, so the bytes really hold 257 entries and
         // only the count itself is out of range.
         r.paletteLength = 257;
         r.palette.push_back(TRGB{});
       }},
      {"width 0", [](RawStream& r) { r.width = 0; }},
      {"width -1", [](RawStream& r) { r.width = -1; }},
      {"height 0", [](RawStream& r) { r.height = 0; }},
      {"height -5", [](RawStream& r) { r.height = -5; }},
      {"format pxnull", [](RawStream& r) { r.format = pxnull; }},
      {"format 11", [](RawStream& r) { r.format = 11; }},
      {"format 255", [](RawStream& r) { r.format = 255; }},
      {"bit alignment 0", [](RawStream& r) { r.alignment = 0; }},
      {"bit alignment 7", [](RawStream& r) { r.alignment = 7; }},
      {"bit alignment 12", [](RawStream& r) { r.alignment = 12; }},
      {"bit alignment -32", [](RawStream& r) { r.alignment = -32; }},
      {"rows for a much wider picture", [](RawStream& r) { r.width = 40; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawStream r = Valid();
    c.breakIt(r);
    const auto bytes = r.Bytes();
    // The last case, width 40, claims rows of 40 bytes where only 8-byte rows are present, so the
    // data runs out.
    EXPECT_FALSE(fTarget->LoadRAWFromBufferOrStream(bytes, nullptr));
    ExpectUnchanged();
    TPxMemoryStream stream{std::span<const uint8_t>(bytes)};
    EXPECT_FALSE(fTarget->LoadRAWFromBufferOrStream({}, &stream));
    ExpectUnchanged();
  }
}

TEST_P(PxBitmapRawRefusal, StreamCutAnywhereIsRefused) {
  const auto bytes = Valid().Bytes();
  {
    TPxBitmap check;
    ASSERT_TRUE(check.LoadRAWFromBufferOrStream(bytes, nullptr)) << "the uncut stream is valid";
  }
  // Every length: inside the header, the palette, the pixel rows, the alpha rows and
  // just before the last byte (the alpha channel's Full flag).
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    SCOPED_TRACE(testing::Message() << "cut at " << cut << " of " << bytes.size());
    const std::span<const uint8_t> part(bytes.data(), cut);
    // An empty buffer selects the stream, so a cut of 0 is tried only as an empty stream.
    if (cut > 0) {
      ASSERT_FALSE(fTarget->LoadRAWFromBufferOrStream(part, nullptr));
    }
    TPxMemoryStream stream{part};
    ASSERT_FALSE(fTarget->LoadRAWFromBufferOrStream({}, &stream));
    ExpectUnchanged();
    // The loop stops at the first failing cut so that one fault does not repeat for every
    // remaining length.
    if (HasFatalFailure() || HasNonfatalFailure()) break;
  }
}

TEST_P(PxBitmapRawRefusal, HugeClaimedSizesAreRefusedWithoutAllocating) {
  size_t largest = 0;
  // Every memory request passes through this hook, which keeps the largest size seen.
  SetPxAllocationFailureHook([&largest](size_t size) {
    largest = std::max(largest, size);
    // Returning false refuses nothing, so the hook only observes and the loads fail on their own.
    return false;
  });
  // Claims in memory show up as allocation requests; keep everything there.
  UseLocation(pxMemory);
  // A huge threshold and no file fallback keep every claimed size in memory, where it would appear
  // as an allocation request instead of a file.
  fTarget->SetMinFileSize(std::numeric_limits<int64_t>::max());
  PxBitmapSettings().MemoryFallbackToFile = false;
  struct Case {
    int32_t w, h;
    uint8_t format;
  };
  // The claims include products that overflow 32 bits, such as 0x7fffffff x 0x7fffffff, and 100000
  // x 100000 x 3 bytes, about 30 GB.
  for (const Case c : {Case{0x7fffffff, 0x7fffffff, px48RGB}, Case{100000, 100000, px24RGB},
                       Case{0x7fffffff, 1, px32RGB}, Case{1, 0x7fffffff, px8g}}) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    RawStream r;
    r.width = c.w;
    r.height = c.h;
    r.format = c.format;
    r.pixels.assign(64, 0);  // far fewer bytes than the rows need
    const auto bytes = r.Bytes();
    EXPECT_FALSE(fTarget->LoadRAWFromBufferOrStream(bytes, nullptr));
    TPxMemoryStream stream{std::span<const uint8_t>(bytes)};
    EXPECT_FALSE(fTarget->LoadRAWFromBufferOrStream({}, &stream));
    ExpectUnchanged();
  }
  // A load that reserved memory for the claimed rows before checking the data length would exceed
  // 1 MiB here.
  EXPECT_LT(largest, size_t{1} << 20) << "memory was asked for on the strength of the claimed size";
}

INSTANTIATE_TEST_SUITE_P(Locations, PxBitmapRawRefusal, testing::Values(pxMemory, pxFile),
                         [](const auto& info) { return pxtest::LocationName(info.param); });

}  // namespace
}  // namespace px
