// Printing and previewing an input/output object's picture, the settings the object keeps,
// and the dialog's entry point.

#include "imaging/print/printing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <vector>

#include "imaging/io/print_settings.h"
#include "imaging/view/imageview.h"
#include "platform/exceptions.h"
#include "platform/stream.h"
#include "temp_folder.h"

namespace px {
namespace {

// A printer page of a given size that records what is drawn on it.
class FakePage : public TPxCanvas, public TPxPrinter {
 public:
  // One StretchDraw24 call: the destination rectangle, the source size, and the first three source
  // bytes.
  struct Transfer {
    TRect dest;
    int width, height;
    TRGB first;
  };
  FakePage(int width, int height, int dpi) : fWidth(width), fHeight(height), fDpi(dpi) {}

  void StretchDraw24(const TRect& dest, const uint8_t* pixels, int width, int height, int64_t) override {
    transfers.push_back(Transfer{dest, width, height, TRGB{pixels[0], pixels[1], pixels[2]}});
  }
  // The page cannot be read back, so nothing drawn here can depend on existing page content.
  bool Read24(const TRect&, uint8_t*, int64_t) override { return false; }
  void DashedInvertRect(const TRect&) override {}
  int PixelsPerInchX() const override { return fDpi; }
  int PixelsPerInchY() const override { return fDpi; }
  int DeviceWidth() const override { return fWidth; }
  int DeviceHeight() const override { return fHeight; }

  int PageWidth() const override { return fWidth; }
  int PageHeight() const override { return fHeight; }
  std::string Title() const override { return title; }
  void SetTitle(const std::string& t) override { title = t; }
  void BeginDoc() override {}
  void EndDoc() override {}
  // The page is its own canvas, so everything drawn through the printer ends up in transfers.
  TPxCanvas& Canvas() override { return *this; }
  // Counted so the dialog test can check when the printer is reset.
  void ResetToDefaults() override { ++resets; }

  std::vector<Transfer> transfers;
  std::string title;
  int resets = 0;

 private:
  int fWidth, fHeight, fDpi;
};

// Fills the picture with one colour and stores the resolution in the parameters, which the
// printing code uses unless a view overrides it.
void Picture(TImageIO& io, int width, int height, TRGB colour, int dpi) {
  io.PxBitmap()->Allocate(width, height, px24RGB);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) io.PxBitmap()->SetPixel24RGB(x, y, colour);
  io.Params().SetDpi(dpi);
}

TEST(Printing, PrintImagePlacesThePictureOnTheCanvasPage) {
  TImageIO io;
  Picture(io, 1500, 600, TRGB{10, 20, 30}, 300);
  FakePage page(2550, 3300, 300);  // 8.5 x 11 inches
  // A normal-size picture at bottom right with 1-inch margins. The right edge is 7.5 inches and
  // the bottom edge 10 inches, so 5 x 2 inches start at (2.5, 8), which is (750, 2400) in dots.
  PrintImage(io, &page, 1, 1, 1, 1, pxvpBOTTOM, pxhpRIGHT, pxsNORMAL, 0, 0, 1);
  ASSERT_EQ(page.transfers.size(), 1u);
  EXPECT_EQ(page.transfers[0].dest, (TRect{750, 2400, 2250, 3000}));
  EXPECT_EQ(page.transfers[0].first.r, 30);

  // Through the current printer when no canvas is given.
  SetPrinter(&page);
  PrintImage(io, nullptr, 1, 1, 1, 1, pxvpTOP, pxhpLEFT, pxsNORMAL, 0, 0, 1);
  SetPrinter(nullptr);
  ASSERT_EQ(page.transfers.size(), 2u);
  // Top left at the 1-inch margins: (300, 300), then 1500 x 600 dots.
  EXPECT_EQ(page.transfers[1].dest, (TRect{300, 300, 1800, 900}));
  EXPECT_THROW(PrintImage(io, nullptr, 1, 1, 1, 1, pxvpTOP, pxhpLEFT, pxsNORMAL, 0, 0, 1), Exception);
}

TEST(Printing, TheViewsResolutionWinsOverTheParameters) {
  TImageView view;
  TImageIO& io = *view.IO();
  Picture(io, 600, 600, TRGB{}, 72);
  view.SetDPI(150, 150);
  ASSERT_EQ(io.Params().DpiX(), 72);
  FakePage page(2550, 3300, 300);
  // The position and size arguments are in inches here. 0.5 and 0.25 inch become 150 and 75 dots,
  // and a 1 x 1 inch square becomes 300 dots.
  PrintImagePos(io, &page, 0.5, 0.25, 1, 1, 1);  // explicit size: resolution unused
  EXPECT_EQ(page.transfers.back().dest, (TRect{150, 75, 450, 375}));
  PrintImage(io, &page, 0, 0, 0, 0, pxvpTOP, pxhpLEFT, pxsNORMAL, 0, 0, 1);
  // The view's 150 dpi applies, not the parameters' 72 (which would give 2500 dots): 600 pixels /
  // 150 = 4 inches = 1200 dots.
  EXPECT_EQ(page.transfers.back().dest, (TRect{0, 0, 1200, 1200}));  // 4 inches at 150 dpi
}

TEST(Printing, FilterOnlyWhenReducingAndGammaApplied) {
  TImageIO io;
  Picture(io, 400, 200, TRGB{64, 64, 64}, 300);
  FakePage page(2550, 3300, 300);
  // Enlarging: one plain stretch of the whole picture.
  PrintImagePos(io, &page, 0, 0, 2, 1, 2);
  ASSERT_EQ(page.transfers.size(), 1u);
  EXPECT_EQ(page.transfers[0].width, 400);
  // Reducing: resampled to the rectangle first.
  PrintImagePos(io, &page, 0, 0, 1.0 / 3, 1.0 / 6, 2);
  ASSERT_EQ(page.transfers.size(), 2u);
  EXPECT_EQ(page.transfers[1].width, 100);
  EXPECT_EQ(page.transfers[1].height, 50);
  // Without a filter reducing is a plain stretch too.
  io.SetPrintingFilterOnSubsampling(rfNone);
  PrintImagePos(io, &page, 0, 0, 1.0 / 3, 1.0 / 6, 2);
  EXPECT_EQ(page.transfers[2].width, 400);
  // Gamma 2 on both paths: min(255, round(255 (64 / 255)^(1 / 2))) = 128.
  for (const auto& t : page.transfers) EXPECT_EQ(t.first.g, 128);
}

TEST(Printing, BandHeightKeepsEachTransferWithin40MiB) {
  const struct {
    int width, height, band;
  } cases[] = {
      {100, 50, 50},       // small: the whole height
      {5000, 4000, 2796},  // 15000-byte rows: 41943040 / 15000
      {4096, 3413, 3413},  // 12288-byte rows: 41,938,944 bytes fit whole
      {4096, 3414, 3413},  // one row more would exceed 40 MiB
      {20000000, 10, 1},   // a row over 40 MiB still goes one at a time
  };
  for (const auto& c : cases)
    EXPECT_EQ(TPxBitmap::RenderToCanvasBandHeight(c.width, c.height), c.band) << c.width << " x " << c.height;
}

TEST(Printing, LogFileTracesTheSteps) {
  pxtest::TempFolder folder;
  TImageIO io;
  Picture(io, 400, 200, TRGB{}, 300);
  FakePage page(2550, 3300, 300);
  PrintImagePos(io, &page, 0, 0, 1.0 / 3, 1.0 / 6, 1);  // no log named: nothing written
  io.SetPrintLogFile(folder.Path() / "print.log");
  // The specified 1/3 x 1/6 inch gives a 100 x 50 reduced picture. All 50 rows fit in one strip,
  // which the log line below must show.
  PrintImage(io, &page, 1, 1, 1, 1, pxvpTOP, pxhpLEFT, pxsSPECIFIEDSIZE, 1.0 / 3, 1.0 / 6, 1);
  std::ifstream in(folder.Path() / "print.log");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_GE(lines.size(), 3u);
  // Every line carries the timestamp prefix, including the begin and end lines checked next.
  const std::regex stamp(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d : .*)");
  for (const std::string& l : lines) EXPECT_TRUE(std::regex_match(l, stamp)) << l;
  EXPECT_NE(lines.front().find(" : TImageIO.PrintImage: begin"), std::string::npos);
  EXPECT_NE(lines.back().find(" : TImageIO.PrintImage: end"), std::string::npos);
  bool strip = false;
  for (const std::string& l : lines) strip |= l.ends_with(" : TPxBitmap.RenderToCanvas: stripHeight=50");
  EXPECT_TRUE(strip);
}

TEST(Printing, PreviewDrawsTheScaledPageWithAnInvertedMarginFrame) {
  TImageIO io;
  Picture(io, 1500, 600, TRGB{0, 0, 255}, 300);  // red, 5 x 2 inches
  FakePage printer(2550, 3300, 300);
  TPxBitmap preview;
  PreviewPrintImage(io, preview, 300, 400, &printer, 1, 1, 1, 1, pxvpTOP, pxhpLEFT, pxsNORMAL, 0, 0, 1);
  // z = min(295 / 25.5, 395 / 33) / 100: 295 x 381 pixels at trunc(300 z) = 34 dpi.
  ASSERT_EQ(preview.PixelFormat(), px24RGB);
  // 2550 z = 295 and 3300 z = 381.8, truncated to 381.
  ASSERT_EQ(preview.Width(), 295);
  ASSERT_EQ(preview.Height(), 381);
  auto at = [&](int x, int y) { return preview.Pixel24RGB(x, y); };
  auto isWhite = [](TRGB c) { return c.r == 255 && c.g == 255 && c.b == 255; };
  auto isRed = [](TRGB c) { return c.r == 255 && c.g == 0 && c.b == 0; };
  EXPECT_TRUE(isWhite(at(5, 5)));
  EXPECT_TRUE(isWhite(at(290, 370)));
  // The picture: 5 x 2 inches at 34 dpi from the margin (34, 34), 170 x 68 pixels.
  EXPECT_TRUE(isRed(at(40, 40)));
  EXPECT_TRUE(isRed(at(34 + 169, 34 + 67)));
  EXPECT_TRUE(isWhite(at(34 + 171, 60)));
  EXPECT_TRUE(isWhite(at(60, 34 + 69)));
  // The frame's bottom edge runs on white paper at y = 381 - 34 and inverts it to black
  // along its dashes; the paper inside the frame stays white.
  int black = 0;
  // Rows 346 and 347 are both tried in case the edge lands one row off. More than 100 of the 226
  // columns must be black, which leaves room for the gaps between dashes.
  for (int x = 34; x < 294 - 34; ++x) black += at(x, 381 - 34 - 1).r == 0 || at(x, 381 - 34).r == 0;
  EXPECT_GT(black, 100);
  EXPECT_TRUE(isWhite(at(150, 300)));
}

TEST(PrintSettings, StreamFormAndDefaults) {
  TIOPrintPreviewParams p;
  EXPECT_EQ(p.MarginTop, 1.0);
  EXPECT_EQ(p.Position, ppCenter);
  EXPECT_EQ(p.Size, psFitToPage);
  EXPECT_EQ(p.Width, -1.0);
  EXPECT_EQ(p.Gamma, 1.0);

  p.MarginTop = 0.5, p.MarginLeft = 0.25, p.MarginRight = 2, p.MarginBottom = 3;
  p.Position = ppBottomRight, p.Size = psSpecifiedSize, p.Width = 6, p.Height = 4, p.Gamma = 1.8;
  TPxMemoryStream stream;
  p.SaveToStream(stream);
  // 58 bytes: the top margin is at byte 0, position and size are single bytes at 32 and 33, and
  // gamma is in the last 8 bytes at 50. The margins fill bytes 0 to 31 with four doubles, and 16
  // bytes lie between 34 and 49.
  ASSERT_EQ(stream.Size(), 58);
  std::vector<uint8_t> bytes(58);
  stream.SetPosition(0);
  stream.ReadBuffer(bytes.data(), 58);
  double top, gamma;
  // memcpy reads the doubles in host byte order, the same order SaveToStream used on this machine.
  std::memcpy(&top, bytes.data(), 8);
  std::memcpy(&gamma, bytes.data() + 50, 8);
  EXPECT_EQ(top, 0.5);
  EXPECT_EQ(bytes[32], ppBottomRight);
  EXPECT_EQ(bytes[33], psSpecifiedSize);
  EXPECT_EQ(gamma, 1.8);

  TIOPrintPreviewParams q;
  stream.SetPosition(0);
  ASSERT_TRUE(q.LoadFromStream(stream));
  EXPECT_EQ(q.MarginRight, 2);
  EXPECT_EQ(q.MarginBottom, 3);
  EXPECT_EQ(q.Position, ppBottomRight);
  EXPECT_EQ(q.Height, 4);

  // A short stream or an out-of-range position changes nothing.
  TIOPrintPreviewParams r;
  TPxMemoryStream shortStream;
  // One byte short of a full record.
  shortStream.WriteBuffer(bytes.data(), 57);
  shortStream.SetPosition(0);
  EXPECT_FALSE(r.LoadFromStream(shortStream));
  // 9 is past the nine dialog positions 0 to 8.
  bytes[32] = 9;
  TPxMemoryStream bad;
  bad.WriteBuffer(bytes.data(), 58);
  bad.SetPosition(0);
  EXPECT_FALSE(r.LoadFromStream(bad));
  // After both failed loads, r still holds every default.
  EXPECT_EQ(r.MarginTop, 1.0);
  EXPECT_EQ(r.Position, ppCenter);

  pxtest::TempFolder folder;
  p.SaveToFile(folder.Path() / "print.dat");
  TIOPrintPreviewParams s;
  ASSERT_TRUE(s.LoadFromFile(folder.Path() / "print.dat"));
  EXPECT_EQ(s.Gamma, 1.8);
}

TEST(PrintSettings, PropertiesByName) {
  TIOPrintPreviewParams p;
  EXPECT_TRUE(p.SetProperty("marginleft", "0.75"));
  EXPECT_TRUE(p.SetProperty("Position", "ppBottomLeft"));
  // Names ignore case. Position takes an enumerator name and Size takes a number, where 3 is
  // psSpecifiedSize.
  EXPECT_TRUE(p.SetProperty("SIZE", "3"));
  EXPECT_TRUE(p.SetProperty("gamma", "2.2"));
  EXPECT_EQ(p.MarginLeft, 0.75);
  EXPECT_EQ(p.Position, ppBottomLeft);
  EXPECT_EQ(p.Size, psSpecifiedSize);
  EXPECT_EQ(p.GetProperty("MARGINLEFT"), "0.75");
  // Positions read back as numbers. ppBottomLeft is 6: bottom row 2, times 3, plus column 0.
  EXPECT_EQ(p.GetProperty("position"), "6");
  EXPECT_EQ(p.GetProperty("Gamma"), "2.2");
  // The default width of -1 prints as "-1".
  EXPECT_EQ(p.GetProperty("WIDTH"), "-1");
  const char* const names[] = {"MARGINTOP", "MARGINRIGHT", "MARGINBOTTOM", "HEIGHT"};
  for (const char* n : names) EXPECT_TRUE(p.SetProperty(n, "1.5")) << n;
  EXPECT_EQ(p.MarginBottom, 1.5);

  // Unknown names and unreadable values change nothing.
  EXPECT_EQ(p.GetProperty("ZOOM"), std::nullopt);
  EXPECT_FALSE(p.SetProperty("ZOOM", "1"));
  // An out-of-range number is refused just like the unknown name and value text below, and the
  // earlier values stay.
  EXPECT_FALSE(p.SetProperty("POSITION", "9"));
  EXPECT_FALSE(p.SetProperty("SIZE", "psHuge"));
  EXPECT_FALSE(p.SetProperty("GAMMA", "1.2x"));
  EXPECT_EQ(p.Position, ppBottomLeft);
  EXPECT_EQ(p.Gamma, 2.2);
}

TEST(PrintSettings, DialogEntryResetsThePrinterAndSkipsTinyPictures) {
  FakePage printer(2550, 3300, 300);
  SetPrinter(&printer);
  std::vector<TPxPrintDialogRequest> shown;
  SetPrintDialogRunner([&](TImageIO&, const TPxPrintDialogRequest& r) {
    shown.push_back(r);
    return true;
  });
  TImageIO io;
  EXPECT_EQ(io.PrintingFilterOnSubsampling(), rfFastLinear);
  EXPECT_TRUE(io.ResetPrinter());
  EXPECT_EQ(io.DialogsMeasureUnit(), pxduInches);

  const struct {
    int width, height;
    bool shows;
  } cases[] = {{1, 1, false}, {0, 0, false}, {1, 2, true}, {2, 1, true}};
  for (const auto& c : cases) {
    Picture(io, c.width, c.height, TRGB{}, 300);
    shown.clear();
    EXPECT_EQ(io.DoPrintPreviewDialog(pxdtDialog, "Task", false, "Print Preview"), c.shows)
        << c.width << "x" << c.height;
    EXPECT_EQ(shown.size(), c.shows ? 1u : 0u);
  }
  // shown holds only the last case, 2 x 1, because it is cleared on each pass.
  EXPECT_EQ(shown[0].TaskName, "Task");
  EXPECT_EQ(shown[0].Caption, "Print Preview");
  // Four calls give four resets, so the printer is reset even when the dialog is skipped.
  EXPECT_EQ(printer.resets, 4);
  io.SetResetPrinter(false);
  // The picture is still 2 x 1, so this call would show the dialog. With the reset turned off, the
  // count stays at 4.
  io.DoPrintPreviewDialog(pxdtDialog, "Task", false, "Print Preview");
  EXPECT_EQ(printer.resets, 4);
  // Both globals are cleared so no later test sees this test's lambda or its stack printer.
  SetPrintDialogRunner(nullptr);
  SetPrinter(nullptr);
}

}  // namespace
}  // namespace px
