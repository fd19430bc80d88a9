// TIOParamsVals: what a reset keeps and clears, the coupled setters, the thumbnail, the
// copies, the format's name, and the property table by name.
#include <gtest/gtest.h>

#include <functional>

#include "imaging/io/imageio.h"
#include "imaging/io/params_properties.h"

namespace {

using px::TIOParamsVals;

// ResetInfo keeps the compression options, the resolution and the size, and clears the metadata of
// each format: EXIF, markers, comments, text keys, page name, author and XMP.
TEST(Params, ResetInfoClearsTheLastFilesMetadataOnly) {
  TIOParamsVals p;
  p.JPEG_Quality = 55;
  p.PNG_Compression = 9;
  p.SetDpiX(123);
  p.Width = 640;
  p.BMP_Compression = px::ioBMP_RLE;
  p.EXIF_HasEXIFData = true;
  p.Exif().EXIF_Make = "Camera";
  p.JPEG_MarkerList.AddMarker(0xE1, "Exif");
  p.JPEG_MarkerList.AddMarker(0xFE, "comment");
  p.GIF_Comments = {"hello"};
  p.PNG_TextKeys = {"k"};
  p.TIFF_PageName = "page";
  p.TGA_Author = "me";
  p.XMP_Info = "<x/>";
  // Both markers go, the EXIF one and the comment, not only the EXIF one.
  p.ResetInfo();
  EXPECT_EQ(p.JPEG_Quality, 55);
  EXPECT_EQ(p.PNG_Compression, 9);
  EXPECT_EQ(p.DpiX(), 123);
  EXPECT_EQ(p.Width, 640);
  EXPECT_EQ(p.BMP_Compression, px::ioBMP_RLE);
  EXPECT_FALSE(p.EXIF_HasEXIFData);
  EXPECT_EQ(p.Exif().EXIF_Make, "");
  EXPECT_EQ(p.JPEG_MarkerList.Count(), 0);
  EXPECT_TRUE(p.GIF_Comments.empty());
  EXPECT_TRUE(p.PNG_TextKeys.empty());
  EXPECT_EQ(p.TIFF_PageName, "");
  EXPECT_EQ(p.TGA_Author, "");
  EXPECT_EQ(p.XMP_Info, "");
}

TEST(Params, CoupledSetters) {
  TIOParamsVals p;
  // One setter writes the TIFF and GIF fields together.
  p.SetImageIndex(3);
  EXPECT_EQ(p.TIFF_ImageIndex, 3);
  EXPECT_EQ(p.GIF_ImageIndex, 3);
  p.SetImageCount(4);
  EXPECT_EQ(p.TIFF_ImageCount, 4);
  EXPECT_EQ(p.GIF_ImageCount, 4);
  p.SetEnableAdjustOrientation(true);
  EXPECT_TRUE(p.TIFF_EnableAdjustOrientation);
  EXPECT_TRUE(p.JPEG_EnableAdjustOrientation);
  p.SetGetThumbnail(true);
  // The general thumbnail flag and the JPEG EXIF one are one value, whichever side sets it.
  EXPECT_TRUE(p.JPEG_GetExifThumbnail());
  p.SetJPEG_GetExifThumbnail(false);
  EXPECT_FALSE(p.GetThumbnail());
  // The TIFF and EXIF orientations mirror each other in both directions.
  p.SetTIFF_Orientation(6);
  EXPECT_EQ(p.EXIF_Orientation(), 6);
  p.SetEXIF_Orientation(8);
  EXPECT_EQ(p.TIFF_Orientation(), 8);
  // The EXIF field clears to 0 with the EXIF block; the TIFF tag keeps its default of 1.
  for (auto reset : {&TIOParamsVals::SetDefaultParams, &TIOParamsVals::ResetInfo, &TIOParamsVals::ResetEXIF}) {
    p.SetTIFF_Orientation(6);
    (p.*reset)();
    EXPECT_EQ(p.TIFF_Orientation(), 1);
    EXPECT_EQ(p.EXIF_Orientation(), 0);
  }
  EXPECT_EQ(TIOParamsVals().TIFF_Orientation(), 1);
  p.SetDpiX(200);
  // DpiX mirrors EXIF_XResolution as a floating value.
  EXPECT_EQ(p.EXIF_XResolution(), 200.0);
  p.SetEXIF_YResolution(71.9);
  // 71.9 written to the EXIF Y resolution reads back as a whole DpiY of 71.
  EXPECT_EQ(p.DpiY(), 71) << "truncated";
  // SetDpi sets both axes.
  p.SetDpi(96);
  EXPECT_EQ(p.DpiX(), 96);
  EXPECT_EQ(p.DpiY(), 96);
}

TEST(Params, UpdateEXIFThumbnailIs160PixelsWide) {
  // The thumbnail is always 160 wide with the height scaled to match: 1000 x 500 gives 160 x 80,
  // 100 x 300 grows to 160 x 480, and 1000 x 1 (0.16 rows) keeps at least 1 row.
  const std::pair<std::pair<int, int>, std::pair<int, int>> cases[] = {
      {{1000, 500}, {160, 80}}, {{100, 300}, {160, 480}}, {{1000, 1}, {160, 1}}};
  for (const auto& [source, thumb] : cases) {
    px::TImageIO io;
    io.PxBitmap()->Allocate(source.first, source.second, px::px24RGB);
    io.PxBitmap()->Fill(0);
    io.Params().UpdateEXIFThumbnail();
    ASSERT_NE(io.Params().EXIF_Bitmap, nullptr);
    EXPECT_EQ(io.Params().EXIF_Bitmap->Width(), thumb.first);
    EXPECT_EQ(io.Params().EXIF_Bitmap->Height(), thumb.second);
    // Making a thumbnail does not mark the parameters as holding EXIF data.
    EXPECT_FALSE(io.Params().EXIF_HasEXIFData);
  }
  px::TImageIO empty;
  empty.Params().UpdateEXIFThumbnail();
  // An IO with no pixels leaves the thumbnail null.
  EXPECT_EQ(empty.Params().EXIF_Bitmap, nullptr) << "no pixels, no thumbnail";
}

TEST(Params, AssignCopiesDeeplyAndCompressionInfoOnlyTheOptions) {
  TIOParamsVals a;
  a.Width = 9;
  a.JPEG_Quality = 12;
  a.TIFF_Compression = px::ioTIFF_LZW;
  a.ColorMap = {px::TRGB{1, 2, 3}};
  a.EXIF_Bitmap = std::make_unique<px::TPxBitmap>(4, 4, px::px24RGB);
  a.JPEG_MarkerList.AddMarker(0xFE, "c");
  TIOParamsVals b;
  b.Assign(a);
  EXPECT_EQ(b.Width, 9);
  EXPECT_EQ(b.ColorMapCount(), 1);
  ASSERT_NE(b.EXIF_Bitmap, nullptr);
  // Assign gives the copy its own thumbnail bitmap, not a shared pointer.
  EXPECT_NE(b.EXIF_Bitmap.get(), a.EXIF_Bitmap.get());
  EXPECT_EQ(b.EXIF_Bitmap->Width(), 4);
  EXPECT_EQ(b.JPEG_MarkerList, a.JPEG_MarkerList);

  TIOParamsVals c;
  // Only the compression options come across; the size and the colour map stay at their defaults.
  c.AssignCompressionInfo(a);
  EXPECT_EQ(c.JPEG_Quality, 12);
  EXPECT_EQ(c.TIFF_Compression, px::ioTIFF_LZW);
  EXPECT_EQ(c.Width, 0);
  EXPECT_EQ(c.ColorMapCount(), 0);
}

TEST(Params, FileTypeStrNamesTheFormatAndItsVariant) {
  struct Case {
    std::function<void(TIOParamsVals&)> Set;
    const char* Want;
  } cases[] = {
      {[](TIOParamsVals& p) { p.FileType = px::ioBMP; }, "Windows Bitmap (BMP) ver.3"},
      {[](TIOParamsVals& p) { p.FileType = px::ioBMP, p.BMP_Version = px::ioBMP_BMOS2V1; },
       "Windows Bitmap (BMP) OS/2 v.1"},
      {[](TIOParamsVals& p) { p.FileType = px::ioTIFF, p.TIFF_Compression = px::ioTIFF_LZW; }, "TIFF Bitmap (TIF) LZW"},
      {[](TIOParamsVals& p) { p.FileType = px::ioJPEG, p.JPEG_ColorSpace = px::ioJPEG_GRAYLEV; },
       "JPEG Bitmap (JPG) Gray level"},
      {[](TIOParamsVals& p) { p.FileType = px::ioJPEG, p.JPEG_ColorSpace = px::ioJPEG_RGB; }, "JPEG Bitmap (JPG)"},
      {[](TIOParamsVals& p) { p.FileType = px::ioPCX, p.PCX_Compression = px::ioPCX_UNCOMPRESSED; },
       "PaintBrush (PCX) Uncompressed"},
      {[](TIOParamsVals& p) { p.FileType = px::ioGIF, p.GIF_Interlaced = true; }, "CompuServe Bitmap (GIF) Interlaced"},
      {[](TIOParamsVals& p) { p.FileType = px::ioPNG; }, "Portable Network Graphics (PNG)"},
      {[](TIOParamsVals& p) { p.FileType = px::ioTGA; }, "Targa Bitmap (TGA) Compressed"},
      {[](TIOParamsVals& p) { p.FileType = px::ioUnknown; }, ""},
      {[](TIOParamsVals& p) { p.FileType = 77; }, ""},
  };
  for (const Case& c : cases) {
    TIOParamsVals p;
    c.Set(p);
    EXPECT_EQ(p.FileTypeStr(), c.Want);
  }
}

TEST(ParamsProperties, EveryPropertyReadsBackWhatWasWritten) {
  TIOParamsVals p;
  int settable = 0;
  // Each property with both a getter and a setter must accept its own current text and give it
  // back unchanged.
  for (const px::TIOParamsProperty& property : px::IOParamsProperties()) {
    SCOPED_TRACE(property.Name);
    if (!property.Set || !property.Get) continue;
    const std::string before = property.Get(p);
    std::string error;
    ASSERT_TRUE(px::SetIOParamsProperty(p, property.Name, before, &error)) << error << " for '" << before << "'";
    EXPECT_EQ(property.Get(p), before);
    ++settable;
  }
  // More than 150 properties must make that round trip.
  EXPECT_GT(settable, 150);
}

// Numbers take hex, enumerations need the full identifier, colours take #RRGGBB and read back as
// decimal triples, and dates are checked, so a leap day passes and month 13 fails.
TEST(ParamsProperties, ValuesByTypeAndTheirMistakes) {
  TIOParamsVals p;
  struct Case {
    const char* Name;
    const char* Text;
    bool Ok;
    const char* ReadBack;  // null: as written
  } cases[] = {
      {"BitsPerSample", "4", true, nullptr},
      {"BitsPerSample", "0x10", true, "16"},
      {"BitsPerSample", "four", false, nullptr},
      {"BMP_Compression", "ioBMP_RLE", true, nullptr},
      {"BMP_Compression", "RLE", false, nullptr},
      {"JPEG_Progressive", "true", true, nullptr},
      {"JPEG_Progressive", "maybe", false, nullptr},
      {"PNG_Background", "#102030", true, "16,32,48"},
      {"PNG_Background", "1,2", false, nullptr},
      {"TGA_Gamma", "1.8", true, nullptr},
      {"TGA_Date", "2024-02-29", true, nullptr},
      {"TGA_Date", "2024-13-01", false, nullptr},
      {"GIF_Comments", "a,b", true, nullptr},
      {"ColorMap", "0,0,0;255,255,255", true, nullptr},
      {"DpiX", "96", true, nullptr},
      {"Dpi", "72", true, nullptr},
      {"FileTypeStr", "x", false, nullptr},
      {"NoSuchThing", "1", false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Name) + "=" + c.Text);
    std::string error;
    // Each setting, good or bad, is applied to the same object, so the later checks see what the
    // valid ones left behind.
    EXPECT_EQ(px::SetIOParamsProperty(p, c.Name, c.Text, &error), c.Ok);
    // An error text appears exactly when the setting fails.
    EXPECT_EQ(error.empty(), c.Ok);
    // Dpi is not read back by name; its effect is checked through DpiY after the loop.
    if (c.Ok && std::string(c.Name) != "Dpi") {
      EXPECT_EQ(px::GetIOParamsProperty(p, c.Name), c.ReadBack ? c.ReadBack : c.Text);
    }
  }
  // The later Dpi of 72 overrode the earlier DpiX setting and also set DpiY.
  EXPECT_EQ(p.DpiY(), 72);
  // The colour-map text, split on semicolons, gave two entries.
  EXPECT_EQ(p.ColorMapCount(), 2);
}

}  // namespace
