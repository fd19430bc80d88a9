// The TIFF directory reader: header and IFD chain in both byte orders, the chain's
// stops, tag values and their defaults, page parameters, EXIF and GPS directories.
#include <gtest/gtest.h>

#include <cstring>

#include "imaging/io/codecs/tiff_dir.h"
#include "png_jpeg_test_util.h"

namespace px::test {
namespace {

// Builds TIFF structures entry by entry in either byte order. Values longer than 4
// bytes are placed after their directory.
class TTiffBuilder {
 public:
  // One directory entry as the builder writes it: count is the number of values of the type (for
  // ASCII including the terminating zero), while bytes holds their encoded form, so Build tells
  // inline from out-of-line values by bytes.size() alone.
  struct TValue {
    uint16_t tag, type;
    uint32_t count;
    std::vector<uint8_t> bytes;  // in the file's byte order
  };

  // bigEndian picks the order used by Put and Get and the header's byte-order mark, so values must
  // be made by the same builder that builds the file.
  explicit TTiffBuilder(bool bigEndian) : fBig(bigEndian) {}

  // Integers of a type (BYTE, SHORT, LONG).
  TValue Ints(uint16_t tag, uint16_t type, std::vector<uint32_t> values) const {
    // Each value is written with the width TIFFTypeSize reports for type, so three SHORTs take 6
    // bytes and go out of line while one SHORT stays inline.
    TValue v{tag, type, static_cast<uint32_t>(values.size()), {}};
    for (uint32_t x : values) Put(v.bytes, x, TIFFTypeSize(type));
    return v;
  }
  TValue Rational(uint16_t tag, uint32_t num, uint32_t den) const {
    // Eight bytes, numerator then denominator, so a rational always lands in the data area after
    // its directory.
    TValue v{tag, ttRATIONAL, 1, {}};
    Put(v.bytes, num, 4);
    Put(v.bytes, den, 4);
    return v;
  }
  TValue Ascii(uint16_t tag, const std::string& s) const {
    // The count includes the terminating zero: "document" gives count 9 and 9 bytes, which go out
    // of line; "N" gives 2 bytes and stays inline.
    TValue v{tag, ttASCII, static_cast<uint32_t>(s.size() + 1), {}};
    v.bytes.assign(s.begin(), s.end());
    v.bytes.push_back(0);
    return v;
  }

  // Appends a directory; returns its offset. next: the next-IFD offset to write (-1:
  // the following directory added, or 0 for the last).
  uint32_t AddIFD(std::vector<TValue> entries, int64_t next = -1) {
    // Only records the entries and the next choice; offsets are assigned in Build, which lays
    // directories out in the order they were added.
    fIFDs.push_back({std::move(entries), next});
    return 0;
  }

  // The file; IFD offsets become known here. Pointer tags given the value kPointToIFD + n
  // are patched to the offset of directory n.
  static constexpr uint32_t kPointToIFD = 0xFFFF0000;
  // Works in two passes: the first assigns every directory its offset, the second writes header,
  // entries, next pointers and out-of-line data, so pointers to later directories can be patched
  // before those directories are written.
  std::vector<uint8_t> Build() {
    std::vector<uint32_t> at(fIFDs.size());
    // Directories start right after the 8-byte header (byte-order mark, 42, offset of the first
    // directory).
    uint32_t pos = 8;
    for (size_t i = 0; i < fIFDs.size(); ++i) {
      at[i] = pos;
      // A directory takes 2 bytes of count, 12 per entry and 4 for the next pointer: with two
      // entries the first directory spans offsets 8 to 38.
      pos += 2 + 12 * static_cast<uint32_t>(fIFDs[i].entries.size()) + 4;
      // Each out-of-line value is rounded up to an even length, the same padding the second pass
      // adds, so the offsets computed here stay exact.
      for (const TValue& v : fIFDs[i].entries)
        if (v.bytes.size() > 4) pos += static_cast<uint32_t>(v.bytes.size() + (v.bytes.size() & 1));
    }
    std::vector<uint8_t> file;
    // Byte-order mark followed by 42, both in the file's order.
    file.insert(file.end(), fBig ? std::initializer_list<uint8_t>{'M', 'M', 0, 42}
                                 : std::initializer_list<uint8_t>{'I', 'I', 42, 0});
    // With no directories the first-directory offset is 0.
    Put(file, fIFDs.empty() ? 0 : at[0], 4);
    for (size_t i = 0; i < fIFDs.size(); ++i) {
      std::vector<uint8_t> data;
      // Start of this directory's data area, the same place the first pass accounted for.
      const uint32_t dataAt = at[i] + 2 + 12 * static_cast<uint32_t>(fIFDs[i].entries.size()) + 4;
      Put(file, static_cast<uint32_t>(fIFDs[i].entries.size()), 2);
      for (TValue v : fIFDs[i].entries) {
        // Any LONG value at or above kPointToIFD is taken as a marker and replaced by the offset
        // of directory value - kPointToIFD, so ordinary LONG values that large can't be written
        // through this builder.
        if (v.type == ttLONG) {
          std::vector<uint8_t> patched;
          for (size_t k = 0; k + 4 <= v.bytes.size(); k += 4) {
            const uint32_t value = Get({v.bytes.begin() + k, v.bytes.begin() + k + 4});
            Put(patched, value >= kPointToIFD ? at[value - kPointToIFD] : value, 4);
          }
          v.bytes = patched;
        }
        Put(file, v.tag, 2);
        Put(file, v.type, 2);
        Put(file, v.count, 4);
        // Inline values are left-justified and zero-padded to the 4-byte field, so a big-endian
        // SHORT 5 becomes 00 05 00 00.
        if (v.bytes.size() <= 4) {
          std::vector<uint8_t> field = v.bytes;
          field.resize(4, 0);
          file.insert(file.end(), field.begin(), field.end());
        } else {
          // The value's offset is the data area start plus what this directory has placed so far;
          // the padding after each value keeps later offsets even.
          Put(file, dataAt + static_cast<uint32_t>(data.size()), 4);
          data.insert(data.end(), v.bytes.begin(), v.bytes.end());
          if (data.size() & 1) data.push_back(0);
        }
      }
      const int64_t next = fIFDs[i].next;
      // next < 0 links to the following directory, or 0 after the last one; any explicit value,
      // including 0 or a loop back to 8, is written as given.
      Put(file, next >= 0 ? static_cast<uint32_t>(next) : (i + 1 < fIFDs.size() ? at[i + 1] : 0), 4);
      // The data area follows the next pointer, which is why dataAt adds 4 bytes for it.
      file.insert(file.end(), data.begin(), data.end());
    }
    return file;
  }

 private:
  // Emits the low size bytes of v, most significant first when big-endian: Put(42) with size 2
  // gives 00 2A big-endian and 2A 00 little-endian.
  void Put(std::vector<uint8_t>& out, uint32_t v, int size) const {
    for (int i = 0; i < size; ++i) {
      const int shift = fBig ? 8 * (size - 1 - i) : 8 * i;
      out.push_back(static_cast<uint8_t>(v >> shift));
    }
  }
  // Reads exactly four bytes in the file's order, the inverse of Put with size 4; used only to
  // find pointer markers.
  uint32_t Get(const std::vector<uint8_t>& b) const {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(b[i]) << (fBig ? 8 * (3 - i) : 8 * i);
    return v;
  }

  bool fBig;
  struct TIFD {
    std::vector<TValue> entries;
    // -1 means link automatically, as AddIFD describes.
    int64_t next;
  };
  std::vector<TIFD> fIFDs;
};

// Everything one ReadTIFFDirectory call fills in; pageCount starts at -1 and ok at false so a call
// that leaves them untouched is visible.
struct TDirResult {
  TIOParamsVals params;
  TRun run;
  TTIFFPage page;
  int pageCount = -1;
  bool ok = false;
};

// index and subIndex go into the params before reading; leading puts that many filler bytes before
// the file and starts the stream after them, so the header is not at stream position 0.
std::unique_ptr<TDirResult> Read(const std::vector<uint8_t>& bytes, int index = 0, int subIndex = -1,
                                 size_t leading = 0) {
  auto r = std::make_unique<TDirResult>();
  r->params.SetImageIndex(index);
  r->params.TIFF_SubIndex = subIndex;
  std::vector<uint8_t> data(leading, 0xAA);
  data.insert(data.end(), bytes.begin(), bytes.end());
  TPxMemoryStream stream(std::span<const uint8_t>(data.data(), data.size()));
  stream.SetPosition(static_cast<int64_t>(leading));
  // ok is the reader's return value; refusals also show up in run.aborting, which several tests
  // check instead.
  r->ok = ReadTIFFDirectory(stream, r->params, r->run.progress, r->pageCount, &r->page);
  return r;
}

// A page of 5 x 3 RGB with most of the tags the reader knows, SHORT where TIFF allows.
std::vector<TTiffBuilder::TValue> TypicalPage(const TTiffBuilder& t) {
  // Mixes inline values (single SHORTs, "pg") with out-of-line ones (three SHORTs of 258, the
  // three LONG strip offsets, every rational and longer string), so both placements are read;
  // YResolution 301/2 is 150.5 and PageNumber 1, 4 means page 1 of 4.
  return {t.Ints(256, ttSHORT, {5}),
          t.Ints(257, ttSHORT, {3}),
          t.Ints(258, ttSHORT, {8, 8, 8}),
          t.Ints(259, ttSHORT, {32773}),
          t.Ints(262, ttSHORT, {2}),
          t.Ascii(269, "document"),
          t.Ascii(270, "desc"),
          t.Ascii(271, "Maker"),
          t.Ints(273, ttLONG, {100, 200, 300}),
          t.Ints(274, ttSHORT, {6}),
          t.Ints(277, ttSHORT, {3}),
          t.Ints(278, ttSHORT, {1}),
          t.Ints(279, ttSHORT, {15, 15, 15}),
          t.Rational(282, 150, 1),
          t.Rational(283, 301, 2),
          t.Ints(284, ttSHORT, {1}),
          t.Ascii(285, "pg"),
          t.Rational(286, 2, 1),
          t.Ints(296, ttSHORT, {2}),
          t.Ints(297, ttSHORT, {1, 4}),
          t.Ints(266, ttSHORT, {2}),
          t.Ints(317, ttSHORT, {2})};
}

// Builds the same page in both byte orders and expects identical values from each.
TEST(TIFFDirTest, BigEndianTwinReadsTheSame) {
  std::vector<std::unique_ptr<TDirResult>> results;
  for (bool big : {false, true}) {
    TTiffBuilder t(big);
    t.AddIFD(TypicalPage(t));
    results.push_back(Read(t.Build()));
    const TDirResult& r = *results.back();
    SCOPED_TRACE(big ? "big-endian" : "little-endian");
    ASSERT_TRUE(r.ok);
    EXPECT_FALSE(r.run.aborting);
    EXPECT_EQ(r.params.TIFF_ByteOrder, big ? ioBigEndian : ioLittleEndian);
    EXPECT_EQ(r.pageCount, 1);
    EXPECT_EQ(r.params.ImageCount(), 1);
    EXPECT_EQ(r.params.TIFF_ImageCount, 1);
    EXPECT_EQ(r.params.Width, 5);
    EXPECT_EQ(r.params.OriginalHeight, 3);
    EXPECT_EQ(r.params.BitsPerSample, 8);
    EXPECT_EQ(r.params.SamplesPerPixel, 3);
    EXPECT_EQ(r.params.TIFF_Compression, ioTIFF_PACKBITS);
    EXPECT_EQ(r.params.TIFF_PhotometInterpret, ioTIFF_RGB);
    EXPECT_EQ(r.params.TIFF_DocumentName, "document");
    EXPECT_EQ(r.params.TIFF_ImageDescription, "desc");
    EXPECT_EQ(r.params.TIFF_PageName, "pg");
    EXPECT_EQ(r.params.TIFF_PageNumber, 1);
    EXPECT_EQ(r.params.TIFF_PageCount, 4);
    EXPECT_EQ(r.params.TIFF_FillOrder, 2);
    // Orientation 6 from tag 274 shows up in both the TIFF and the EXIF orientation.
    EXPECT_EQ(r.params.TIFF_Orientation(), 6);
    EXPECT_EQ(r.params.EXIF_Orientation(), 6);
    // XResolution 150/1 with unit 2 (inches) is used as it is.
    EXPECT_EQ(r.params.DpiX(), 150);
    EXPECT_EQ(r.params.DpiY(), 150);  // 150.5 rounds to the even neighbour
    EXPECT_EQ(r.params.EXIF_YResolution(), 150.5);
    EXPECT_EQ(r.params.TIFF_XPos, 2);
    EXPECT_EQ(r.params.Exif().EXIF_Make, "Maker");
    EXPECT_EQ(r.params.Exif().EXIF_ImageDescription, "desc");
    // Strip offsets were LONG and byte counts SHORT; both come out as int64 lists in file order.
    EXPECT_EQ(r.page.StripOffsets, (std::vector<int64_t>{100, 200, 300}));
    EXPECT_EQ(r.page.StripByteCounts, (std::vector<int64_t>{15, 15, 15}));
    EXPECT_EQ(r.page.RowsPerStrip, 1);
    EXPECT_EQ(r.page.Predictor, 2);
  }
}

// Only width and height, as LONG: every other field should take the reader's default.
TEST(TIFFDirTest, DefaultsOfAbsentTags) {
  TTiffBuilder t(false);
  t.AddIFD({t.Ints(256, ttLONG, {4}), t.Ints(257, ttLONG, {7})});
  const auto r = Read(t.Build());
  ASSERT_TRUE(r->ok);
  EXPECT_EQ(r->params.BitsPerSample, 1);
  EXPECT_EQ(r->params.SamplesPerPixel, 1);
  // One sample of 1 bit, compression 1 and the default photometric 2: white is zero.
  EXPECT_EQ(r->params.TIFF_PhotometInterpret, ioTIFF_WHITEISZERO);
  EXPECT_EQ(r->params.TIFF_Compression, ioTIFF_UNCOMPRESSED);
  EXPECT_EQ(r->params.TIFF_Orientation(), 1);
  // With no resolution tags, 300 dpi.
  EXPECT_EQ(r->params.DpiX(), 300);
  EXPECT_EQ(r->params.TIFF_PageNumber, -1);
  // Absent RowsPerStrip defaults to the height, one strip for the whole image.
  EXPECT_EQ(r->page.RowsPerStrip, 7);
  EXPECT_EQ(r->page.YCbCrSubsampling, (std::array<int, 2>{2, 2}));
  // -1 marks a page without tiles.
  EXPECT_EQ(r->page.TileWidth, -1);
  EXPECT_FALSE(r->params.EXIF_HasEXIFData);
}

TEST(TIFFDirTest, ResolutionUnits) {
  // 72 per centimetre is 182.88 per inch.
  TTiffBuilder t(true);
  t.AddIFD({t.Ints(256, ttLONG, {1}), t.Ints(257, ttLONG, {1}), t.Rational(282, 72, 1), t.Rational(283, 0, 0),
            t.Ints(296, ttSHORT, {3})});
  const auto r = Read(t.Build());
  // 182.88 rounds to 183.
  EXPECT_EQ(r->params.DpiX(), 183);
  // The EXIF resolution holds the value converted to per inch, while the unit keeps the stored 3.
  EXPECT_DOUBLE_EQ(r->params.EXIF_XResolution(), 72 * 2.54);
  EXPECT_EQ(r->params.Exif().EXIF_ResolutionUnit, 3);
  // 0 / 0 reads as 0, which becomes the default resolution.
  EXPECT_EQ(r->params.DpiY(), 300);
}

// Each case sets compression, T4Options (292) and photometric; bit 0 of T4Options chooses between
// the 1-D and 2-D fax codes for compression 3, and 8 and 32946 map to two different deflate codes.
TEST(TIFFDirTest, CompressionAndPhotometricCodes) {
  struct TCase {
    uint32_t compression, t4, photometric;
    TIOTIFFCompression expected;
    TIOTIFFPhotometInterpret photometricExpected;
  };
  for (const TCase c :
       {TCase{3, 0, 0, ioTIFF_G3FAX1D, ioTIFF_WHITEISZERO}, TCase{3, 1, 1, ioTIFF_G3FAX2D, ioTIFF_BLACKISZERO},
        TCase{8, 0, 8, ioTIFF_DEFLATE, ioTIFF_CIELAB}, TCase{32946, 0, 5, ioTIFF_ZIP, ioTIFF_CMYK},
        TCase{34712, 0, 32844, ioTIFF_UNKNOWN, ioTIFF_RGB}, TCase{7, 0, 6, ioTIFF_JPEG, ioTIFF_YCBCR}}) {
    SCOPED_TRACE(c.compression);
    TTiffBuilder t(false);
    t.AddIFD({t.Ints(256, ttLONG, {1}), t.Ints(257, ttLONG, {1}), t.Ints(258, ttSHORT, {8}),
              t.Ints(259, ttSHORT, {c.compression}), t.Ints(262, ttSHORT, {c.photometric}),
              t.Ints(292, ttLONG, {c.t4})});
    const auto r = Read(t.Build());
    EXPECT_EQ(r->params.TIFF_Compression, c.expected);
    // An unknown photometric value leaves the field as it was (the default RGB).
    EXPECT_EQ(r->params.TIFF_PhotometInterpret, c.photometricExpected);
  }
}

// 16-bit map values v * 257 have v as their high byte; the 8-bit run, little-endian, stores v
// itself and expects the same colours, so a map whose values all fit in 8 bits is taken as it is.
TEST(TIFFDirTest, ColourMapTakesHighBytesOfSixteenBitValues) {
  for (bool eightBit : {false, true}) {
    TTiffBuilder t(!eightBit);
    std::vector<uint32_t> map;
    for (int channel = 0; channel < 3; ++channel)
      for (int i = 0; i < 4; ++i)
        map.push_back(eightBit ? uint32_t(channel * 10 + i) : uint32_t((channel * 10 + i) * 257));
    // BitsPerSample 2 gives 4 colours, so the map holds 3 × 4 = 12 SHORTs: all reds, then greens,
    // then blues.
    t.AddIFD({t.Ints(256, ttLONG, {1}), t.Ints(257, ttLONG, {1}), t.Ints(258, ttSHORT, {2}), t.Ints(262, ttSHORT, {3}),
              t.Ints(320, ttSHORT, map)});
    const auto r = Read(t.Build());
    ASSERT_EQ(r->params.ColorMapCount(), 4);
    // Entry 3 has red 3, green 13 and blue 23 in the map, expected as TRGB{23, 13, 3}.
    EXPECT_EQ(r->params.ColorMap[3], (TRGB{23, 13, 3}));
    EXPECT_EQ(r->params.TIFF_PhotometInterpret, ioTIFF_RGBPALETTE);
  }
}

TEST(TIFFDirTest, ChainStops) {
  auto page = [](const TTiffBuilder& t, uint32_t w) {
    return std::vector{t.Ints(256, ttLONG, {w}), t.Ints(257, ttLONG, {1})};
  };
  // A directory pointing to itself ends the chain there.
  {
    TTiffBuilder t(false);
    // The first directory sits at offset 8, so next = 8 points at itself.
    t.AddIFD(page(t, 1), 8);
    const auto r = Read(t.Build());
    EXPECT_TRUE(r->ok);
    EXPECT_EQ(r->pageCount, 1);
  }
  // A chain coming back to its first directory ends too, with each directory once.
  {
    TTiffBuilder t(true);
    t.AddIFD(page(t, 1));
    // The second directory's next goes back to offset 8, the first one; index 1 still reads the
    // second page.
    t.AddIFD(page(t, 2), 8);
    const auto r = Read(t.Build(), 1);
    EXPECT_TRUE(r->ok);
    EXPECT_EQ(r->pageCount, 2);
    EXPECT_EQ(r->params.Width, 2);
  }
  // A next offset past the end, or before the header's end, stops the walk.
  for (uint32_t next : {100000u, 4u}) {
    TTiffBuilder t(false);
    t.AddIFD(page(t, 1), next);
    EXPECT_EQ(Read(t.Build())->pageCount, 1);
  }
  // A directory whose entries run past the end is not counted.
  {
    TTiffBuilder t(false);
    t.AddIFD(page(t, 1));
    t.AddIFD(page(t, 2));
    std::vector<uint8_t> file = t.Build();
    // The second directory is the last 30 bytes of the file; cutting 10 removes its next pointer
    // and part of its second entry.
    file.resize(file.size() - 10);
    EXPECT_EQ(Read(file)->pageCount, 1);
  }
}

// The first page has bits per sample 8, 8, 16; the second is a plain 9 × 1 page.
TEST(TIFFDirTest, RefusedInputSetsTheAbortFlag) {
  TTiffBuilder t(false);
  t.AddIFD({t.Ints(256, ttLONG, {3}), t.Ints(257, ttLONG, {1}), t.Ints(258, ttSHORT, {8, 8, 16}),
            t.Ints(277, ttSHORT, {3})});
  t.AddIFD({t.Ints(256, ttLONG, {9}), t.Ints(257, ttLONG, {1})});
  const std::vector<uint8_t> file = t.Build();
  // Bits per sample that differ refuse the page.
  const auto unequal = Read(file);
  EXPECT_FALSE(unequal->ok);
  EXPECT_TRUE(unequal->run.aborting);
  // No page at the index: the count is known, nothing else is read.
  const auto missing = Read(file, 2);
  EXPECT_TRUE(missing->run.aborting);
  EXPECT_EQ(missing->params.ImageCount(), 2);
  // Width stays 0 because no page is parsed.
  EXPECT_EQ(missing->params.Width, 0);
  // Index 1 is read even though page 0 would be refused.
  EXPECT_EQ(Read(file, 1)->params.Width, 9);
  // A wrong byte-order mark.
  std::vector<uint8_t> bad = file;
  bad[0] = 'X';
  // 'X' replaces the first byte of "II".
  EXPECT_TRUE(Read(bad)->run.aborting);
  EXPECT_TRUE(Read({})->run.aborting);
}

// 37 filler bytes come before the header and offsets count from the header, so the reader has to
// add the header's stream position; an odd amount also leaves every value misaligned.
TEST(TIFFDirTest, OffsetsCountFromTheHeader) {
  TTiffBuilder t(true);
  t.AddIFD(TypicalPage(t));
  const auto r = Read(t.Build(), 0, -1, 37);
  ASSERT_TRUE(r->ok);
  EXPECT_EQ(r->params.TIFF_DocumentName, "document");
}

// Layout: the 4-entry directory at 8 spans 54 bytes, the name's 15 bytes (padded to 16) sit at 62
// and the strip offsets' 12 at 78, so the file is 90 bytes.
TEST(TIFFDirTest, ValuesOutsideTheDataReadAsAbsent) {
  TTiffBuilder t(false);
  TTiffBuilder::TValue name = t.Ascii(269, "some long name");
  TTiffBuilder::TValue strips = t.Ints(273, ttLONG, {1, 2, 3});
  // 0x40000000 LONGs would need 2^32 bytes.
  strips.count = 0x40000000;  // far more values than the file holds
  t.AddIFD({t.Ints(256, ttLONG, {1}), t.Ints(257, ttLONG, {1}), name, strips});
  std::vector<uint8_t> file = t.Build();
  // 70 bytes remain, but the name needs bytes 62 to 76.
  file.resize(file.size() - 20);  // cuts the end of the name's bytes
  const auto r = Read(file);
  ASSERT_TRUE(r->ok);
  // A value that doesn't fit in the data reads as absent, not as a partial string.
  EXPECT_EQ(r->params.TIFF_DocumentName, "");
  EXPECT_TRUE(r->page.StripOffsets.empty());
}

// Tag 330 on page 0 points at directories 1 and 2; every next pointer is 0, so the file has one
// page and the sub-directories are reached only through subIndex.
TEST(TIFFDirTest, SubDirectoryReplacesThePage) {
  TTiffBuilder t(false);
  t.AddIFD({t.Ints(256, ttLONG, {10}), t.Ints(257, ttLONG, {10}),
            t.Ints(330, ttLONG, {TTiffBuilder::kPointToIFD + 1, TTiffBuilder::kPointToIFD + 2})},
           0);
  t.AddIFD({t.Ints(256, ttLONG, {3}), t.Ints(257, ttLONG, {3})}, 0);
  t.AddIFD({t.Ints(256, ttLONG, {2}), t.Ints(257, ttLONG, {2})}, 0);
  const std::vector<uint8_t> file = t.Build();
  EXPECT_EQ(Read(file)->params.Width, 10);
  // subIndex 1 selects the second pointer, the 2 × 2 directory.
  EXPECT_EQ(Read(file, 0, 1)->params.Width, 2);
  EXPECT_EQ(Read(file, 0, 5)->params.Width, 10);  // no such sub-directory: the page itself
}

TEST(TIFFDirTest, ExifAndGPSDirectories) {
  TTiffBuilder t(true);
  // 34665 and 34853 point to the EXIF and GPS directories; 18246 carries the rating that becomes
  // EXIF_XPRating.
  t.AddIFD({t.Ints(256, ttLONG, {1}), t.Ints(257, ttLONG, {1}), t.Ints(34665, ttLONG, {TTiffBuilder::kPointToIFD + 1}),
            t.Ints(34853, ttLONG, {TTiffBuilder::kPointToIFD + 2}), t.Ints(18246, ttSHORT, {4})},
           0);
  // Four UNDEFINED bytes fit inline.
  TTiffBuilder::TValue version{36864, ttUNDEFINED, 4, {'0', '2', '3', '0'}};
  t.AddIFD({t.Rational(33434, 1, 250), t.Ints(34855, ttSHORT, {400}), version, t.Ascii(36867, "2020:01:02 03:04:05"),
            t.Ints(37385, ttSHORT, {16})},
           0);
  // GPS latitude is three rationals (degrees, minutes, seconds); Rational makes only one, so the
  // 24 bytes are written by hand, big-endian to match this builder.
  TTiffBuilder::TValue lat{2, ttRATIONAL, 3, {}};
  for (uint32_t v : {52u, 1u, 30u, 1u, 1234u, 100u})
    for (int i = 3; i >= 0; --i) lat.bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
  // GPS tags 1 (latitude ref), 2 (latitude) and 5 (altitude ref, a BYTE).
  t.AddIFD({t.Ascii(1, "N"), lat, t.Ints(5, ttBYTE, {1})}, 0);
  const auto r = Read(t.Build());
  ASSERT_TRUE(r->ok);
  // The EXIF and GPS directories aren't pages; with every next pointer 0 the count stays 1.
  EXPECT_EQ(r->pageCount, 1);
  EXPECT_TRUE(r->params.EXIF_HasEXIFData);
  const TIOExifFields& e = r->params.Exif();
  // 1 / 250 = 0.004 from tag 33434.
  EXPECT_DOUBLE_EQ(e.EXIF_ExposureTime, 0.004);
  EXPECT_EQ(e.EXIF_ISOSpeedRatings, 400);
  EXPECT_EQ(e.EXIF_ExifVersion, "0230");
  EXPECT_EQ(e.EXIF_DateTimeOriginal, "2020:01:02 03:04:05");
  EXPECT_EQ(e.EXIF_Flash, 16);
  EXPECT_EQ(e.EXIF_XPRating, 4);
  EXPECT_EQ(e.EXIF_GPSLatitudeRef, "N");
  EXPECT_EQ(e.EXIF_GPSLatitudeDegrees, 52);
  EXPECT_EQ(e.EXIF_GPSLatitudeMinutes, 30);
  // 1234 / 100 = 12.34 seconds.
  EXPECT_DOUBLE_EQ(e.EXIF_GPSLatitudeSeconds, 12.34);
  EXPECT_EQ(e.EXIF_GPSAltitudeRef, 1);
  EXPECT_EQ(e.EXIF_MaxApertureValue, -1000);  // absent: its reset value
  // The tags met, GPS ones marked as such.
  EXPECT_NE(std::find(e.EXIF_Tags.begin(), e.EXIF_Tags.end(), 33434), e.EXIF_Tags.end());
  // GPS tag 2 is listed as kExifGPSTagBase + 2, apart from any EXIF tag numbered 2.
  EXPECT_NE(std::find(e.EXIF_Tags.begin(), e.EXIF_Tags.end(), TIOExifFields::kExifGPSTagBase + 2), e.EXIF_Tags.end());
}

class TIFFDirCorpusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skips rather than fails when the corpus is not present.
    if (!HaveCorpus()) GTEST_SKIP() << "conformance corpus not found at " << CorpusDir();
  }
};

// The first page of every classic TIFF of the corpus, in either byte order, states the
// size the reference decoder found.
TEST_F(TIFFDirCorpusTest, PageSizesMatchTheReference) {
  // More than 100 files must be compared, so a corpus that is found but mostly filtered out still
  // fails.
  int compared = 0;
  for (const auto& [path, e] : ExpectedRows("tiff/")) {
    // BigTIFF files have another header; a page whose bits per sample differ (8, 8, 8, 1)
    // is refused.
    if (path.rfind("tiff/bad/", 0) == 0 || e.width == 0 || path.find("BigTIFF") != std::string::npos ||
        path.find("bigtiff") != std::string::npos || path == "tiff/tiff_wrong_bits_per_sample_2.tiff")
      continue;
    SCOPED_TRACE(path);
    // Only the first page, index 0, is read.
    const auto r = Read(ReadFileBytes(CorpusDir() / path));
    EXPECT_TRUE(r->ok);
    EXPECT_EQ(r->params.Width, e.width);
    EXPECT_EQ(r->params.Height, e.height);
    ++compared;
  }
  EXPECT_GT(compared, 100);
}

TEST_F(TIFFDirCorpusTest, LoopingChainsEnd) {
  // Each directory of the chain is counted once.
  for (const auto& [path, pages] :
       {std::pair{"tiff/bad/test_ifd_loop_to_self.tif", 1}, std::pair{"tiff/bad/test_ifd_loop_to_first.tif", 2},
        std::pair{"tiff/bad/test_ifd_loop_subifd.tif", 5}}) {
    SCOPED_TRACE(path);
    // ok is expected even for these broken files: the loop is cut, not refused.
    const auto r = Read(ReadFileBytes(CorpusDir() / path));
    EXPECT_TRUE(r->ok);
    // The self-loop counts 1 page, the loop to the first 2, and the one through sub-directories 5.
    EXPECT_EQ(r->pageCount, pages);
  }
  // Every other broken TIFF reads without a crash.
  for (const auto& entry : std::filesystem::directory_iterator(CorpusDir() / "tiff/bad"))
    Read(ReadFileBytes(entry.path()));
}

TEST_F(TIFFDirCorpusTest, PrivateExifAndGPSDirectories) {
  const auto r = Read(ReadFileBytes(CorpusDir() / "tiff/custom_dir_EXIF_GPS.tiff"));
  ASSERT_TRUE(r->ok);
  EXPECT_TRUE(r->params.EXIF_HasEXIFData);
  // Only presence is checked: EXIF data seen and at least one tag recorded.
  EXPECT_FALSE(r->params.Exif().EXIF_Tags.empty());
}

}  // namespace
}  // namespace px::test
