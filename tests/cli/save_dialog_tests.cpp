// The save dialog's decisions and the parameters form's working copy, without a window:
// the format of a name and type, the extension, Advanced, the backup and restore of the
// parameters, the pages' rules, and the size of the preview against the file saved.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "cli/app_commands.h"
#include "cli/preview_values.h"
#include "cli/save_dialog_core.h"
#include "imaging/io/imageio.h"
#include "imaging/io/previews.h"
#include "temp_folder.h"

namespace {

// The save dialog's filter as description|pattern pairs: seven types, in the order the enum below
// numbers them.
const char* const kSaveFilter =
    "JPEG Bitmap (JPG)|*.jpg|CompuServe Bitmap (GIF)|*.gif|TIFF Bitmap (TIF)|*.tif|PaintBrush (PCX)|*.pcx|Portable "
    "Network Graphics (PNG)|*.png|Windows Bitmap (BMP)|*.bmp|Targa Bitmap (TGA)|*.tga";
// Type indices start at 1, as TypeDescription and TypeExtension count them; index 8 lies past the
// last type.
enum { kJPEGType = 1, kGIFType = 2, kTIFFType = 3, kPCXType = 4, kPNGType = 5, kBMPType = 6, kTGAType = 7 };

// A photograph-like picture: smooth gradients with a little noise.
void Paint(px::TPxBitmap& b, int w, int h) {
  b.Allocate(w, h, px::px24RGB);
  // A linear congruential generator seeded with 7 makes the same noise on every run. Its top three
  // or two bits add 0 to 7 to red and 0 to 3 to blue. Sums past 255 wrap in the uint8_t
  // conversion.
  uint32_t s = 7;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      s = s * 1664525u + 1013904223u;
      b.SetPixel24RGB(x, y, px::TRGB{uint8_t(x * 2 + (s >> 29)), uint8_t(y * 3), uint8_t((x + y) + (s >> 30))});
    }
}

// Stands in for the parameters form: records the pages asked for and runs `edit` on the
// parameters as OK would.
class FakeForm {
 public:
  // Installs the provider in the single shared PreviewsProvider slot, and the destructor empties
  // it again. The lambda captures this, so the FakeForm must outlive every call it answers. With
  // ok false, edit is skipped and the provider returns false, as Cancel would.
  explicit FakeForm(std::function<void(px::TIOParamsVals&)> edit, bool ok = true) {
    px::PreviewsProvider() = [this, edit, ok](px::TImageIO& io, px::TPreviewParams pages) {
      Pages = pages;
      ++Shown;
      if (ok) edit(io.Params());
      return ok;
    };
  }
  ~FakeForm() { px::PreviewsProvider() = nullptr; }
  // Pages holds the pages of the latest call, and Shown counts every call.
  px::TPreviewParams Pages;
  int Shown = 0;
};

// A hidden view with a dialog core attached to its IO. The core is set up with the filter and
// "*.jpg" as default extension, and the view holds a 64 x 48 painted picture.
struct Dialog {
  px::TImageView hidden;
  app::TSaveImageDialogCore core;
  Dialog() {
    core.AttachedImageIO = hidden.IO();
    core.DefaultExt = "*.jpg";
    core.SetFilter(kSaveFilter);
    Paint(*hidden.PxBitmap(), 64, 48);
  }
};

// Begin with no AttachedImageIO must throw EIOError with exactly this text; reaching FAIL means
// nothing was thrown.
TEST(SaveImageDialogCore, WithoutAnObjectItRaises) {
  app::TSaveImageDialogCore core;
  try {
    core.Begin("a.jpg", 1);
    FAIL() << "no error";
  } catch (const app::EIOError& e) {
    EXPECT_STREQ(e.what(), "Cannot execute TSaveImageDialog with AttachedImageIO empty.");
  }
}

// Seven types come from the filter. The extension is the pattern without "*.", and index 8, past
// the end, gives an empty string.
TEST(SaveImageDialogCore, TheFilterGivesTheTypesAndTheirExtensions) {
  Dialog d;
  ASSERT_EQ(d.core.TypeCount(), 7);
  EXPECT_EQ(d.core.TypeDescription(kTIFFType), "TIFF Bitmap (TIF)");
  EXPECT_EQ(d.core.TypeExtension(kTIFFType), "tif");
  EXPECT_EQ(d.core.TypeExtension(kTGAType), "tga");
  EXPECT_EQ(d.core.TypeExtension(8), "");
}

TEST(SaveImageDialogCore, FormatAndNameFollowTheNameElseTheType) {
  struct Case {
    const char* name;
    int type;
    int fileType;
    const char* accepted;
  } cases[] = {
      {"/tmp/foo", kTIFFType, px::ioTIFF, "/tmp/foo.tif"},         // a bare name takes the type's extension
      {"/tmp/foo.png", kJPEGType, px::ioPNG, "/tmp/foo.png"},      // the name's extension wins
      {"/tmp/PHOTO.JPG", kGIFType, px::ioJPEG, "/tmp/PHOTO.JPG"},  // compared without case
      {"/tmp/foo.xyz", kGIFType, px::ioGIF, "/tmp/foo.xyz.gif"},   // unknown: the type decides
      {"/tmp/my.photo", kBMPType, px::ioBMP, "/tmp/my.photo.bmp"}, {"/tmp/foo.", kPCXType, px::ioPCX, "/tmp/foo.pcx"},
      {"/tmp/a.win", kPNGType, px::ioTGA, "/tmp/a.win"},      // saved as TGA though not registered
      {"/tmp/a.jp2", kTGAType, px::ioTGA, "/tmp/a.jp2.tga"},  // known, but nothing writes it
  };
  // Each case builds a fresh Dialog, so one case's format cannot carry into the next. The format
  // must agree in three places: the core, the hidden view's parameters, and what SaveFormatOf
  // reads from the accepted name.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Dialog d;
    d.core.Begin(c.name, c.type);
    ASSERT_NE(d.core.Format(), nullptr);
    EXPECT_EQ(d.core.Format()->FileType, c.fileType);
    EXPECT_EQ(d.hidden.IO()->Params().FileType, c.fileType);
    EXPECT_TRUE(d.core.AdvancedEnabled());
    EXPECT_EQ(d.core.Accept(c.name), c.accepted);
    EXPECT_EQ(px::SaveFormatOf(c.accepted), c.fileType);
  }
}

TEST(SaveImageDialogCore, ChangingTheTypeReplacesAKnownExtensionAndThePage) {
  Dialog d;
  FakeForm form([](px::TIOParamsVals&) {});
  d.core.Begin("/pictures/pic.jpg", kJPEGType);
  // The known extension ".jpg" is swapped for the GIF type's own, and the file type changes at
  // once. Advanced then asks the form for that type's page only.
  EXPECT_EQ(d.core.TypeChanged(kGIFType, "/pictures/pic.jpg"), "/pictures/pic.gif");
  EXPECT_EQ(d.hidden.IO()->Params().FileType, px::ioGIF);
  EXPECT_TRUE(d.core.Advanced());
  EXPECT_EQ(form.Pages, (px::TPreviewParams{px::ppGIF}));
  // A bare name stays bare (OK adds the extension); a name with an unknown extension
  // keeps it; both take the new type's page.
  EXPECT_EQ(d.core.TypeChanged(kTIFFType, "pic"), "pic");
  EXPECT_EQ(d.hidden.IO()->Params().FileType, px::ioTIFF);
  EXPECT_EQ(d.core.TypeChanged(kPNGType, "my.photo"), "my.photo");
  EXPECT_EQ(d.core.Format()->FileType, px::ioPNG);
  // Its result is not needed here; the call only records which page the form was asked for.
  d.core.Advanced();
  EXPECT_EQ(form.Pages, (px::TPreviewParams{px::ppPNG}));
  // A name edited to another extension follows it.
  d.core.NameChanged("pic.bmp");
  EXPECT_EQ(d.hidden.IO()->Params().FileType, px::ioBMP);
}

TEST(SaveImageDialogCore, SixteenGIFColoursWriteAFourBitGIFAndCancelRestores) {
  pxtest::TempFolder folder;
  Dialog d;
  const auto file = folder.Path() / "out.gif";
  // The form's edit sets the GIF bits to 4 through TPreviewValues, as OK on the simplified GIF
  // page would, false selecting the simplified page.
  FakeForm form([](px::TIOParamsVals& p) {
    app::TPreviewValues v;
    v.Load(p);
    v.GIF_BitsPerSample = 4;  // "16" is the list's fourth entry
    v.ApplyPage(px::ppGIF, false, p);
  });
  // Reads back the saved file's parameters: the file must be a GIF, and its bits per sample are
  // returned.
  auto bitsOfSavedGIF = [&] {
    px::TImageIO probe;
    probe.ParamsFromFile(file);
    EXPECT_EQ(probe.Params().FileType, px::ioGIF);
    return probe.Params().BitsPerSample;
  };

  // Advanced, then Cancel of the save dialog: the earlier parameters come back.
  d.core.Begin(file.string(), kGIFType);
  ASSERT_TRUE(d.core.Advanced());
  EXPECT_EQ(d.hidden.IO()->Params().BitsPerSample, 4);
  d.core.Cancel();
  // 8 is the value held before Advanced, and the file saved right after must carry it.
  EXPECT_EQ(d.hidden.IO()->Params().BitsPerSample, 8);
  ASSERT_TRUE(app::SaveFlattened(d.hidden, file));
  EXPECT_EQ(bitsOfSavedGIF(), 8);

  // Advanced, then OK: a 4-bit GIF.
  d.core.Begin(file.string(), kGIFType);
  ASSERT_TRUE(d.core.Advanced());
  // The name Accept returns is the one saved. Two Advanced calls mean the form was shown twice.
  ASSERT_TRUE(app::SaveFlattened(d.hidden, d.core.Accept(file.string())));
  EXPECT_EQ(bitsOfSavedGIF(), 4);
  EXPECT_EQ(form.Shown, 2);
}

TEST(PreviewValues, TIFFCompressionAndColoursKeepEachOtherValid) {
  app::TPreviewValues v;
  v.SetTIFFCompression(px::ioTIFF_G4FAX);
  // G4FAX forces the first colour entry, one sample of one bit, with black as zero. Keeping 1 x 1
  // leaves G4FAX alone, while 256 colours drop the compression to uncompressed.
  EXPECT_EQ(app::ColoursIndex(app::kTIFFColours, v.TIFF_SamplesPerPixel, v.TIFF_BitsPerSample), 0);  // "2"
  EXPECT_EQ(v.TIFF_PhotometInterpret, px::ioTIFF_BLACKISZERO);
  v.SetTIFFColours(1, 1);
  EXPECT_EQ(v.TIFF_Compression, px::ioTIFF_G4FAX);
  v.SetTIFFColours(1, 8);  // "256"
  EXPECT_EQ(v.TIFF_Compression, px::ioTIFF_UNCOMPRESSED);

  // JPEG forces three samples of 8 bits in YCbCr. Choosing 16 colours afterwards leaves JPEG for
  // uncompressed with a palette.
  v.SetTIFFCompression(px::ioTIFF_JPEG);
  EXPECT_EQ(v.TIFF_SamplesPerPixel, 3);
  EXPECT_EQ(v.TIFF_BitsPerSample, 8);
  EXPECT_EQ(v.TIFF_PhotometInterpret, px::ioTIFF_YCBCR);
  v.SetTIFFColours(1, 4);
  EXPECT_EQ(v.TIFF_Compression, px::ioTIFF_UNCOMPRESSED);
  EXPECT_EQ(v.TIFF_PhotometInterpret, px::ioTIFF_RGBPALETTE);

  v.SetTIFFCompression(px::ioTIFF_LZW);  // no rule: the colours stay
  EXPECT_EQ(v.TIFF_BitsPerSample, 4);
  // LZW accepts three samples of 8 bits as well, so the compression is not touched.
  v.SetTIFFColours(3, 8);
  EXPECT_EQ(v.TIFF_Compression, px::ioTIFF_LZW);
}

TEST(PreviewValues, LoadingReadsTheColoursFromBitsAndSamples) {
  px::TIOParamsVals p;
  p.SamplesPerPixel = 1, p.BitsPerSample = 4;
  app::TPreviewValues v;
  // Load maps one sample of 4 bits onto each page's list: GIF and TIFF keep 4 bits, BMP takes its
  // 16-colour entry, and PNG falls back to 256.
  v.Load(p);
  EXPECT_EQ(v.GIF_BitsPerSample, 4);
  EXPECT_EQ(v.TIFF_BitsPerSample, 4);
  EXPECT_EQ(v.BMP_Colours, 1);  // "16"
  EXPECT_EQ(v.PNG_Colors, 1);   // "256": PNG has no 16-colour entry
  p.SamplesPerPixel = 3, p.BitsPerSample = 8;
  v.Load(p);
  EXPECT_EQ(v.GIF_BitsPerSample, 8);
  EXPECT_EQ(v.TGA_Colors, 2);
}

// What OK on each simplified page writes: its own fields and FileType, nothing else.
TEST(PreviewValues, EachSimplifiedPageWritesItsTableRow) {
  // v holds a distinct value for every page, plus three fields that only the full pages write.
  app::TPreviewValues v;
  v.JPEG_Quality = 30;
  v.JPEG_Progressive = true;  // not on the simplified page
  v.SetTIFFCompression(px::ioTIFF_G4FAX);
  v.GIF_BitsPerSample = 5;
  v.BMP_Compression = px::ioBMP_RLE;
  v.BMP_Colours = 2;
  v.PCX_Compression = px::ioPCX_UNCOMPRESSED;
  v.PCX_BitsPerPixel = 4;
  v.PNG_Colors = 0;
  v.PNG_Interlaced = true;  // not on the simplified page
  v.TGA_Colors = 1;
  v.TGA_Compressed = false;  // not on the simplified page

  // Each row gives the page, the FileType it writes, and the samples and bits it must set. For
  // example, BMP_Colours 2 yields one sample of 8 bits, and PCX_BitsPerPixel 4 yields one sample
  // of 4 bits.
  struct Row {
    px::TPreviewParamsItem page;
    int fileType, samples, bits;
  } rows[] = {{px::ppJPEG, px::ioJPEG, 3, 8}, {px::ppTIFF, px::ioTIFF, 1, 1}, {px::ppGIF, px::ioGIF, 3, 5},
              {px::ppBMP, px::ioBMP, 1, 8},   {px::ppPCX, px::ioPCX, 1, 4},   {px::ppPNG, px::ioPNG, 1, 1},
              {px::ppTGA, px::ioTGA, 1, 8}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.fileType);
    // A fresh TIOParamsVals per row, so every field outside the page's own keeps its default:
    // quality 80, uncompressed TIFF in RGB, uncompressed BMP, RLE PCX, compressed TGA, nothing
    // progressive or interlaced.
    px::TIOParamsVals p;
    v.ApplyPage(r.page, false, p);
    EXPECT_EQ(p.FileType, r.fileType);
    EXPECT_EQ(p.SamplesPerPixel, r.samples);
    EXPECT_EQ(p.BitsPerSample, r.bits);
    EXPECT_EQ(p.JPEG_Quality, r.page == px::ppJPEG ? 30 : 80);
    EXPECT_FALSE(p.JPEG_Progressive);
    EXPECT_EQ(p.TIFF_Compression, r.page == px::ppTIFF ? px::ioTIFF_G4FAX : px::ioTIFF_UNCOMPRESSED);
    EXPECT_EQ(p.TIFF_PhotometInterpret, r.page == px::ppTIFF ? px::ioTIFF_BLACKISZERO : px::ioTIFF_RGB);
    EXPECT_EQ(p.BMP_Compression, r.page == px::ppBMP ? px::ioBMP_RLE : px::ioBMP_UNCOMPRESSED);
    EXPECT_EQ(p.PCX_Compression, r.page == px::ppPCX ? px::ioPCX_UNCOMPRESSED : px::ioPCX_RLE);
    EXPECT_FALSE(p.PNG_Interlaced);
    EXPECT_TRUE(p.TGA_Compressed);
  }
  // The full pages write their further fields too.
  px::TIOParamsVals p;
  // true selects the full page, which also writes JPEG_Progressive and TGA_Compressed from v.
  v.ApplyPage(px::ppJPEG, true, p);
  EXPECT_TRUE(p.JPEG_Progressive);
  v.ApplyPage(px::ppTGA, true, p);
  EXPECT_FALSE(p.TGA_Compressed);
}

TEST(PreviewValues, NumberFieldsFallBackOnUnreadableText) {
  // ReadNumber reads the whole text as a signed decimal, allowing surrounding spaces and a sign.
  // Empty text, stray characters, inner spaces or a value too large give the fallback instead.
  EXPECT_EQ(app::ReadNumber("42", 50), 42);
  EXPECT_EQ(app::ReadNumber(" 7 ", 50), 7);
  EXPECT_EQ(app::ReadNumber("+9", 50), 9);
  EXPECT_EQ(app::ReadNumber("-3", 0), -3);
  for (const char* bad : {"", " ", "abc", "12x", "x12", "1 2", "99999999999"})
    EXPECT_EQ(app::ReadNumber(bad, 50), 50) << bad;
}

// The size the form shows is the size of the file the Save command then writes.
TEST(PreviewValues, ThePreviewSizeIsTheSavedFileSize) {
  pxtest::TempFolder folder;
  struct Case {
    const char* name;
    std::function<void(app::TPreviewValues&)> edit;
    px::TPreviewParamsItem page;
  } cases[] = {
      {"q30.jpg", [](app::TPreviewValues& v) { v.JPEG_Quality = 30; }, px::ppJPEG},
      {"g4.tif", [](app::TPreviewValues& v) { v.SetTIFFCompression(px::ioTIFF_G4FAX); }, px::ppTIFF},
      {"lzw.tif", [](app::TPreviewValues& v) { v.SetTIFFCompression(px::ioTIFF_LZW); }, px::ppTIFF},
      {"four.gif", [](app::TPreviewValues& v) { v.GIF_BitsPerSample = 4; }, px::ppGIF},
      {"rle.bmp", [](app::TPreviewValues& v) { v.BMP_Compression = px::ioBMP_RLE, v.BMP_Colours = 2; }, px::ppBMP},
      {"grey.png", [](app::TPreviewValues& v) { v.PNG_Colors = 1; }, px::ppPNG},
      {"c16.pcx", [](app::TPreviewValues& v) { v.PCX_BitsPerPixel = 4; }, px::ppPCX},
      {"bw.tga", [](app::TPreviewValues& v) { v.TGA_Colors = 0; }, px::ppTGA},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh hidden view per case, so each case starts from the view's default parameters. The
    // FileType set by ApplyPage picks the encoder that EncodedSize runs.
    px::TImageView hidden;
    Paint(*hidden.PxBitmap(), 97, 61);
    px::TIOParamsVals& params = hidden.IO()->Params();
    app::TPreviewValues v;
    v.Load(params);
    c.edit(v);
    v.ApplyPage(c.page, false, params);
    const int64_t shown = app::EncodedSize(*hidden.PxBitmap(), params, params.FileType, nullptr);
    ASSERT_GT(shown, 0);
    const auto file = folder.Path() / c.name;
    ASSERT_TRUE(app::SaveFlattened(hidden, file));
    // The size the form would show must match the byte count that SaveFlattened writes.
    EXPECT_EQ(static_cast<int64_t>(std::filesystem::file_size(file)), shown);
  }
}

TEST(PreviewValues, ThePreviewReducesTheColoursOrDecodesTheJPEG) {
  px::TPxBitmap source;
  Paint(source, 300, 200);
  // DisplayCopy fits the 300 x 200 source into 120 pixels and keeps its proportions, giving 120 x
  // 80.
  auto display = app::DisplayCopy(source, 120);
  ASSERT_TRUE(display);
  EXPECT_EQ(display->Width(), 120);
  EXPECT_EQ(display->Height(), 80);
  px::TIOParamsVals p;
  p.BitsPerSample = 1;  // GIF "B/W"
  // ComputePreview returns the reduced picture with its encoded size. One GIF bit gives a one-bit
  // grey picture, four bits a paletted picture using at most 16 entries, and JPEG a decoded 24-bit
  // picture at display width.
  app::TPreviewOutcome bw = app::ComputePreview(source, *display, p, px::ioGIF, px::pxOrdered, 120, nullptr);
  ASSERT_TRUE(bw.Result);
  EXPECT_EQ(bw.Result->PixelFormat(), px::px1g);
  EXPECT_GT(bw.Size, 0);
  p.BitsPerSample = 4;
  app::TPreviewOutcome c16 = app::ComputePreview(source, *display, p, px::ioGIF, px::pxOrdered, 120, nullptr);
  ASSERT_TRUE(c16.Result);
  EXPECT_EQ(c16.Result->PixelFormat(), px::px8p);
  EXPECT_LE(c16.Result->PaletteUsed(), 16);
  app::TPreviewOutcome jpeg = app::ComputePreview(source, *display, p, px::ioJPEG, px::pxOrdered, 120, nullptr);
  ASSERT_TRUE(jpeg.Result);
  EXPECT_EQ(jpeg.Result->PixelFormat(), px::px24RGB);
  EXPECT_EQ(jpeg.Result->Width(), 120);

  // A raised cancel flag stops the writer: no size, no picture.
  std::atomic<bool> cancel{true};
  app::TPreviewOutcome stopped = app::ComputePreview(source, *display, p, px::ioTIFF, px::pxOrdered, 120, &cancel);
  // A stop shows as Cancelled with size -1, and EncodedSize answers -1 to the same raised flag.
  EXPECT_TRUE(stopped.Cancelled);
  EXPECT_EQ(stopped.Size, -1);
  EXPECT_EQ(app::EncodedSize(source, p, px::ioJPEG, &cancel), -1);
}

}  // namespace

namespace {

TEST(DoPreviews, TheEventOrTheProviderAnswersAndThePictureBecomes24Bit) {
  px::TImageIO io;
  io.PxBitmap()->Allocate(4, 4, px::px8g);
  // With neither event nor provider, DoPreviews returns false but still converts the 8-bit grey
  // picture to 24 bits.
  EXPECT_FALSE(io.DoPreviews({px::ppAUTO}));  // no provider installed
  EXPECT_EQ(io.PxBitmap()->PixelFormat(), px::px24RGB);

  int seen = 0;
  // A FakeForm that answers false stands for Cancel: DoPreviews passes its pages on unchanged and
  // returns the form's answer.
  FakeForm form([&seen](px::TIOParamsVals&) { ++seen; }, false);
  EXPECT_FALSE(io.DoPreviews({px::ppJPEG}));  // Cancel
  EXPECT_EQ(form.Pages, (px::TPreviewParams{px::ppJPEG}));
  EXPECT_EQ(form.Shown, 1);
  // A handler that sets handled wins: DoPreviews returns true and the provider is not called.
  io.OnDoPreviews = [](px::TObject*, bool& handled) { handled = true; };
  EXPECT_TRUE(io.DoPreviews({px::ppJPEG}));
  EXPECT_EQ(form.Shown, 1);  // handled by the event: no form

  io.PxBitmap()->Allocate(4, 4, px::px1g);
  io.OnDoPreviews = nullptr;
  io.DoPreviews({px::ppGIF});
  EXPECT_EQ(io.PxBitmap()->PixelFormat(), px::px1g);  // bilevel pictures stay bilevel
}

TEST(DoPreviews, AutoAddsThePageOfTheFileType) {
  // ppAUTO becomes the page of the file type, placed after any pages listed with it. With an
  // unknown type it yields nothing, while ppALL stays as given.
  EXPECT_EQ(px::ResolvePreviewPages({px::ppAUTO}, px::ioTIFF), (px::TPreviewParams{px::ppTIFF}));
  EXPECT_EQ(px::ResolvePreviewPages({px::ppAUTO, px::ppGIF}, px::ioPNG), (px::TPreviewParams{px::ppGIF, px::ppPNG}));
  EXPECT_TRUE(px::ResolvePreviewPages({px::ppAUTO}, px::ioUnknown).Empty());
  EXPECT_EQ(px::ResolvePreviewPages({px::ppALL}, px::ioUnknown), (px::TPreviewParams{px::ppALL}));
}

}  // namespace
