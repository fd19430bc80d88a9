// TIFF's LZW and PackBits coders: round trips row by row, the width switches and clears,
// hand-coded streams, and the faults that end or fail a strip.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "imaging/io/codecs/packbits.h"
#include "imaging/io/codecs/tiff_lzw.h"
#include "platform/stream.h"

namespace {

using Row = std::vector<uint8_t>;

Row Encode(const Row& data, size_t rowLen) {
  px::TPxMemoryStream out;
  std::unique_ptr<px::TTIFFLZWContext> id;
  for (size_t p = 0; p < data.size(); p += rowLen)
    EXPECT_TRUE(px::StandardTIFFLZWEncoder(std::span(data).subspan(p, std::min(rowLen, data.size() - p)), out, id));
  EXPECT_TRUE(px::StandardTIFFLZWEncoder({}, out, id));
  EXPECT_EQ(id, nullptr);
  const auto* bytes = static_cast<const uint8_t*>(out.Memory());
  return Row(bytes, bytes + out.Size());
}

// Decodes rows of rowLen bytes until size bytes came out; stops at a failure.
Row Decode(const Row& coded, size_t rowLen, size_t size, int fillOrder = 1, bool* failed = nullptr) {
  Row out;
  std::unique_ptr<px::TTIFFLZWContext> id;
  while (out.size() < size) {
    const uint8_t* row = px::StandardTIFFLZWDecoder(coded, static_cast<int>(rowLen), id, fillOrder);
    if (!row) {
      if (failed) *failed = true;
      break;
    }
    out.insert(out.end(), row, row + rowLen);
  }
  px::StandardTIFFLZWDecoder({}, 0, id, fillOrder);
  EXPECT_EQ(id, nullptr);
  return out;
}

// Packs codes most significant bit first at the given widths.
Row PackCodes(const std::vector<std::pair<int, int>>& codes) {
  Row out;
  uint64_t acc = 0;
  int bits = 0;
  for (auto [code, width] : codes) {
    acc = acc << width | static_cast<uint64_t>(code);
    bits += width;
    while (bits >= 8) out.push_back(static_cast<uint8_t>(acc >> (bits -= 8)));
  }
  if (bits) out.push_back(static_cast<uint8_t>(acc << (8 - bits)));
  return out;
}

TEST(TiffLzw, RoundTripsNoiseRunsAndLongStripsAtAnyRowLength) {
  std::mt19937 rng(7);
  struct Case {
    const char* name;
    size_t size, rowLen;
    int alphabet;
  };
  // Noise over 256 values fills the table many times (clears); runs make strings longer
  // than a row, which the decoder hands out across calls.
  const Case cases[] = {{"one byte", 1, 1, 256},
                        {"noise", 300000, 3000, 256},
                        {"runs", 200000, 7, 2},
                        {"small alphabet", 100000, 1, 4},
                        {"row longer than strip", 10, 64, 256}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Row data(c.size);
    for (size_t i = 0; i < data.size(); ++i)
      data[i] = c.alphabet == 2 ? static_cast<uint8_t>((i / 5000) & 1) : static_cast<uint8_t>(rng() % c.alphabet);
    const Row coded = Encode(data, c.rowLen);
    Row back = Decode(coded, c.rowLen, data.size());
    ASSERT_GE(back.size(), data.size());
    back.resize(data.size());
    EXPECT_EQ(back, data);
    if (c.alphabet == 2) {
      EXPECT_LT(coded.size(), data.size() / 50);
    }
  }
}

TEST(TiffLzw, EncoderStartsWithClearAndEndsWithEndCode) {
  // "AB" codes as clear, 65, 66, end at 9 bits: 256 065 066 257.
  EXPECT_EQ(Encode({65, 66}, 2), PackCodes({{256, 9}, {65, 9}, {66, 9}, {257, 9}}));
}

TEST(TiffLzw, DecoderWidensOneCodeEarly) {
  // Entries 258..510 come from 253 codes after the first; the code that makes entry 510
  // is the last at 9 bits, and from then on codes are 10 bits wide.
  std::vector<std::pair<int, int>> codes{{256, 9}, {0, 9}};
  Row expected{0};
  for (int i = 1; i <= 253; ++i) {
    codes.push_back({i % 256, 9});
    expected.push_back(static_cast<uint8_t>(i % 256));
  }
  codes.push_back({7, 10});
  expected.push_back(7);
  codes.push_back({257, 10});
  EXPECT_EQ(Decode(PackCodes(codes), expected.size(), expected.size()), expected);
}

TEST(TiffLzw, FillOrderTwoReversesTheCodedBytes) {
  Row data(5000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 / 3);
  Row coded = Encode(data, 100);
  for (uint8_t& b : coded) {
    uint8_t r = 0;
    for (int k = 0; k < 8; ++k) r = static_cast<uint8_t>(r | ((b >> k & 1) << (7 - k)));
    b = r;
  }
  EXPECT_EQ(Decode(coded, 100, data.size(), 2), data);
}

TEST(TiffLzw, EndsAndFailures) {
  // The end code and a code beyond the next free one end the data: the rest is zeros.
  EXPECT_EQ(Decode(PackCodes({{256, 9}, {5, 9}, {257, 9}, {6, 9}}), 3, 3), (Row{5, 0, 0}));
  EXPECT_EQ(Decode(PackCodes({{256, 9}, {5, 9}, {300, 9}, {6, 9}}), 3, 3), (Row{5, 0, 0}));
  // Data that runs out mid-row ends it the same way.
  EXPECT_EQ(Decode(PackCodes({{256, 9}, {9, 9}}), 4, 4), (Row{9, 0, 0, 0}));
  // A code the table does not hold right after a clear fails.
  bool failed = false;
  Decode(PackCodes({{256, 9}, {300, 9}}), 2, 2, 1, &failed);
  EXPECT_TRUE(failed);
  // Filling the table past 4096 entries without a clear fails.
  std::vector<std::pair<int, int>> codes{{256, 9}, {1, 9}};
  int next = 258, width = 9;
  while (next <= 4096) {
    codes.push_back({1, width});
    ++next;
    if (next == 511 || next == 1023 || next == 2047) ++width;
  }
  failed = false;
  Decode(PackCodes(codes), 1, codes.size(), 1, &failed);
  EXPECT_TRUE(failed);
}

TEST(PackBits, RoundTripsAndDecodesTheClassicExample) {
  // The example of the PackBits description: FE AA 02 80 00 2A FD AA 03 80 00 2A 22 F7 AA.
  const Row coded{0xFE, 0xAA, 0x02, 0x80, 0x00, 0x2A, 0xFD, 0xAA, 0x03, 0x80, 0x00, 0x2A, 0x22, 0xF7, 0xAA};
  const Row plain{0xAA, 0xAA, 0xAA, 0x80, 0x00, 0x2A, 0xAA, 0xAA, 0xAA, 0xAA, 0x80, 0x00,
                  0x2A, 0x22, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
  Row row(plain.size());
  size_t pos = 0;
  ASSERT_TRUE(px::PackBitsDecodeRow(coded, pos, row));
  EXPECT_EQ(row, plain);
  EXPECT_EQ(pos, coded.size());

  std::mt19937 rng(3);
  for (size_t len : {1u, 2u, 3u, 4u, 127u, 128u, 129u, 300u, 1000u}) {
    Row data(len);
    for (size_t i = 0; i < len; ++i) data[i] = static_cast<uint8_t>(rng() % 3 == 0 ? 9 : (i / 6) % 4);
    Row enc;
    px::PackBitsEncodeRow(data, enc);
    Row back(len, 0xEE);
    size_t p = 0;
    ASSERT_TRUE(px::PackBitsDecodeRow(enc, p, back)) << len;
    EXPECT_EQ(back, data) << len;
    EXPECT_EQ(p, enc.size());
  }
  // Runs of 4 or more are runs, at most 128 at a time; shorter ones stay literals.
  Row enc;
  px::PackBitsEncodeRow(Row(130, 5), enc);
  EXPECT_EQ(enc, (Row{0x81, 5, 0x01, 5, 5}));
  enc.clear();
  px::PackBitsEncodeRow(Row{1, 1, 1, 2}, enc);
  EXPECT_EQ(enc, (Row{3, 1, 1, 1, 2}));
}

TEST(PackBits, TruncatedOverlongAndReversedInput) {
  Row row(4, 0xEE);
  size_t pos = 0;
  EXPECT_FALSE(px::PackBitsDecodeRow(Row{0x05, 1, 2}, pos, row));  // literal cut short
  EXPECT_EQ(row, (Row{1, 2, 0xEE, 0xEE}));
  pos = 0;
  // A run past the row's end is cut to the row; -128 is skipped.
  ASSERT_TRUE(px::PackBitsDecodeRow(Row{0x80, 0xF0, 7, 0x00, 8}, pos, row));
  EXPECT_EQ(row, (Row{7, 7, 7, 7}));
  EXPECT_EQ(pos, 3u);
  pos = 0;
  // Fill order 2: 0x7F read reversed is 0xFE, a run of 3 of 0x80 reversed.
  Row three(3);
  ASSERT_TRUE(px::PackBitsDecodeRow(Row{0x7F, 0x80}, pos, three, true));
  EXPECT_EQ(three, (Row{1, 1, 1}));
}

}  // namespace
