// The TIFF writer's files as other readers see them: libtiff decodes every colour choice
// and compression without a warning and PIL gets the right pixels; our reader reads
// them all back.
#include "cmyk_formulas.h"
#include <gtest/gtest.h>

#include "imaging/io/codecs/tiff_write_test_util.h"

namespace {

using namespace tiffwritetest;

// ---- every colour choice and compression, as libtiff and PIL read them ----

struct Conformance {
  std::string name;
  // Owns the source picture; `add` computes `expected` from it before moving it in, so the
  // expectation always describes these exact pixels.
  std::unique_ptr<TPxBitmap> picture;
  std::function<void(TIOParamsVals&)> set;
  Expected expected;
};

// Builds a fresh list on each call, so each test below encodes its own pictures; the fixed seeds
// passed to the picture makers and the local generators give the same pixels each time.
std::vector<Conformance> ConformanceCases() {
  std::vector<Conformance> out;
  // The order inside matters: `expect(*pic)` must run before `pic` is moved into the vector, or it
  // would read a moved-from pointer.
  auto add = [&out](std::string name, std::unique_ptr<TPxBitmap> pic, std::function<void(TIOParamsVals&)> set,
                    std::function<Expected(TPxBitmap&)> expect) {
    Expected e = expect(*pic);
    out.push_back({std::move(name), std::move(pic), std::move(set), std::move(e)});
  };
  using C = px::TIOTIFFCompression;
  // Returns a setter that sets the compression first and only then runs `more`, so an extra setter
  // may still change any field, the compression included.
  auto with = [](C c, std::function<void(TIOParamsVals&)> more = {}) {
    return [c, more](TIOParamsVals& p) {
      p.TIFF_Compression = c;
      if (more) more(p);
    };
  };
  // Every case in the loop below is added once per coding here, with the coding's name as a
  // suffix, e.g. "rgb-lzw".
  const std::pair<const char*, C> general[] = {{"none", px::ioTIFF_UNCOMPRESSED},
                                               {"lzw", px::ioTIFF_LZW},
                                               {"packbits", px::ioTIFF_PACKBITS},
                                               {"zip", px::ioTIFF_ZIP}};
  // Lossless RGB cases expect PIL's "RGB" mode with the picture's own bytes.
  const auto rgbOf = [](TPxBitmap& b) { return Expected{"RGB", RgbBytes(b)}; };
  for (const auto& [cname, c] : general) {
    const std::string n = cname;
    // RGB 24-bit, at awkward sizes; a tall one spans several strips.
    add("rgb-" + n, Noise(13, 7, 20), with(c), rgbOf);
    // 1799 rows, enough for the writer to spread the picture over several strips.
    add("rgb-strips-" + n, Noise(301, 1799, 21), with(c), rgbOf);
    // Grey 8-bit.
    add("grey8-" + n, FromColours(9, 5, RandomColours(200, 22, true), 23),
        with(c, [](TIOParamsVals& p) { p.SamplesPerPixel = 1, p.TIFF_PhotometInterpret = px::ioTIFF_BLACKISZERO; }),
        [](TPxBitmap& b) {
          // PIL mode "L" is one grey byte per pixel; the source colours are grey.
          return Expected{"L", GreyBytes(b)};
        });
    // Palette at 8, 4 and 2 bits, from pictures with at most that many colours.
    for (int bits : {8, 4, 2})
      add("palette" + std::to_string(bits) + "-" + n,
          FromColours(11, 6, RandomColours(size_t{1} << bits, 24 + bits), 25),
          with(c,
               [bits](TIOParamsVals& p) {
                 // Each picture has `1 << bits` random colours (256, 16 or 4), so every colour
                 // fits the palette at that depth.
                 p.SamplesPerPixel = 1, p.BitsPerSample = bits, p.TIFF_PhotometInterpret = px::ioTIFF_RGBPALETTE;
               }),
          rgbOf);
    // Black and white, 1 bit.
    add("bw-" + n, BlackAndWhite(21, 6, 26),
        with(c, [](TIOParamsVals& p) { p.SamplesPerPixel = 1, p.BitsPerSample = 1; }), rgbOf);
    // CMYK from a px24RGB picture and from a pxCMYK one.
    add("cmyk-" + n, Noise(9, 4, 27), with(c, [](TIOParamsVals& p) { p.TIFF_PhotometInterpret = px::ioTIFF_CMYK; }),
        [](TPxBitmap& b) {
          // The ink bytes follow the CMYK formulas pinned elsewhere, four bytes per pixel.
          return Expected{"CMYK", InkBytes(b)};
        });
    // L*a*b*.
    add("lab-" + n, Noise(9, 4, 28), with(c, [](TIOParamsVals& p) { p.TIFF_PhotometInterpret = px::ioTIFF_CIELAB; }),
        [](TPxBitmap& b) {
          // L* over 0 to 255, a* and b* signed.
          Bytes v;
          for (int y = 0; y < b.Height(); ++y)
            for (int x = 0; x < b.Width(); ++x) {
              // L* is scaled by 1.02 and clamped to 255, e.g. an L of 200 gives 204 and 250 gives
              // 255; a* and b* are stored as bytes.
              const px::TCIELab lab = px::RGBToLab(b.PixelAsRGB(x, y));
              v.insert(v.end(),
                       {uint8_t(std::min(255, int(std::lround(lab.l * 1.02)))), uint8_t(lab.a), uint8_t(lab.b)});
            }
          return Expected{"LAB", v};
        });
    // 48-bit RGB from px48RGB.
    {
      std::mt19937 rng(29);
      auto b = Picture(7, 5, px::px48RGB);
      for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
          b->SetPixel48RGB(x, y, px::TRGB48{uint16_t(rng()), uint16_t(rng()), uint16_t(rng())});
      add("rgb48-" + n, std::move(b), with(c), [](TPxBitmap& b) {
        // PIL keeps the high byte of each sample.
        Bytes v;
        for (int y = 0; y < b.Height(); ++y)
          for (int x = 0; x < b.Width(); ++x) {
            const px::TRGB48 p = b.Pixel48RGB(x, y);
            // Only the high byte is compared, e.g. a sample of 0xABCD gives 0xAB.
            v.insert(v.end(), {uint8_t(p.r >> 8), uint8_t(p.g >> 8), uint8_t(p.b >> 8)});
          }
        return Expected{"RGB", v};
      });
    }
    // 16-bit grey from px16g.
    {
      std::mt19937 rng(30);
      auto b = Picture(7, 5, px::px16g);
      for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) b->SetPixel16g(x, y, uint16_t(rng()));
      add("grey16-" + n, std::move(b), with(c, [](TIOParamsVals& p) { p.SamplesPerPixel = 1, p.BitsPerSample = 16; }),
          [](TPxBitmap& b) {
            Bytes v;
            for (int y = 0; y < b.Height(); ++y)
              for (int x = 0; x < b.Width(); ++x)
                v.insert(v.end(), {uint8_t(b.Pixel16g(x, y)), uint8_t(b.Pixel16g(x, y) >> 8)});
            return Expected{"I;16", v};
          });
    }
  }
  // RGB with alpha, where the alpha is kept: unassociated, so PIL shows the colours as
  // they are.
  for (C c : {px::ioTIFF_UNCOMPRESSED, px::ioTIFF_LZW, px::ioTIFF_PACKBITS}) {
    // Alpha is `x * 40 + y`, at most 5 * 40 + 4 = 204, so it never wraps; varied alpha shows that
    // the writer keeps it unassociated.
    auto b = Noise(6, 5, 31);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 6; ++x) b->SetAlpha(x, y, uint8_t(x * 40 + y));
    // The name carries the numeric value of the compression enum, not a word.
    add("rgba-" + std::to_string(c), std::move(b), with(c), [](TPxBitmap& b) {
      Bytes v;
      for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) {
          const TRGB p = b.Pixel24RGB(x, y);
          v.insert(v.end(), {p.r, p.g, p.b, b.Alpha(x, y)});
        }
      return Expected{"RGBA", v};
    });
  }
  {
    auto cmyk = Picture(8, 3, px::pxCMYK);
    std::mt19937 rng(32);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 8; ++x)
        cmyk->SetPixelCMYK(x, y, px::TCMYK{uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), uint8_t(rng())});
    // A native pxCMYK source is written only with LZW; the ink bytes are then the stored ones.
    add("pxcmyk-lzw", std::move(cmyk), with(px::ioTIFF_LZW), [](TPxBitmap& b) {
      return Expected{"CMYK", InkBytes(b)};
    });
  }
  // Grey 16-bit and 4-bit from a grey px24RGB picture.
  add(
      "grey16-from-rgb", FromColours(5, 3, RandomColours(30, 33, true), 34),
      [](TIOParamsVals& p) { p.SamplesPerPixel = 1, p.BitsPerSample = 16; },
      [](TPxBitmap& b) {
        Bytes v;
        // Writing g into both bytes is g * 257, e.g. 200 becomes 0xC8C8 = 51400, the 8-to-16-bit
        // widening the writer must use.
        for (uint8_t g : GreyBytes(b)) v.insert(v.end(), {g, g});  // g x 257
        return Expected{"I;16", v};
      });
  // Bilevel through every CCITT coding, both fill orders, an odd width.
  const std::pair<const char*, C> fax[] = {{"ccitt1d", px::ioTIFF_CCITT1D},
                                           {"g3-1d", px::ioTIFF_G3FAX1D},
                                           {"g3-2d", px::ioTIFF_G3FAX2D},
                                           {"g4", px::ioTIFF_G4FAX}};
  // Four codings times two fill orders make eight cases, at an odd width of 37 so rows do not end
  // on a byte boundary.
  for (const auto& [fname, c] : fax)
    for (int order : {1, 2})
      add(std::string(fname) + "-fill" + std::to_string(order), BlackAndWhite(37, 23, 35),
          with(c, [order](TIOParamsVals& p) { p.SamplesPerPixel = 1, p.BitsPerSample = 1, p.TIFF_FillOrder = order; }),
          rgbOf);
  // A two-colour picture at 1 bit: the darker colour becomes black.
  add(
      "two-colours-1bit", FromColours(10, 4, {Rgb(200, 30, 30), Rgb(250, 250, 120)}, 36),
      [](TIOParamsVals& p) { p.SamplesPerPixel = 1, p.BitsPerSample = 1, p.TIFF_Compression = px::ioTIFF_G4FAX; },
      [](TPxBitmap& b) {
        Bytes v;
        for (uint8_t g : GreyBytes(b))
          v.insert(v.end(), {uint8_t(g == 200 ? 0 : 255), uint8_t(g == 200 ? 0 : 255), uint8_t(g == 200 ? 0 : 255)});
        return Expected{"RGB", v};
      });
  // JPEG in each colour space it offers, on a smooth picture.
  const std::pair<const char*, px::TIOJPEGColorspace> spaces[] = {
      {"ycbcr", px::ioJPEG_YCbCr}, {"rgb", px::ioJPEG_RGB}, {"grey", px::ioJPEG_GRAYLEV}, {"cmyk", px::ioJPEG_CMYK}};
  for (const auto& [sname, space] : spaces) {
    const px::TIOJPEGColorspace sp = space;
    const std::string s = sname;
    add("jpeg-" + s, Gradient(45, 29),
        with(px::ioTIFF_JPEG, [sp](TIOParamsVals& p) { p.TIFF_JPEGColorSpace = sp, p.TIFF_JPEGQuality = 95; }),
        [sp](TPxBitmap& b) {
          // Grey JPEG is checked against the BT.601 luma, e.g. (255, 0, 0) gives lround(76.245) =
          // 76, within 6.
          if (sp == px::ioJPEG_GRAYLEV) {
            Bytes v;
            for (int y = 0; y < b.Height(); ++y)
              for (int x = 0; x < b.Width(); ++x) {
                const TRGB c = b.PixelAsRGB(x, y);
                v.push_back(uint8_t(std::lround(0.299 * c.r + 0.587 * c.g + 0.114 * c.b)));
              }
            return Expected{"L", v, 6};
          }
          // CMYK JPEG gets 10 of slack, the colour spaces 12.
          if (sp == px::ioJPEG_CMYK) return Expected{"CMYK", InkBytes(b), 10};
          return Expected{"RGB", RgbBytes(b), 12};
        });
  }
  return out;
}

TEST(TiffWrite, LibtiffReadsEveryColourChoiceAndCompressionWithTheRightPixels) {
  // Without the libtiff tools, nothing is written or checked.
  if (!HaveTiffTools()) GTEST_SKIP() << "no libtiff tools (libtiff-tools) to read the files with";
  const bool pil = HavePil();
  pxtest::TempFolder dir;
  std::vector<Conformance> cases = ConformanceCases();
  std::vector<std::string> names;
  for (Conformance& c : cases) {
    TIOParamsVals params;
    c.set(params);
    Written w = Encode(*c.picture, params);
    ASSERT_FALSE(w.aborted) << c.name;
    const std::string name = c.name + ".tif";
    Save(dir.Path() / name, w.file);
    ExpectLibtiffReadsCleanly(dir.Path() / name);
    names.push_back(name);
  }
  // The files are already written and passed libtiff's check above, so that part holds even when
  // PIL is missing.
  if (!pil) GTEST_SKIP() << "no python3-pil to compare pixels with";
  // Maps each file name to PIL's mode and pixel bytes; one PIL run reads every file.
  const auto read = ReadWithPil(dir.Path(), names);
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const auto it = read.find(names[i]);
    ASSERT_NE(it, read.end());
    const Expected& e = cases[i].expected;
    EXPECT_EQ(it->second.first, e.mode);
    const Bytes& got = it->second.second;
    ASSERT_EQ(got.size(), e.bytes.size());
    // Keeps only the largest byte difference and where it lies, so a failure prints one telling
    // byte rather than every differing one.
    size_t worstAt = 0;
    int worst = 0;
    for (size_t k = 0; k < got.size(); ++k)
      if (std::abs(int(got[k]) - int(e.bytes[k])) > worst) worst = std::abs(int(got[k]) - int(e.bytes[k])), worstAt = k;
    EXPECT_LE(worst, e.tolerance) << "byte " << worstAt << ": " << int(got[worstAt]) << " for "
                                  << int(e.bytes[worstAt]);
  }
}

// Only libtiff's silence is checked here; the metadata values are not read back.
TEST(TiffWrite, MetadataTagsDoNotTroubleLibtiff) {
  if (!HaveTiffTools()) GTEST_SKIP() << "no libtiff tools (libtiff-tools) to read the files with";
  pxtest::TempFolder dir;
  auto pic = Noise(6, 6, 40);
  TIOParamsVals params;
  params.TIFF_DocumentName = "doc";
  params.TIFF_ImageDescription = "a description";
  params.TIFF_PageName = "p";
  params.TIFF_XPos = 1, params.TIFF_YPos = 2;
  params.TIFF_PageNumber = 0, params.TIFF_PageCount = 1;
  params.XMP_Info = "<x:xmpmeta xmlns:x='adobe:ns:meta/'></x:xmpmeta>";
  params.IPTC_Info = {px::TIPTCRecord{2, 120, "a caption"}};
  params.EXIF_HasEXIFData = true;
  params.Exif().EXIF_Make = "Velmora";
  params.Exif().EXIF_ExposureTime = 0.01;
  params.Exif().EXIF_GPSLatitudeRef = "N";
  const Bytes file = Encode(*pic, params).file;
  Save(dir.Path() / "meta.tif", file);
  ExpectLibtiffReadsCleanly(dir.Path() / "meta.tif");
}

// ---- our own reader on what the writer makes ----

TEST(TiffWrite, OurReaderReadsEveryColourChoiceAndCompressionBack) {
  const pxtest::CMYKFormulas formulas;  // this test pins the CMYK formulas
  for (Conformance& c : ConformanceCases()) {
    SCOPED_TRACE(c.name);
    TIOParamsVals params;
    c.set(params);
    Written w = Encode(*c.picture, params);
    ASSERT_FALSE(w.aborted);
    TPxBitmap back;
    TIOParamsVals readParams;
    bool aborting = false;
    px::TProgressRec progress;
    progress.Aborting = &aborting;
    std::unique_ptr<px::TPxMask> alpha;
    int pages = 0;
    px::TPxMemoryStream in{std::span<const uint8_t>(w.file)};
    // `ignoreAlpha` is false, so a picture with alpha must come back with a mask.
    px::DecodeTIFFStream(back, in, pages, readParams, progress, alpha, false, false);
    ASSERT_FALSE(aborting);
    ASSERT_EQ(back.Width(), c.picture->Width());
    ASSERT_EQ(back.Height(), c.picture->Height());
    // Lossless codings give the colours back exactly; CMYK and L*a*b* within their
    // formulas' rounding, JPEG within its loss.
    const bool jpeg = c.name.rfind("jpeg", 0) == 0;
    // `model` covers every name containing "cmyk" ("cmyk-…", "pxcmyk-lzw", "jpeg-cmyk") and every
    // name starting with "lab".
    const bool model = c.name.find("cmyk") != std::string::npos || c.name.rfind("lab", 0) == 0;
    // The order of the tests decides the tolerance: JPEG first (24), so "jpeg-cmyk" gets 24, not
    // 8; L*a*b* next (12), before the wider `model` test that would give it 8; lossless cases get
    // 0.
    const int tolerance = jpeg ? 24 : c.name.rfind("lab", 0) == 0 ? 12 : model ? 8 : 0;
    int worst = 0;
    for (int y = 0; y < back.Height(); ++y)
      for (int x = 0; x < back.Width(); ++x) {
        const TRGB a = c.picture->PixelAsRGB(x, y), b = back.PixelAsRGB(x, y);
        TRGB want = a;
        // Grey cases take the green channel as the grey; jpeg-grey uses integer luma that
        // truncates, e.g. (255, 0, 0) gives 76245 / 1000 = 76.
        if (c.name.rfind("grey", 0) == 0 || c.name == "jpeg-grey") {
          const int g = c.name == "jpeg-grey" ? (a.r * 299 + a.g * 587 + a.b * 114) / 1000 : a.g;
          want = TRGB{uint8_t(g), uint8_t(g), uint8_t(g)};
        }
        if (c.name == "two-colours-1bit") {  // the darker colour became black, the other white
          // Takes the red byte of this pixel's RGB triple from the PIL expectation, which already
          // maps the two colours to black or white.
          const uint8_t v = c.expected.bytes[(size_t(y) * back.Width() + x) * 3];
          want = TRGB{v, v, v};
        }
        worst = std::max({worst, std::abs(want.r - b.r), std::abs(want.g - b.g), std::abs(want.b - b.b)});
      }
    EXPECT_LE(worst, tolerance);
    // Alpha must come back exactly, whatever the coding.
    if (c.picture->HasAlphaChannel()) {
      ASSERT_TRUE(alpha);
      for (int y = 0; y < back.Height(); ++y)
        for (int x = 0; x < back.Width(); ++x) ASSERT_EQ(alpha->Pixel(x, y), c.picture->Alpha(x, y));
    }
  }
}

}  // namespace
