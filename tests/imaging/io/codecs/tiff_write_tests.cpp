// The TIFF writer: the layout it chooses from the parameters (model, samples, bits,
// compression, predictor, colour map, strips), its metadata tags and its failures.
#include <gtest/gtest.h>

#include "imaging/io/codecs/tiff_write_test_util.h"

namespace {

using namespace tiffwritetest;

// Noise leaves nothing for the defaults to shrink, so the strip sizes equal the raw size: 1000 x
// 1000 x 3 = 3,000,000 bytes, 600,000 per strip.
TEST(TiffWrite, DefaultPageIsUncompressedRgbInStripsOfAbout512KB) {
  // 1000 x 1000 px24RGB: rows of 3000 bytes, so 5 strips of 200 rows.
  auto pic = Noise(1000, 1000, 1);
  TIOParamsVals params;
  // Different horizontal and vertical resolutions catch a writer that swaps them or writes one
  // value twice.
  params.SetDpiX(150), params.SetDpiY(75);
  Written w = Encode(*pic, params);
  ASSERT_FALSE(w.aborted);
  ASSERT_GE(w.file.size(), 8u);
  // A little-endian TIFF starts with II, the magic number 42, then the first directory's offset.
  EXPECT_EQ(std::string(w.file.begin(), w.file.begin() + 2), "II");
  EXPECT_EQ(U16At(w.file, 2), 42);
  const uint32_t ifd = U32At(w.file, 4);
  // TIFF requires a directory to start on a word boundary.
  EXPECT_EQ(ifd % 2, 0u);

  Page p = ReadPage(w.file);
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.page.Width, 1000);
  EXPECT_EQ(p.page.Height, 1000);
  EXPECT_EQ(p.page.Compression, 1);
  EXPECT_EQ(p.page.Photometric, 2);
  EXPECT_EQ(p.page.SamplesPerPixel, 3);
  EXPECT_EQ(p.page.BitsPerSample, (std::vector<int>{8, 8, 8}));
  EXPECT_EQ(p.page.RowsPerStrip, 200);
  EXPECT_EQ(p.page.StripOffsets.size(), 5u);
  EXPECT_EQ(p.page.StripByteCounts, std::vector<int64_t>(5, 600000));
  EXPECT_EQ(p.page.Predictor, 1);
  EXPECT_EQ(p.params->DpiX(), 150);
  EXPECT_EQ(p.params->DpiY(), 75);
  EXPECT_EQ(p.page.ResolutionUnit, 2);
  // Tag 254 (NewSubfileType) is written and holds 0, a plain full-resolution page.
  EXPECT_EQ(p.Ints(254), std::vector<int64_t>{0});
  // Tag 262 (PhotometricInterpretation) must be written with the SHORT type.
  EXPECT_EQ(p.Entry(262)->Type, px::ttSHORT);

  // Entries sorted by tag, every value outside the directory at an even offset.
  const uint16_t count = U16At(w.file, ifd);
  // After the 2-byte entry count, each 12-byte entry holds tag, type, count and either the value
  // or its offset.
  for (uint16_t i = 0; i < count; ++i) {
    const size_t at = ifd + 2 + 12 * size_t{i};
    if (i > 0) {
      EXPECT_LT(U16At(w.file, at - 12), U16At(w.file, at));
    }
    const uint16_t type = U16At(w.file, at + 2);
    const uint32_t n = U32At(w.file, at + 4);
    // Only values wider than the 4-byte field are stored elsewhere; BitsPerSample as 3 SHORTs
    // takes 6 bytes, so its field is an offset and must be even.
    if (static_cast<uint64_t>(px::TIFFTypeSize(type)) * n > 4) {
      EXPECT_EQ(U32At(w.file, at + 8) % 2, 0u) << "tag " << U16At(w.file, at);
    }
  }
  // The four bytes after the last entry link to the next directory; zero ends the chain.
  EXPECT_EQ(U32At(w.file, ifd + 2 + 12 * size_t{count}), 0u);  // one page

  // Rows top to bottom, red, green, blue.
  Bytes all;
  // Without compression, the strips joined in order must equal the picture's RGB bytes exactly.
  for (size_t i = 0; i < 5; ++i) {
    const Bytes s = p.Strip(i);
    all.insert(all.end(), s.begin(), s.end());
  }
  EXPECT_TRUE(all == RgbBytes(*pic));
  ASSERT_FALSE(w.progress.empty());
  // Percentages must never go back and must finish at 100.
  EXPECT_TRUE(std::is_sorted(w.progress.begin(), w.progress.end()));
  EXPECT_EQ(w.progress.back(), 100);
}

TEST(TiffWrite, StripsHoldAbout512KBOfThePictureAndAtLeastOneRow) {
  struct Case {
    int width, height;
    px::TIOTIFFCompression compression;
    int64_t rowsPerStrip;
    size_t strips;
  };
  // 301 x 1799 at 904 bytes a row gives 599-row strips of 541,496 bytes, so the strips hold 599,
  // 599, 599 and 2 rows; a 6,000,000-byte row is already too big, yet each strip still keeps one
  // row; ZIP and JPEG put the whole picture in one strip.
  const Case cases[] = {
      {1000, 1000, px::ioTIFF_UNCOMPRESSED, 200, 5},
      {301, 1799, px::ioTIFF_PACKBITS, 599, 4},  // rows of 904 bytes in memory; a short last strip
      {1, 1, px::ioTIFF_UNCOMPRESSED, 1, 1},
      {2000000, 2, px::ioTIFF_UNCOMPRESSED, 1, 2},  // rows far beyond 512 KB
      {301, 1799, px::ioTIFF_ZIP, 1799, 1},
      {301, 1799, px::ioTIFF_JPEG, 1799, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    auto pic = Picture(c.width, c.height, px::px24RGB);
    // A black picture keeps the content the same in every case, so only the layout varies.
    pic->Fill(0);
    TIOParamsVals params;
    params.TIFF_Compression = c.compression;
    Page p = ReadPage(Encode(*pic, params).file);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.page.RowsPerStrip, c.rowsPerStrip);
    EXPECT_EQ(p.page.StripOffsets.size(), c.strips);
    EXPECT_EQ(p.page.StripByteCounts.size(), c.strips);
  }
}

TEST(TiffWrite, FileBackedPicturesWriteTheSameBytes) {
  auto memory = Noise(97, 41, 11);
  // Alpha below 255 on the diagonal gives the picture an alpha channel that matters, so the alpha
  // path is compared too.
  for (int y = 0; y < 41; ++y) memory->SetAlpha(y, y, 7);
  TPxBitmap file;
  // A minimum file size of 1 byte sends the copy made by Assign to file-backed storage, which the
  // next line asserts.
  file.SetMinFileSize(1);
  file.Assign(*memory);
  ASSERT_EQ(file.Location(), px::pxFile);
  // The unary plus turns each capture-less lambda into a plain function pointer, so the braced
  // list has one element type; each setting is applied to both parameter sets.
  for (auto set : {+[](TIOParamsVals& p) { p.TIFF_Compression = px::ioTIFF_LZW; },
                   +[](TIOParamsVals& p) { p.SamplesPerPixel = 1; },
                   +[](TIOParamsVals& p) { p.TIFF_PhotometInterpret = px::ioTIFF_CMYK; },
                   +[](TIOParamsVals& p) { p.TIFF_Compression = px::ioTIFF_JPEG; }}) {
    TIOParamsVals a, b;
    set(a), set(b);
    const Written fromMemory = Encode(*memory, a), fromFile = Encode(file, b);
    ASSERT_FALSE(fromFile.aborted);
    EXPECT_TRUE(fromMemory.file == fromFile.file);
  }
}

// Five bytes already in the stream put the TIFF header at position 5; reading from base 5 works
// only if every offset counts from the header, not from the stream start.
TEST(TiffWrite, OffsetsCountFromWhereTheFileStarts) {
  auto pic = Noise(9, 4, 2);
  TIOParamsVals params;
  // A name longer than four bytes is stored outside its entry, so an offset to it is exercised
  // too.
  params.TIFF_DocumentName = "a document name";
  px::TPxMemoryStream s;
  s.Write("junk!", 5);
  Written w = Encode(*pic, params, &s);
  ASSERT_FALSE(w.aborted);
  const Bytes file(s.Bytes().begin(), s.Bytes().end());
  Page p = ReadPage(file, 5);
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.params->TIFF_DocumentName, "a document name");
  EXPECT_TRUE(p.Strip(0) == RgbBytes(*pic));
}

TEST(TiffWrite, PaletteOf16ColoursAt4BitsHasA16EntryMapOfMultiplesOf257) {
  // 16 distinct colours fill a 4-bit palette exactly, and FromColours places each of them at least
  // once in the 55 pixels.
  const std::vector<TRGB> colours = RandomColours(16, 3);
  auto pic = FromColours(11, 5, colours, 4);
  TIOParamsVals params;
  params.SamplesPerPixel = 1, params.BitsPerSample = 4;
  Written w = Encode(*pic, params);
  Page p = ReadPage(w.file);
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.page.Photometric, 3);
  EXPECT_EQ(p.page.BitsPerSample, std::vector<int>{4});
  EXPECT_EQ(p.page.SamplesPerPixel, 1);
  // The map holds all reds, then all greens, then all blues: 3 x 16 = 48 values.
  ASSERT_EQ(p.page.ColorMapRaw.size(), 48u);
  // TIFF colour maps are 16-bit; an 8-bit value times 257 maps 255 to 65535 exactly.
  for (int64_t v : p.page.ColorMapRaw) EXPECT_EQ(v % 257, 0);
  std::vector<TRGB> map;
  for (size_t i = 0; i < 16; ++i)
    map.push_back(Rgb(int(p.page.ColorMapRaw[i] / 257), int(p.page.ColorMapRaw[16 + i] / 257),
                      int(p.page.ColorMapRaw[32 + i] / 257)));
  for (const TRGB& c : colours) EXPECT_NE(std::find(map.begin(), map.end(), c), map.end());
  // Rows of 11 pixels take 6 bytes, the first pixel in the high nibble.
  const Bytes strip = p.Strip(0);
  // 11 pixels x 4 bits = 44 bits, padded to 6 bytes per row; 5 rows give 30.
  ASSERT_EQ(strip.size(), 30u);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 11; ++x) {
      // Even x reads the high nibble, odd x the low one; x = 3 is the low four bits of the row's
      // byte 1.
      const int index = (strip[y * 6 + x / 2] >> (x % 2 ? 0 : 4)) & 15;
      EXPECT_TRUE(map[index] == pic->Pixel24RGB(x, y)) << x << "," << y;
    }
}

TEST(TiffWrite, LayoutFollowsTheParametersAndPicture) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<TPxBitmap>()> picture;
    std::function<void(TIOParamsVals&)> set;
    // Expected compression code, photometric interpretation, samples per pixel, bits per sample
    // and predictor, where 2 is horizontal differencing.
    int compression, photometric, samples, bits, predictor;
    int extraSample = -1;  // tag 338, -1 absent
  };
  auto rgb = [] { return Noise(10, 6, 5); };
  // Alpha of 100 at one pixel makes the channel matter; the opaque variant has the channel but
  // every value 255.
  auto rgbAlpha = [] {
    auto b = Noise(10, 6, 6);
    b->SetAlpha(3, 2, 100);
    return b;
  };
  auto opaqueAlpha = [] {
    auto b = Noise(10, 6, 6);
    b->SetAlpha(3, 2, 255);  // an alpha channel, all 255
    return b;
  };
  // Codes follow TIFF: photometric 0 white-is-zero, 1 black-is-zero, 2 RGB, 3 palette, 5 separated
  // (CMYK), 6 YCbCr, 8 CIELab; compression 1 none, 4 Group 4, 5 LZW, 7 JPEG, 32773 PackBits, 32946
  // Deflate.
  const Case cases[] = {
      {"G4 on RGB output is uncompressed", rgb, [](TIOParamsVals& p) { p.TIFF_Compression = px::ioTIFF_G4FAX; }, 1, 2,
       3, 8, 1},
      {"G3 on a palette page is uncompressed", rgb,
       [](TIOParamsVals& p) { p.TIFF_Compression = px::ioTIFF_G3FAX2D, p.SamplesPerPixel = 1; }, 1, 3, 1, 8, 1},
      {"LZW on RGB uses the predictor", rgb, [](TIOParamsVals& p) { p.TIFF_Compression = px::ioTIFF_LZW; }, 5, 2, 3, 8,
       2},
      {"LZW with alpha: 4 samples, no predictor", rgbAlpha,
       [](TIOParamsVals& p) { p.TIFF_Compression = px::ioTIFF_LZW; }, 5, 2, 4, 8, 1, 2},
      {"LZW with an opaque alpha channel: 3 samples, no predictor", opaqueAlpha,
       [](TIOParamsVals& p) { p.TIFF_Compression = px::ioTIFF_LZW; }, 5, 2, 3, 8, 1},
      {"ZIP drops alpha", rgbAlpha, [](TIOParamsVals& p) { p.TIFF_Compression = px::ioTIFF_ZIP; }, 32946, 2, 3, 8, 1},
      {"DEFLATE is written as code 32946", rgb, [](TIOParamsVals& p) { p.TIFF_Compression = px::ioTIFF_DEFLATE; },
       32946, 2, 3, 8, 1},
      {"PackBits keeps alpha", rgbAlpha, [](TIOParamsVals& p) { p.TIFF_Compression = px::ioTIFF_PACKBITS; }, 32773, 2,
       4, 8, 1, 2},
      {"LZW without an encoder is uncompressed", rgb,
       [](TIOParamsVals& p) { p.TIFF_Compression = px::ioTIFF_LZW, p.TIFF_LZWCompFunc = nullptr; }, 1, 2, 3, 8, 1},
      {"LZW on a palette page has no predictor", rgb,
       [](TIOParamsVals& p) { p.TIFF_Compression = px::ioTIFF_LZW, p.SamplesPerPixel = 1; }, 5, 3, 1, 8, 1},
      {"JPEG on a palette page is uncompressed", rgb,
       [](TIOParamsVals& p) { p.TIFF_Compression = px::ioTIFF_JPEG, p.SamplesPerPixel = 1; }, 1, 3, 1, 8, 1},
      {"16-bit palette becomes 8", rgb, [](TIOParamsVals& p) { p.SamplesPerPixel = 1, p.BitsPerSample = 16; }, 1, 3, 1,
       8, 1},
      {"RGB at 4 samples becomes 3", rgb, [](TIOParamsVals& p) { p.SamplesPerPixel = 4; }, 1, 2, 3, 8, 1},
      {"16 bits of several samples become 3 x 8", rgb, [](TIOParamsVals& p) { p.BitsPerSample = 16; }, 1, 2, 3, 8, 1},
      {"grey of 3 samples is RGB", rgb, [](TIOParamsVals& p) { p.TIFF_PhotometInterpret = px::ioTIFF_BLACKISZERO; }, 1,
       2, 3, 8, 1},
      {"grey of 2 samples is RGB", rgb,
       [](TIOParamsVals& p) { p.TIFF_PhotometInterpret = px::ioTIFF_BLACKISZERO, p.SamplesPerPixel = 2; }, 1, 2, 3, 8,
       1},
      {"YCbCr without JPEG is RGB", rgb, [](TIOParamsVals& p) { p.TIFF_PhotometInterpret = px::ioTIFF_YCBCR; }, 1, 2, 3,
       8, 1},
      {"CMYK of a px24RGB picture", rgb, [](TIOParamsVals& p) { p.TIFF_PhotometInterpret = px::ioTIFF_CMYK; }, 1, 5, 4,
       8, 1},
      {"CMYK with LZW uses the predictor", rgb,
       [](TIOParamsVals& p) { p.TIFF_PhotometInterpret = px::ioTIFF_CMYK, p.TIFF_Compression = px::ioTIFF_LZW; }, 5, 5,
       4, 8, 2},
      {"L*a*b*", rgb, [](TIOParamsVals& p) { p.TIFF_PhotometInterpret = px::ioTIFF_CIELAB; }, 1, 8, 3, 8, 1},
      {"px48RGB gives 3 x 16 whatever was asked", [] { return Picture(4, 3, px::px48RGB); },
       [](TIOParamsVals& p) { p.SamplesPerPixel = 1, p.TIFF_PhotometInterpret = px::ioTIFF_RGBPALETTE; }, 1, 2, 3, 16,
       1},
      {"pxCMYK gives 4 x 8 CMYK", [] { return Picture(4, 3, px::pxCMYK); }, [](TIOParamsVals&) {}, 1, 5, 4, 8, 1},
      {"px16g at one sample of 16 bits is 16-bit grey", [] { return Picture(4, 3, px::px16g); },
       [](TIOParamsVals& p) { p.SamplesPerPixel = 1, p.BitsPerSample = 16; }, 1, 1, 1, 16, 1},
      {"a grey picture at 4 bits is grey", [] { return FromColours(7, 3, RandomColours(40, 9, true), 1); },
       [](TIOParamsVals& p) { p.SamplesPerPixel = 1, p.BitsPerSample = 4; }, 1, 1, 1, 4, 1},
      {"one sample of 12 bits is taken as 8", rgb,
       [](TIOParamsVals& p) { p.SamplesPerPixel = 1, p.BitsPerSample = 12; }, 1, 3, 1, 8, 1},
      {"bilevel at 1 x 1, RGB photometric", rgb, [](TIOParamsVals& p) { p.SamplesPerPixel = 1, p.BitsPerSample = 1; },
       1, 1, 1, 1, 1},
      {"bilevel at 1 x 1, palette photometric", rgb,
       [](TIOParamsVals& p) {
         p.SamplesPerPixel = 1, p.BitsPerSample = 1, p.TIFF_PhotometInterpret = px::ioTIFF_RGBPALETTE;
       },
       1, 1, 1, 1, 1},
      {"G4 on bilevel is white-is-zero", rgb,
       [](TIOParamsVals& p) { p.SamplesPerPixel = 1, p.BitsPerSample = 1, p.TIFF_Compression = px::ioTIFF_G4FAX; }, 4,
       0, 1, 1, 1},
      {"JPEG in YCbCr", rgb, [](TIOParamsVals& p) { p.TIFF_Compression = px::ioTIFF_JPEG; }, 7, 6, 3, 8, 1},
      {"JPEG in grey", rgb,
       [](TIOParamsVals& p) { p.TIFF_Compression = px::ioTIFF_JPEG, p.TIFF_JPEGColorSpace = px::ioJPEG_GRAYLEV; }, 7, 1,
       1, 8, 1},
      {"JPEG in YCbCrK is RGB", rgb,
       [](TIOParamsVals& p) { p.TIFF_Compression = px::ioTIFF_JPEG, p.TIFF_JPEGColorSpace = px::ioJPEG_YCbCrK; }, 7, 2,
       3, 8, 1},
      {"old-style JPEG is written as new-style JPEG", rgb,
       [](TIOParamsVals& p) { p.TIFF_Compression = px::ioTIFF_OLDJPEG, p.TIFF_JPEGColorSpace = px::ioJPEG_RGB; }, 7, 2,
       3, 8, 1},
      {"JPEG of px48RGB is 8-bit", [] { return Picture(4, 3, px::px48RGB); },
       [](TIOParamsVals& p) { p.TIFF_Compression = px::ioTIFF_JPEG, p.TIFF_JPEGColorSpace = px::ioJPEG_RGB; }, 7, 2, 3,
       8, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto pic = c.picture();
    // Only the non-px24RGB cases come straight from Picture, which draws nothing, so they are
    // zero-filled to give every encode defined pixels.
    if (pic->PixelFormat() != px::px24RGB) pic->Fill(0);
    TIOParamsVals params;
    c.set(params);
    Written w = Encode(*pic, params);
    ASSERT_FALSE(w.aborted);
    Page p = ReadPage(w.file);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.page.Compression, c.compression);
    EXPECT_EQ(p.page.Photometric, c.photometric);
    EXPECT_EQ(p.page.SamplesPerPixel, c.samples);
    // BitsPerSample must list the same width once per sample.
    EXPECT_EQ(p.page.BitsPerSample, std::vector<int>(static_cast<size_t>(c.samples), c.bits));
    EXPECT_EQ(p.page.Predictor, c.predictor);
    // Tag 338 (ExtraSamples) must be absent unless alpha is kept, when it holds 2, unassociated
    // alpha.
    EXPECT_EQ(p.Ints(338), c.extraSample < 0 ? std::vector<int64_t>{} : std::vector<int64_t>{c.extraSample});
    // Every layout writes a PhotometricInterpretation entry, white-is-zero pages included.
    EXPECT_NE(p.Entry(262), nullptr);
  }
}

TEST(TiffWrite, CcittPagesCarryTheirOptionTagsAndFillOrder) {
  auto pic = BlackAndWhite(40, 9, 1);
  struct Case {
    px::TIOTIFFCompression compression;
    int fillOrder, code;
    std::vector<int64_t> t4, t6;
  };
  // Compression 2 is modified Huffman, 3 Group 3, 4 Group 4; tag 292 (Group 3 options) is 0 for 1D
  // and 1 for 2D coding, and Group 4 pages carry tag 293 as 0 instead.
  const Case cases[] = {{px::ioTIFF_CCITT1D, 1, 2, {}, {}},
                        {px::ioTIFF_G3FAX1D, 1, 3, {0}, {}},
                        {px::ioTIFF_G3FAX2D, 2, 3, {1}, {}},
                        {px::ioTIFF_G4FAX, 2, 4, {}, {0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    TIOParamsVals params;
    params.SamplesPerPixel = 1, params.BitsPerSample = 1;
    params.TIFF_Compression = c.compression;
    params.TIFF_FillOrder = c.fillOrder;
    Written w = Encode(*pic, params);
    Page p = ReadPage(w.file);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.page.Compression, c.code);
    // CCITT pages are written white-is-zero whatever photometric was asked for.
    EXPECT_EQ(p.page.Photometric, 0);
    EXPECT_EQ(p.page.FillOrder, c.fillOrder);
    // Tag 284 (PlanarConfiguration) is 1, samples interleaved; tag 327 is written as 0.
    EXPECT_EQ(p.Ints(284), std::vector<int64_t>{1});
    EXPECT_EQ(p.Ints(327), std::vector<int64_t>{0});
    EXPECT_EQ(p.Ints(292), c.t4);
    EXPECT_EQ(p.Ints(293), c.t6);
  }
  // The caller's picture is not inverted.
  auto again = BlackAndWhite(40, 9, 1);
  // The same seed regenerates the same picture, so any difference means encoding white-is-zero
  // pages changed the caller's pixels.
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 40; ++x) ASSERT_EQ(pic->Pixel1g(x, y), again->Pixel1g(x, y));
}

TEST(TiffWrite, MetadataTagsRoundTrip) {
  auto pic = Noise(5, 5, 8);
  TIOParamsVals params;
  params.TIFF_DocumentName = "doc";  // short enough to sit in the entry, with its zero
  params.TIFF_ImageDescription = "a longer description";
  params.TIFF_PageName = "page one";
  params.TIFF_XPos = 2, params.TIFF_YPos = 3;
  params.TIFF_PageNumber = 1, params.TIFF_PageCount = 4;
  params.XMP_Info = "<x:xmpmeta xmlns:x='adobe:ns:meta/'></x:xmpmeta>";
  params.IPTC_Info = {px::TIPTCRecord{2, 120, "a caption"}};
  // A minimal ICC header: the big-endian size field in bytes 0 to 3 gives 200, matching the block
  // length, and the acsp signature sits at offset 36.
  std::vector<uint8_t> icc(200, 0);
  icc[3] = 200;
  std::memcpy(icc.data() + 36, "acsp", 4);
  params.InputICCProfile = icc;
  Written w = Encode(*pic, params);
  Page p = ReadPage(w.file);
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.params->TIFF_DocumentName, "doc");
  // The count includes the terminating zero: 3 characters + 1 = 4 bytes, which fits the entry's
  // value field.
  EXPECT_EQ(p.Entry(269)->Count, 4u);
  EXPECT_EQ(p.params->TIFF_ImageDescription, "a longer description");
  EXPECT_EQ(p.params->TIFF_PageName, "page one");
  EXPECT_EQ(p.params->TIFF_XPos, 2);
  EXPECT_EQ(p.params->TIFF_YPos, 3);
  EXPECT_EQ(p.params->TIFF_PageNumber, 1);
  EXPECT_EQ(p.params->TIFF_PageCount, 4);
  EXPECT_EQ(p.params->XMP_Info, params.XMP_Info);
  EXPECT_EQ(p.params->IPTC_Info, params.IPTC_Info);
  EXPECT_EQ(p.params->InputICCProfile, icc);

  // Absent values write no tags; an ICC block that is no profile is left out.
  TIOParamsVals plain;
  // Three bytes hold neither the size field nor the signature set up above, so this block must be
  // left out.
  plain.InputICCProfile = {1, 2, 3};
  Page q = ReadPage(Encode(*pic, plain).file);
  // Tags 269, 270, 285, 286, 287 and 297 are the TIFF document name, description, page name, X and
  // Y position and page number; 700, 33723 and 34675 hold XMP, IPTC and the ICC profile.
  for (uint16_t tag : {269, 270, 285, 286, 287, 297, 700, 33723, 34675, 32932}) EXPECT_EQ(q.Entry(tag), nullptr) << tag;
}

TEST(TiffWrite, ExifFieldsGoIntoTheirDirectories) {
  auto pic = Noise(5, 5, 9);
  TIOParamsVals params;
  // Fields of the main page, the EXIF directory and the GPS directory are set together, and each
  // must come back.
  params.EXIF_HasEXIFData = true;
  params.Exif().EXIF_Make = "Velmora";
  params.Exif().EXIF_Model = "TR-1";
  params.Exif().EXIF_ExposureTime = 0.004;
  params.Exif().EXIF_GPSLatitudeRef = "N";
  params.Exif().EXIF_GPSLatitudeDegrees = 48;
  // Resolution is given only through the EXIF fields here, and the reader must report it as DPI:
  // 200 across, 100 down.
  params.SetEXIF_XResolution(200), params.SetEXIF_YResolution(100);
  params.Exif().EXIF_ResolutionUnit = 2;
  params.TIFF_ImageDescription = "described";
  Written w = Encode(*pic, params);
  Page p = ReadPage(w.file);
  ASSERT_TRUE(p.ok);
  EXPECT_TRUE(p.params->EXIF_HasEXIFData);
  EXPECT_EQ(p.params->Exif().EXIF_Make, "Velmora");
  EXPECT_EQ(p.params->Exif().EXIF_Model, "TR-1");
  EXPECT_DOUBLE_EQ(p.params->Exif().EXIF_ExposureTime, 0.004);
  EXPECT_EQ(p.params->Exif().EXIF_GPSLatitudeRef, "N");
  EXPECT_DOUBLE_EQ(p.params->Exif().EXIF_GPSLatitudeDegrees, 48);
  EXPECT_EQ(p.params->DpiX(), 200);
  EXPECT_EQ(p.params->DpiY(), 100);
  EXPECT_EQ(p.params->TIFF_ImageDescription, "described");
  // The extra directories must leave the pixel data untouched.
  EXPECT_TRUE(p.Strip(0) == RgbBytes(*pic));
}

// A stream that takes bytes only up to a limit.
class TLimitedStream : public px::TPxMemoryStream {
 public:
  explicit TLimitedStream(int64_t limit) : fLimit(limit) {}
  // Stores at most the bytes that fit below the limit and returns how many it took, so the caller
  // sees a short count; at or past the limit room is 0 and nothing is stored.
  int64_t Write(const void* buffer, int64_t count) override {
    const int64_t room = std::max<int64_t>(0, fLimit - Position());
    return px::TPxMemoryStream::Write(buffer, std::min(count, room));
  }

 private:
  int64_t fLimit;
};

TEST(TiffWrite, ShortWritesSetTheAbortFlagAndLeaveNoDirectory) {
  auto pic = Noise(300, 200, 10);
  const auto full = [&](TIOParamsVals& p) { return Encode(*pic, p).file.size(); };
  struct Case {
    px::TIOTIFFCompression compression;
    px::TIOJPEGColorspace space = px::ioJPEG_YCbCr;
  };
  // Each compression is first encoded in full to learn its size, then cut short at several limits.
  for (const Case& c : {Case{px::ioTIFF_UNCOMPRESSED}, Case{px::ioTIFF_LZW}, Case{px::ioTIFF_PACKBITS},
                        Case{px::ioTIFF_ZIP}, Case{px::ioTIFF_JPEG}}) {
    TIOParamsVals sizing;
    sizing.TIFF_Compression = c.compression;
    const int64_t size = static_cast<int64_t>(full(sizing));
    // 4 stops inside the header, 100 early in the data, then half way, then 3 bytes short of the
    // end.
    for (int64_t limit : {int64_t{4}, int64_t{100}, size / 2, size - 3}) {
      SCOPED_TRACE(std::to_string(c.compression) + " at " + std::to_string(limit));
      TLimitedStream s(limit);
      TIOParamsVals params;
      params.TIFF_Compression = c.compression;
      Written w = Encode(*pic, params, &s);
      EXPECT_TRUE(w.aborted);
      // No header points at a directory.
      const Bytes got(s.Bytes().begin(), s.Bytes().end());
      // Whatever was written, the first directory offset at byte 4 must be 0, so no reader follows
      // a link into a partial directory.
      EXPECT_TRUE(got.size() < 8 || U32At(got, 4) == 0);
    }
  }
  // Stopping through the progress record ends the rows; no directory is written.
  {
    px::TPxMemoryStream s;
    bool aborted = false;
    px::TProgressRec progress;
    progress.Aborting = &aborted;
    int last = 0;
    progress.fOnProgress = [&](px::TObject*, int per) {
      last = per;
      // The flag is raised from the callback at 50 percent; the encoder must stop before it
      // reports 60.
      if (per >= 50) aborted = true;
    };
    TIOParamsVals params;
    px::EncodeTIFFStream(s, *pic, params, progress);
    EXPECT_TRUE(aborted);
    EXPECT_LT(last, 60);
    EXPECT_EQ(U32At(Bytes(s.Bytes().begin(), s.Bytes().end()), 4), 0u);
  }
  // A picture without pixels is refused.
  TPxBitmap empty;
  TIOParamsVals params;
  Written w = Encode(empty, params);
  EXPECT_TRUE(w.aborted);
}

}  // namespace
