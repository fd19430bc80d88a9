// The CCITT bilevel coders: the code tables, round trips of every scheme and fill order
// at awkward widths, hand-coded rows with every two-dimensional mode, damaged data, the
// public fax files against their reference hashes, and libtiff reading our output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/io/codecs/ccitt.h"
#include "imaging/io/codecs/ccitt_tables.h"
#include "imaging/io/codecs/tiff_dir.h"
#include "platform/stream.h"
#include "sha256.h"
#include "temp_folder.h"

namespace {

using Bytes = std::vector<uint8_t>;
using px::TCCITTScheme;

int RowBytes(int width) { return (width + 7) / 8; }

// The pixels of a row, padding bits cleared.
Bytes Masked(Bytes row, int width) {
  if (width & 7) row[width / 8] &= static_cast<uint8_t>(0xFF << (8 - (width & 7)));
  return row;
}

// A row from black runs [from, to).
Bytes RowOf(int width, std::vector<std::pair<int, int>> black) {
  Bytes row(RowBytes(width));
  for (auto [from, to] : black)
    for (int x = std::max(from, 0); x < std::min(to, width); ++x) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
  return row;
}

// Bytes from a string of '0' and '1' (other characters ignored), zero-padded.
Bytes Bits(const std::string& s) {
  Bytes out;
  int n = 0;
  for (char c : s) {
    if (c != '0' && c != '1') continue;
    if (n % 8 == 0) out.push_back(0);
    if (c == '1') out.back() |= static_cast<uint8_t>(0x80 >> (n % 8));
    ++n;
  }
  return out;
}

Bytes Reversed(Bytes b) {
  for (uint8_t& v : b) {
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i)
      if (v & (1 << i)) r |= static_cast<uint8_t>(0x80 >> i);
    v = r;
  }
  return b;
}

struct TCoding {
  const char* Name;
  TCCITTScheme Scheme;
  bool TwoD;
  int Compression;  // the TIFF tag value
};
const TCoding kCodings[] = {
    {"MH", px::ccittModifiedHuffman, false, 2},
    {"T4-1D", px::ccittT4, false, 3},
    {"T4-2D", px::ccittT4, true, 3},
    {"T6", px::ccittT6, false, 4},
};

Bytes Encode(const TCoding& c, int width, const std::vector<Bytes>& rows, bool reverse) {
  px::TCCITTEncoder enc(width, c.Scheme, c.TwoD, reverse);
  Bytes out;
  for (const Bytes& r : rows) enc.EncodeRow(r, out);
  enc.Finish(out);
  return out;
}

// Decodes rows until one fails; returns the rows decoded (the failing one included).
std::vector<Bytes> Decode(const TCoding& c, int width, const Bytes& data, size_t rows, bool reverse,
                          size_t* good = nullptr) {
  px::TCCITTDecoder dec(data, width, c.Scheme, c.TwoD ? 1 : 0, reverse);
  std::vector<Bytes> out;
  size_t ok = 0;
  for (size_t y = 0; y < rows; ++y) {
    out.emplace_back(RowBytes(width), 0xAA);
    if (!dec.DecodeRow(out.back())) break;
    ++ok;
  }
  if (good) *good = ok;
  return out;
}

// Rows that reach every coding path: plain colours, single pixels, alternating pixels
// (the most changes a row can have), runs shifted by up to three pixels (vertical modes)
// and further (pass and horizontal), long runs, and seeded random rows of either
// texture.
std::vector<Bytes> TestRows(int width, uint32_t seed) {
  std::mt19937 rng(seed);
  const int n = RowBytes(width);
  std::vector<Bytes> rows;
  rows.push_back(Bytes(n, 0x00));
  rows.push_back(Bytes(n, 0xFF));
  rows.push_back(Bytes(n, 0x55));
  rows.push_back(Bytes(n, 0xAA));
  rows.push_back(RowOf(width, {{width - 1, width}}));
  rows.push_back(RowOf(width, {{0, 1}}));
  rows.push_back(Bytes(n, 0xFF));
  rows.push_back(RowOf(width, {{1, width}}));  // a black run of width - 1 (2560 at 2561)
  rows.push_back(RowOf(width, {{0, width / 2}}));
  for (int shift = -4; shift <= 4; ++shift) {
    std::vector<std::pair<int, int>> runs;
    for (int x = 5; x + 12 < width; x += 30) runs.push_back({x + shift, x + 12 + 2 * shift});
    rows.push_back(RowOf(width, runs));
  }
  for (int r = 0; r < 8; ++r) {
    Bytes row(n);
    if (r & 1) {
      for (uint8_t& b : row) b = static_cast<uint8_t>(rng());
    } else {
      int x = 0, color = rng() & 1;
      while (x < width) {
        const int run = 1 + static_cast<int>(rng() % (r == 4 ? 3000 : 40));
        if (color)
          for (int i = x; i < std::min(width, x + run); ++i) row[i >> 3] |= static_cast<uint8_t>(0x80 >> (i & 7));
        x += run;
        color ^= 1;
      }
    }
    rows.push_back(row);
  }
  // Padding bits are ignored by the encoder.
  if (width & 7)
    for (Bytes& row : rows) row.back() |= static_cast<uint8_t>(0xFF >> (width & 7));
  return rows;
}

TEST(CCITTTables, EveryCodeDecodesToItself) {
  using namespace px::ccitt;
  auto check = [](const TRunEntry* lookup, TCode code, int run, int kind) {
    const uint32_t index = static_cast<uint32_t>(code.Bits) << (kRunLookupBits - code.Length);
    EXPECT_EQ(lookup[index].Run, run);
    EXPECT_EQ(lookup[index].Length, code.Length);
    EXPECT_EQ(lookup[index].Kind, kind) << "run " << run;
  };
  for (int colour = 0; colour < 2; ++colour) {
    const TRunEntry* lookup = colour ? BlackRunLookup() : WhiteRunLookup();
    for (int r = 0; r < 64; ++r) check(lookup, (colour ? kBlackTerminating : kWhiteTerminating)[r], r, runTerminating);
    for (int n = 0; n < 27; ++n) check(lookup, (colour ? kBlackMakeUp : kWhiteMakeUp)[n], (n + 1) * 64, runMakeUp);
    for (int n = 0; n < 13; ++n) check(lookup, kExtendedMakeUp[n], 1792 + n * 64, runMakeUp);
    check(lookup, kEOL, 0, runEOL);
  }
  const TModeEntry* modes = ModeLookup();
  auto mode = [&](TCode c) { return modes[static_cast<uint32_t>(c.Bits) << (kModeLookupBits - c.Length)]; };
  EXPECT_EQ(mode(kPassCode).Mode, modePass);
  EXPECT_EQ(mode(kHorizontalCode).Mode, modeHorizontal);
  for (int d = 0; d < 7; ++d) {
    EXPECT_EQ(mode(kVerticalCodes[d]).Mode, modeVL3 + d);
    EXPECT_EQ(mode(kVerticalCodes[d]).Length, kVerticalCodes[d].Length);
  }
}

TEST(CCITTCoders, RoundTripsEverySchemeFillOrderAndWidth) {
  for (const TCoding& c : kCodings)
    for (bool reverse : {false, true})
      for (int width : {1, 7, 8, 9, 63, 64, 65, 1728, 2561, 6000}) {
        SCOPED_TRACE(std::string(c.Name) + (reverse ? " reversed" : "") + " width " + std::to_string(width));
        const std::vector<Bytes> rows = TestRows(width, static_cast<uint32_t>(width));
        const Bytes data = Encode(c, width, rows, reverse);
        size_t good = 0;
        const std::vector<Bytes> back = Decode(c, width, data, rows.size() + 1, reverse, &good);
        ASSERT_EQ(good, rows.size());  // and the row after the last fails
        for (size_t y = 0; y < rows.size(); ++y) ASSERT_EQ(back[y], Masked(rows[y], width)) << "row " << y;
        EXPECT_EQ(back.back(), Bytes(RowBytes(width), 0));  // past the data: white
      }
}

TEST(CCITTCoders, ModifiedHuffmanRowIsByteAligned) {
  // White 3 (1000), black 2 (11), white 11 (01000), then zeros to the byte.
  const px::TCCITTScheme mh = px::ccittModifiedHuffman;
  const Bytes row = RowOf(16, {{3, 5}});
  const Bytes coded = Bits("1000 11 01000 00000");
  EXPECT_EQ(Encode(kCodings[0], 16, {row, row}, false), Bytes({coded[0], coded[1], coded[0], coded[1]}));
  const Bytes twice = {coded[0], coded[1], coded[0], coded[1]};
  px::TCCITTDecoder dec(twice, 16, mh, 0, false);
  Bytes out(2);
  for (int y = 0; y < 2; ++y) {
    ASSERT_TRUE(dec.DecodeRow(out));
    EXPECT_EQ(out, row);
  }
}

// Width 128. Row 1 is coded in horizontal mode against white; row 2 against row 1 uses
// every mode: VL1, VR2, V0, VL3, pass, VR3, VL2, VR1, horizontal, V0.
const std::vector<Bytes> kModeRows = {
    RowOf(128, {{10, 20}, {30, 40}, {50, 55}, {70, 80}, {90, 100}, {110, 115}}),
    RowOf(128, {{9, 22}, {30, 37}, {73, 78}, {91, 95}, {115, 128}}),
};
const std::string kRow1 =
    "001 00111 0000100  001 00111 0000100  001 00111 0011  001 110101 0000100  001 00111 0000100  "
    "001 00111 0011  1";
const std::string kRow2 = "010 000011 1 0000010 0001 0000011 000010 011 001 011 0001000 1";
const std::string kEOL = "000000000001";

TEST(CCITTCoders, TwoDimensionalModesByHand) {
  // In T.4 row 1 is one-dimensional: W10 B10 W10 B10 W10 B5 W15 B10 W10 B10 W10 B5 W13.
  const std::string t4Row1 = "00111 0000100 00111 0000100 00111 0011 110101 0000100 00111 0000100 00111 0011 000011";
  struct TCase {
    const TCoding& Coding;
    std::string Stream;
  } cases[] = {
      {kCodings[3], kRow1 + kRow2 + kEOL + kEOL},
      {kCodings[2], kEOL + "1" + t4Row1 + kEOL + "0" + kRow2},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Coding.Name);
    for (bool reverse : {false, true}) {
      const Bytes coded = reverse ? Reversed(Bits(c.Stream)) : Bits(c.Stream);
      EXPECT_EQ(Encode(c.Coding, 128, kModeRows, reverse), coded);
      size_t good = 0;
      const auto rows = Decode(c.Coding, 128, coded, 2, reverse, &good);
      ASSERT_EQ(good, 2u);
      EXPECT_EQ(rows[0], kModeRows[0]);
      EXPECT_EQ(rows[1], kModeRows[1]);
    }
  }
}

TEST(CCITTDecoder, ToleratesWhatReadersAccept) {
  struct TCase {
    const char* Name;
    const TCoding& Coding;
    int Width;
    std::string Stream;
    std::vector<Bytes> Rows;
  } cases[] = {
      // T.4 without any end-of-line code: rows follow each other bit by bit.
      {"T.4 without EOL",
       kCodings[1],
       16,
       "1000 11 01000  0111 0011 10100",
       {RowOf(16, {{3, 5}}), RowOf(16, {{2, 7}})}},
      // Fill bits before each end-of-line code, and the six of the return to control.
      {"T.4 fill and RTC",
       kCodings[1],
       8,
       "0000 000000000001 10011  000000 000000000001 10011" + std::string(6, 'E'),
       {RowOf(8, {}), RowOf(8, {})}},
      // Runs past the width are clamped.
      {"MH run past width", kCodings[0], 8, "0111 0000100", {RowOf(8, {{2, 8}})}},
      // Make-up codes that reach the width without a terminating code, then EOL.
      {"T.4 make-up at the end",
       kCodings[1],
       64,
       "E 00110101 0000001111 E 11011 E",
       {RowOf(64, {{0, 64}}), RowOf(64, {})}},
      // Bits before the first end-of-line code are not a row.
      {"T.4 bits before the first EOL",
       kCodings[1],
       8,
       "10011 E 10011 E 0111 0011 000111",
       {RowOf(8, {}), RowOf(8, {{2, 7}})}},
      {"MH white run past width", kCodings[0], 8, "10100", {RowOf(8, {})}},
      // A T.6 row ending in vertical mode past the width (b1 = width, VR3).
      {"T6 VR3 at the end", kCodings[3], 8, "0000011", {RowOf(8, {})}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string stream;
    for (char ch : c.Stream) stream += ch == 'E' ? kEOL : std::string(1, ch);
    size_t good = 0;
    const auto rows = Decode(c.Coding, c.Width, Bits(stream), c.Rows.size() + 1, false, &good);
    EXPECT_EQ(good, c.Rows.size());
    for (size_t y = 0; y < c.Rows.size(); ++y) EXPECT_EQ(rows[y], c.Rows[y]) << "row " << y;
  }
}

TEST(CCITTDecoder, RefusesBadCodesKeepingWhatCame) {
  // Rows: those expected to decode, then the one that fails, as it is left.
  struct TCase {
    const char* Name;
    const TCoding& Coding;
    int Width;
    std::string Stream;
    std::vector<Bytes> Rows;
  } cases[] = {
      // White 2, black 3, then no valid white code: white after the black run.
      {"MH bad code", kCodings[0], 16, "0111 10 0000000000000000", {RowOf(16, {{2, 5}})}},
      // White 2, then the data ends inside the black run: the run is not painted.
      {"MH truncated", kCodings[0], 16, "0111", {RowOf(16, {})}},
      // The uncompressed-mode extension is refused.
      {"T6 extension", kCodings[3], 16, "0000001111 1111", {RowOf(16, {})}},
      // Row 1: H W4 B1, H W1 B2, V0. Row 2: pass to 5, then VL3 from b1 = 6 puts a1 at 3,
      // before a0.
      {"T6 a1 before a0",
       kCodings[3],
       16,
       "001 1011 010 001 000111 11 1  0001 0000010",
       {RowOf(16, {{4, 5}, {6, 8}}), RowOf(16, {})}},
      // Horizontal modes of two empty runs, again and again: more changes than pixels.
      {"T6 too many changes",
       kCodings[3],
       16,
       [] {
         std::string s;
         for (int i = 0; i < 40; ++i) s += "001 00110101 0000110111";
         return s;
       }(),
       {RowOf(16, {})}},
      // An end-of-facsimile-block where the first row should be.
      {"T6 EOFB", kCodings[3], 16, kEOL + kEOL, {RowOf(16, {})}},
      // Endless make-up codes.
      {"T4 make-up codes",
       kCodings[1],
       16,
       [] {
         std::string s;
         for (int i = 0; i < 40; ++i) s += "000000011111";
         return s;
       }(),
       {RowOf(16, {})}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.Name);
    size_t good = 9;
    const auto rows = Decode(c.Coding, c.Width, Bits(c.Stream), c.Rows.size() + 1, false, &good);
    EXPECT_EQ(good, c.Rows.size() - 1);
    for (size_t y = 0; y < c.Rows.size(); ++y) EXPECT_EQ(rows[y], c.Rows[y]) << "row " << y;
  }
}

TEST(CCITTDecoder, T4ResumesAfterTheNextEndOfLine) {
  // Row 1 breaks off at a bad code; row 2, after its end-of-line code, is read.
  const Bytes data = Bits(kEOL + "0111 10 000000001" + kEOL + "0111 0011 10100");
  px::TCCITTDecoder dec(data, 16, px::ccittT4, 0, false);
  Bytes row(2);
  EXPECT_FALSE(dec.DecodeRow(row));
  EXPECT_EQ(row, RowOf(16, {{2, 5}}));
  EXPECT_TRUE(dec.DecodeRow(row));
  EXPECT_EQ(row, RowOf(16, {{2, 7}}));
}

TEST(CCITTDecoder, SurvivesDamagedData) {
  const int width = 1728;
  const std::vector<Bytes> rows = TestRows(width, 7);
  std::mt19937 rng(11);
  for (const TCoding& c : kCodings) {
    SCOPED_TRACE(c.Name);
    const Bytes data = Encode(c, width, rows, false);
    // Truncated anywhere: the rows decoded before the cut stay right, then a failure.
    for (size_t cut = 0; cut < data.size(); cut += 1 + data.size() / 97) {
      const Bytes part(data.begin(), data.begin() + static_cast<ptrdiff_t>(cut));
      size_t good = 0;
      const auto back = Decode(c, width, part, rows.size(), false, &good);
      ASSERT_LT(good, rows.size()) << "cut " << cut;
      for (size_t y = 0; y < good; ++y) ASSERT_EQ(back[y], Masked(rows[y], width)) << "cut " << cut;
    }
    // Bytes flipped, and noise: nothing is read or written outside the buffers (the
    // sanitizer build checks), and every row returns.
    for (int trial = 0; trial < 200; ++trial) {
      Bytes bad = data;
      if (trial < 150) {
        for (int k = 0; k < 1 + trial % 5; ++k) bad[rng() % bad.size()] ^= static_cast<uint8_t>(1 + rng() % 255);
      } else {
        for (uint8_t& b : bad) b = static_cast<uint8_t>(rng());
      }
      for (uint32_t options : {0u, 1u, 4u, 5u}) {
        px::TCCITTDecoder dec(bad, width, c.Scheme, options, trial & 1);
        Bytes row(RowBytes(width) + 1, 0x5A);
        for (size_t y = 0; y < rows.size() + 2; ++y) {
          dec.DecodeRow(std::span(row).first(RowBytes(width)));
          ASSERT_EQ(row.back(), 0x5A);
        }
      }
    }
  }
  // Rows too short, and no width, are refused without writing.
  px::TCCITTDecoder dec(Bits("1"), 16, px::ccittT6, 0, false);
  Bytes row(1, 0x77);
  EXPECT_FALSE(dec.DecodeRow(row));
  EXPECT_EQ(row[0], 0x77);
  px::TCCITTDecoder none(Bits("1"), 0, px::ccittT6, 0, false);
  EXPECT_FALSE(none.DecodeRow(row));
}

// ---- Whole TIFF files: the public fax files, and libtiff reading our coding ----

struct TStripPage {
  px::TTIFFPage Page;
  Bytes File;
};

bool ReadPage(const std::string& path, TStripPage& out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  out.File.assign(std::istreambuf_iterator<char>(f), {});
  px::TPxMemoryStream s{std::span<const uint8_t>(out.File)};
  px::TIOParamsVals params;
  bool aborting = false;
  px::TProgressRec progress;
  progress.Aborting = &aborting;
  int pages = 0;
  return px::ReadTIFFDirectory(s, params, progress, pages, &out.Page);
}

// The page's rows, 1 for black whatever the photometric. Decoding goes on after a row
// that fails, as the decoder resynchronises where it can.
std::vector<Bytes> DecodePage(const TStripPage& p, bool* allGood) {
  const px::TTIFFPage& page = p.Page;
  const TCCITTScheme scheme = page.Compression == 2   ? px::ccittModifiedHuffman
                              : page.Compression == 3 ? px::ccittT4
                                                      : px::ccittT6;
  std::vector<Bytes> rows(page.Height, Bytes(RowBytes(page.Width), 0));
  const int64_t perStrip = page.RowsPerStrip > 0 ? page.RowsPerStrip : page.Height;
  *allGood = true;
  for (size_t s = 0; s < page.StripOffsets.size(); ++s) {
    const int64_t y0 = static_cast<int64_t>(s) * perStrip;
    if (y0 >= page.Height) break;
    const int64_t offset = page.StripOffsets[s];
    int64_t count = s < page.StripByteCounts.size() ? page.StripByteCounts[s] : 0;
    if (offset < 0 || offset > static_cast<int64_t>(p.File.size())) continue;
    if (count <= 0 || offset + count > static_cast<int64_t>(p.File.size()))
      count = static_cast<int64_t>(p.File.size()) - offset;
    px::TCCITTDecoder dec(std::span(p.File).subspan(offset, count), page.Width, scheme, page.T4Options,
                          page.FillOrder == 2);
    for (int64_t y = y0; y < std::min<int64_t>(page.Height, y0 + perStrip); ++y)
      if (!dec.DecodeRow(rows[y])) *allGood = false;
  }
  if (page.Photometric == 1)
    for (Bytes& r : rows)
      r = Masked(
          [&] {
            for (uint8_t& b : r) b = static_cast<uint8_t>(~b);
            return r;
          }(),
          page.Width);
  return rows;
}

std::string RgbHash(const std::vector<Bytes>& rows, int width) {
  pxtest::Sha256 sha;
  Bytes rgb(static_cast<size_t>(width) * 3);
  for (const Bytes& r : rows) {
    for (int x = 0; x < width; ++x) {
      const uint8_t v = (r[x >> 3] & (0x80 >> (x & 7))) ? 0 : 255;
      rgb[3 * x] = rgb[3 * x + 1] = rgb[3 * x + 2] = v;
    }
    sha.Add(rgb);
  }
  return sha.HexDigest();
}

// path -> the RGB hash of the reference reader, for the files it read.
std::map<std::string, std::string> ExpectedHashes() {
  std::map<std::string, std::string> out;
  std::ifstream f(std::string(PX_CORPUS_DIR) + "/expected.tsv");
  std::string line;
  while (std::getline(f, line)) {
    std::vector<std::string> col;
    std::stringstream ss(line);
    for (std::string c; std::getline(ss, c, '\t');) col.push_back(c);
    if (col.size() < 5) continue;
    if (col[4].size() == 64) out[col[0]] = col[4];
  }
  return out;
}

TEST(CCITTCorpus, FaxFilesMatchTheirReferenceHashes) {
  const std::string dir = std::string(PX_CORPUS_DIR) + "/tiff/";
  const auto expected = ExpectedHashes();
  if (expected.empty()) GTEST_SKIP() << "no corpus";
  const char* files[] = {
      "fax2d.tif",
      "g3test.tif",
      "group3_1d.tif",
      "group3_1d_fill.tif",
      "group3_2d.tif",
      "group3_2d_fill.tif",
      "group3_2d_lsb2msb.tif",
      "group4.tif",
      "testfax4.tiff",
      "fax4.tiff",
      "CCITTgetNextChangingElement.tif",
      "ccitt_tolessrows.tif",
      "17-tiff-binary-ccitt-group3.tif",
      "58-plexustiff-binary-ccitt-group4.tif",
      "G32DS.tif",
      "hopper_g4.tif",
      "hopper_g4_500.tif",
      "big_g4.tif",
      "g3aoe.tif",
      "imagemagick_group4.tiff",
      "g4_orientation_1.tif",
      "CCITT-G4-300dpi-StripByteCounts0.tif",
      "seq-1c-1b-fax3-71f6a21a.tiff",
      "seq-1c-1b-fax3-fillbits-71f6a21a.tiff",
      "seq-1c-1b-fax3-lsb-71f6a21a.tiff",
      "test-single-gray-compression-type-2.tiff",
      "g4-fillorder-test.tif",
      "bad/ccitt-too-many-changes.tif",
  };
  int compared = 0;
  for (const char* name : files) {
    SCOPED_TRACE(name);
    if (!std::ifstream(dir + name)) continue;
    TStripPage p;
    ASSERT_TRUE(ReadPage(dir + name, p));
    ASSERT_GE(p.Page.Compression, 2);
    ASSERT_LE(p.Page.Compression, 4);
    bool allGood = false;
    const auto rows = DecodePage(p, &allGood);
    const auto it = expected.find(std::string("tiff/") + name);
    if (it == expected.end()) continue;
    EXPECT_EQ(RgbHash(rows, p.Page.Width), it->second) << (allGood ? "" : " (a row failed)");
    ++compared;
  }
  if (compared == 0) GTEST_SKIP() << "no fax files in the corpus";
}

// Files the reference readers refuse; what this decoder makes of them.
TEST(CCITTCorpus, FilesOthersRefuse) {
  const std::string dir = std::string(PX_CORPUS_DIR) + "/tiff/";
  TStripPage p;
  // One-dimensional T.4 without a single end-of-line code: every row reads.
  if (!ReadPage(dir + "testfax3_bug54_1dnoEOL.tif", p)) GTEST_SKIP() << "no corpus";
  bool allGood = false;
  EXPECT_EQ(DecodePage(p, &allGood).size(), 2320u);
  EXPECT_TRUE(allGood);
  // A row of more runs than pixels: clamped at the width, and nothing overruns.
  ASSERT_TRUE(ReadPage(dir + "testfax3_bug_513.tiff", p));
  DecodePage(p, &allGood);
}

// A one-strip TIFF around coded data, little-endian, white-is-zero.
Bytes TiffAround(const Bytes& data, int width, int height, const TCoding& c, bool reverse) {
  struct TEntry {
    uint16_t tag, type;
    uint32_t value;
  };
  std::vector<TEntry> e = {{256, 4, static_cast<uint32_t>(width)},
                           {257, 4, static_cast<uint32_t>(height)},
                           {258, 3, 1},
                           {259, 3, static_cast<uint32_t>(c.Compression)},
                           {262, 3, 0},
                           {266, 3, reverse ? 2u : 1u},
                           {273, 4, 0},
                           {277, 3, 1},
                           {278, 4, static_cast<uint32_t>(height)},
                           {279, 4, static_cast<uint32_t>(data.size())}};
  if (c.Compression == 3) e.push_back({292, 4, c.TwoD ? 1u : 0u});
  Bytes f = {'I', 'I', 42, 0, 8, 0, 0, 0};
  auto put = [&](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) f.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  const uint32_t dataAt = 8 + 2 + 12 * static_cast<uint32_t>(e.size()) + 4;
  put(static_cast<uint32_t>(e.size()), 2);
  for (const TEntry& x : e) {
    put(x.tag, 2);
    put(x.type, 2);
    put(1, 4);
    put(x.tag == 273 ? dataAt : x.value, x.type == 3 ? 2 : 4);
    if (x.type == 3) put(0, 2);
  }
  put(0, 4);
  f.insert(f.end(), data.begin(), data.end());
  return f;
}

TEST(CCITTLibtiff, TiffcpReadsOurCoding) {
  if (std::system("command -v tiffcp >/dev/null 2>&1") != 0) GTEST_SKIP() << "tiffcp is not installed";
  pxtest::TempFolder tmp;
  for (const TCoding& c : kCodings)
    for (bool reverse : {false, true})
      for (int width : {9, 2561}) {
        SCOPED_TRACE(std::string(c.Name) + (reverse ? " reversed" : "") + " width " + std::to_string(width));
        const std::vector<Bytes> rows = TestRows(width, 3);
        const Bytes tiff =
            TiffAround(Encode(c, width, rows, reverse), width, static_cast<int>(rows.size()), c, reverse);
        const auto in = tmp.Path() / "in.tif", out = tmp.Path() / "out.tif";
        std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(tiff.data()), tiff.size());
        const std::string cmd = "tiffcp -c none -f msb2lsb -r 100000 '" + in.string() + "' '" + out.string() + "' 2>'" +
                                (tmp.Path() / "err").string() + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        std::ifstream errs(tmp.Path() / "err");
        const std::string warnings((std::istreambuf_iterator<char>(errs)), {});
        EXPECT_EQ(warnings, "");
        TStripPage p;
        ASSERT_TRUE(ReadPage(out.string(), p));
        ASSERT_EQ(p.Page.Compression, 1);
        ASSERT_EQ(p.Page.StripOffsets.size(), 1u);
        const int64_t at = p.Page.StripOffsets[0];
        for (size_t y = 0; y < rows.size(); ++y) {
          const Bytes got(p.File.begin() + at + static_cast<int64_t>(y) * RowBytes(width),
                          p.File.begin() + at + static_cast<int64_t>(y + 1) * RowBytes(width));
          ASSERT_EQ(got, Masked(rows[y], width)) << "row " << y;
        }
      }
}

}  // namespace
