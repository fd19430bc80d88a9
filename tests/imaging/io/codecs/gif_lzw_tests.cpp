// GIF's LZW coders: round trips, the width switches, clear and end codes, the full table
// and the faults that make decoding fail.
#include <random>

#include "imaging/io/codecs/gif_format.h"
#include "imaging/io/codecs/gif_test_util.h"

namespace pxtest {
namespace {

using px::DecodeGIFLZW;
using px::StandardGIFLZWDecoder;
using px::StandardGIFLZWEncoder;

// The stream form of encoded data: code-size byte, sub-blocks, terminator.
Bytes WithCodeSize(int codeSize, const Bytes& codes) {
  Bytes out{static_cast<uint8_t>(codeSize)};
  const Bytes blocks = SubBlocks(codes);
  out.insert(out.end(), blocks.begin(), blocks.end());
  return out;
}

// Runs the stream decoder on bytes followed by a marker byte; returns the result and
// where the stream was left.
struct StreamDecode {
  int64_t result;
  int64_t position;
  Bytes out;
};
StreamDecode RunDecoder(const Bytes& data, int width, int height, bool interlaced = false, uint8_t fill = 0xEE) {
  Bytes file = data;
  file.push_back(0x3B);
  px::TPxMemoryStream s{std::span<const uint8_t>(file)};
  StreamDecode r{0, 0, Bytes(static_cast<size_t>(width) * height, fill)};
  r.result = StandardGIFLZWDecoder(s, height, width, interlaced, r.out);
  r.position = s.Position();
  return r;
}

TEST(GifLzw, RoundTripsAtEveryDepthSizeAndRowOrder) {
  std::mt19937 rng(20240611);
  const std::pair<int, int> sizes[] = {{1, 1}, {2, 1}, {3, 5}, {7, 9}, {9, 2}, {8, 8}, {513, 3}, {61, 67}, {300, 300}};
  for (int bits = 1; bits <= 8; ++bits) {
    for (auto [w, h] : sizes) {
      for (bool interlaced : {false, true}) {
        for (bool runs : {false, true}) {
          SCOPED_TRACE(testing::Message() << bits << " bits, " << w << " x " << h << (interlaced ? " interlaced" : "")
                                          << (runs ? " runs" : " noise"));
          Bytes pixels(static_cast<size_t>(w) * h);
          uint8_t value = 0;
          for (auto& p : pixels) {
            if (!runs || rng() % 97 == 0) value = static_cast<uint8_t>(rng() % (1u << bits));
            p = value;
          }
          const Bytes encoded = EncodeIndexes(pixels, w, h, bits, interlaced);
          ASSERT_EQ(encoded[0], std::max(bits, 2));
          const StreamDecode d = RunDecoder(encoded, w, h, interlaced);
          EXPECT_EQ(d.result, int64_t{w} * h);
          EXPECT_EQ(d.position, static_cast<int64_t>(encoded.size()));  // just after the terminator
          EXPECT_EQ(d.out, pixels);
        }
      }
    }
  }
}

TEST(GifLzw, EncoderWritesPacketsOf254BytesAndClearsAFullTable) {
  // 300 x 300 noise at 8 bits fills the 4096-entry table many times over.
  std::mt19937 rng(7);
  Bytes pixels(300 * 300);
  for (auto& p : pixels) p = static_cast<uint8_t>(rng());
  const Bytes encoded = EncodeIndexes(pixels, 300, 300, 8);
  size_t at = 1, blocks = 0;
  while (encoded[at] != 0) {
    const size_t len = encoded[at];
    at += 1 + len;
    ASSERT_LT(at, encoded.size());
    if (encoded[at] != 0) {
      EXPECT_EQ(len, 254u) << "block " << blocks;
    }
    ++blocks;
  }
  EXPECT_EQ(at + 1, encoded.size());
  EXPECT_GT(blocks, 100u);

  // A decoder that refuses a full table without a clear code still reads it all.
  const StreamDecode d = RunDecoder(encoded, 300, 300);
  EXPECT_EQ(d.out, pixels);
}

TEST(GifLzw, WidthGrowsWhenTheNextFreeCodeReachesThePowerOfTwo) {
  // Minimum code size 2: clear 4, end 5, entries from 6. Entry 7 makes the next free
  // code 8, so the code after it is 4 bits wide (not one code earlier, as TIFF does).
  const Bytes data = PackCodes({{4, 3}, {0, 3}, {1, 3}, {6, 3}, {7, 4}, {5, 4}});
  Bytes out(6, 0xEE);
  const auto r = DecodeGIFLZW(data, 2, 6, 1, false, out);
  EXPECT_TRUE(r.Ok) << r.Reason;
  EXPECT_EQ(r.Stored, 6);
  EXPECT_EQ(out, (Bytes{0, 1, 0, 1, 1, 0}));

  // The same codes packed one code early at 4 bits no longer decode to it.
  const Bytes early = PackCodes({{4, 3}, {0, 3}, {1, 3}, {6, 4}, {7, 4}, {5, 4}});
  Bytes other(6, 0xEE);
  DecodeGIFLZW(early, 2, 6, 1, false, other);
  EXPECT_NE(other, (Bytes{0, 1, 0, 1, 1, 0}));
}

TEST(GifLzw, WidthReachesTwelveBitsAndStaysThere) {
  // Minimum code size 8: a run of one value adds an entry per code; the widths grow at
  // 512, 1024 and 2048 and stop at 12 bits until the table holds 4096 entries.
  CodeStream codes(8);
  codes.Put(256).Put(7);
  int64_t pixels = 1;
  for (int code = 258, len = 2; codes.NextFree() < 4096; ++code, ++len) {
    codes.Put(code);
    pixels += len;
  }
  codes.Put(256).Put(7).Put(257);  // clear, one more pixel, end
  ++pixels;
  const Bytes data = codes.Pack();
  Bytes out(static_cast<size_t>(pixels), 0xEE);
  const auto r = DecodeGIFLZW(data, 8, static_cast<int>(pixels), 1, false, out);
  EXPECT_TRUE(r.Ok) << r.Reason;
  EXPECT_EQ(r.Stored, pixels);
  EXPECT_EQ(out, Bytes(static_cast<size_t>(pixels), 7));
}

// A full table followed by one more code that is not a clear code.
Bytes FullTableThen(int lastCode, bool moreData) {
  CodeStream codes(2);
  codes.Put(4).Put(1);
  while (codes.NextFree() < 4096) codes.Put(1);
  codes.Put(lastCode);
  if (moreData) codes.Put(1).Put(1).Put(5);
  return codes.Pack();
}

struct CodeCase {
  const char* name;
  int codeSize;
  Bytes data;
  int width;
  bool ok;
  Bytes expected;  // the stored indexes when ok (the rest stays 0xEE)
};

TEST(GifLzw, CodeStreamsDecodeOrFailAsTheRulesSay) {
  const CodeCase cases[] = {
      {"literals then end", 2, PackCodes({{4, 3}, {1, 3}, {2, 3}, {3, 3}, {5, 4}}), 3, true, {1, 2, 3}},
      {"no leading clear", 2, PackCodes({{1, 3}, {2, 3}, {5, 3}}), 2, true, {1, 2}},
      {"code equal to the next free code", 2, PackCodes({{4, 3}, {1, 3}, {6, 3}, {5, 3}}), 3, true, {1, 1, 1}},
      {"double clear", 2, PackCodes({{4, 3}, {4, 3}, {3, 3}, {5, 3}}), 1, true, {3}},
      {"clear mid-stream resets the table",
       2,
       PackCodes({{4, 3}, {1, 3}, {2, 3}, {4, 3}, {3, 3}, {5, 3}}),
       3,
       true,
       {1, 2, 3}},
      {"code after a clear beyond the table is 0", 2, PackCodes({{4, 3}, {7, 3}, {5, 3}}), 1, true, {0}},
      {"data runs out without an end code", 8, PackCodes({{256, 9}, {1, 9}, {2, 9}}), 4, true, {1, 2, 0xEE, 0xEE}},
      {"end code first, data after it", 2, PackCodes({{5, 3}, {1, 3}, {1, 3}}), 1, true, {0xEE}},
      {"clear then end at the data's end", 2, PackCodes({{4, 3}, {5, 3}}), 1, true, {0xEE}},
      {"clear then end with data after it",
       2,
       PackCodes({{4, 3}, {5, 3}, {1, 3}, {1, 3}, {1, 3}, {1, 3}}),
       1,
       false,
       {}},
      {"code beyond the next free code", 2, PackCodes({{4, 3}, {1, 3}, {7, 3}, {5, 3}}), 3, false, {}},
      {"code size 9 with a literal", 9, PackCodes({{512, 10}, {200, 10}, {513, 10}}), 1, true, {200}},
      {"full table ends the data", 2, FullTableThen(1, false), 0, true, {}},
      {"full table continues without clear (deferred clear)", 2, FullTableThen(1, true), 0, true, {}},
      {"full table then clear", 2, FullTableThen(4, true), 0, true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int width = c.width > 0 ? c.width : 1 << 20;  // full-table cases: room for every pixel
    Bytes out(static_cast<size_t>(width), 0xEE);
    const auto r = DecodeGIFLZW(c.data, c.codeSize, width, 1, false, out);
    EXPECT_EQ(r.Ok, c.ok) << r.Reason;
    if (c.ok && c.width > 0) {
      EXPECT_EQ(out, c.expected);
    }
    if (!c.ok) {
      EXPECT_FALSE(r.Reason.empty());
    }
  }
}

// GIF89a's deferred clear code: with a full table the decoder goes on with the table
// unchanged, literals and table strings alike, until a clear or end code comes.
TEST(GifLzw, AFullTableKeepsDecodingUntilTheClearCode) {
  CodeStream codes(2);
  codes.Put(4).Put(2);
  while (codes.NextFree() < 4096) codes.Put(2);
  codes.Put(3).Put(7).Put(1);  // a literal, the table's "2 2" (entry 7), a literal
  codes.Put(4).Put(3).Put(5);  // the clear code still resets: one more literal, then the end
  const Bytes data = codes.Pack();
  Bytes out(1 << 20, 0xEE);
  const auto r = DecodeGIFLZW(data, 2, 1 << 20, 1, false, out);
  ASSERT_TRUE(r.Ok) << r.Reason;
  const Bytes tail(out.begin() + r.Stored - 6, out.begin() + r.Stored);
  EXPECT_EQ(tail, (Bytes{2, 3, 2, 2, 1, 3}));
  EXPECT_EQ(out[static_cast<size_t>(r.Stored)], 0xEE);
}

TEST(GifLzw, MinimumCodeSizeMustBeTwoToNine) {
  const Bytes codes9 = PackCodes({{512, 10}, {1, 10}, {513, 10}});
  for (int size : {1, 2, 8, 9, 10, 12, 0}) {
    SCOPED_TRACE(size);
    const Bytes data = WithCodeSize(size, size == 9 ? codes9 : PackCodes({{1 << size, size + 1}, {1, size + 1}}));
    const StreamDecode d = RunDecoder(data, 1, 1);
    if (size >= 2 && size <= 9) {
      EXPECT_EQ(d.result, 1);
      EXPECT_EQ(d.out[0], 1);
    } else {
      EXPECT_EQ(d.result, -1);
      EXPECT_EQ(d.position, 0) << "a failure leaves the stream where it was";
      EXPECT_EQ(d.out[0], 0xEE);
    }
  }
}

TEST(GifLzw, FailureRestoresTheStreamAndEmptyDataIsSuccess) {
  const StreamDecode bad = RunDecoder(WithCodeSize(2, PackCodes({{4, 3}, {1, 3}, {7, 3}})), 3, 1);
  EXPECT_EQ(bad.result, -1);
  EXPECT_EQ(bad.position, 0);

  // No data bytes at all: nothing stored, the buffer untouched, the stream moved on.
  const StreamDecode empty = RunDecoder(Bytes{2, 0}, 2, 1);
  EXPECT_EQ(empty.result, 0);
  EXPECT_EQ(empty.position, 2);
  EXPECT_EQ(empty.out, (Bytes{0xEE, 0xEE}));

  // Sub-blocks cut off by the stream's end: what is there is decoded.
  Bytes cut = WithCodeSize(2, PackCodes({{4, 3}, {1, 3}, {2, 3}, {3, 3}, {5, 4}}));
  cut.pop_back();  // the terminator
  cut[1] = 200;    // a length past the end
  px::TPxMemoryStream s{std::span<const uint8_t>(cut)};
  Bytes out(3, 0xEE);
  EXPECT_EQ(StandardGIFLZWDecoder(s, 1, 3, false, out), 3);
  EXPECT_EQ(out, (Bytes{1, 2, 3}));
}

TEST(GifLzw, RowsBeyondTheFrameAreDroppedAndInterlacedRowsLandInPassOrder) {
  // Literals 0, 1, 2, ... one per row of a 1-pixel-wide frame, and two extra.
  for (int h = 1; h <= 17; ++h) {
    SCOPED_TRACE(h);
    std::vector<std::pair<int, int>> codes{{256, 9}};
    for (int i = 0; i < h + 2; ++i) codes.emplace_back(i, 9);
    // The widths stay 9 bits until entry 511; h + 2 codes add fewer entries.
    Bytes out(static_cast<size_t>(h), 0xEE);
    const auto r = DecodeGIFLZW(PackCodes(codes), 8, 1, h, true, out);
    ASSERT_TRUE(r.Ok) << r.Reason;
    EXPECT_EQ(r.Stored, h);
    Bytes expected(static_cast<size_t>(h));
    int k = 0;
    for (auto [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}})
      for (int row = start; row < h; row += step) expected[static_cast<size_t>(row)] = static_cast<uint8_t>(k++);
    EXPECT_EQ(out, expected);
  }
}

TEST(GifLzw, EncoderMasksIndexesToTheCodeSize) {
  // Index 255 at 2 bits cannot be a code: it is taken modulo 4, so the stream stays valid.
  const Bytes pixels{0, 1, 255, 2};
  const StreamDecode d = RunDecoder(EncodeIndexes(pixels, 4, 1, 2), 4, 1);
  EXPECT_EQ(d.result, 4);
  EXPECT_EQ(d.out, (Bytes{0, 1, 3, 2}));
}

}  // namespace
}  // namespace pxtest
