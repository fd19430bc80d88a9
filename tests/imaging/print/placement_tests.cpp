// Where a picture lands on the page: size modes, positions, margins wider than the page.

#include "imaging/print/placement.h"

#include <gtest/gtest.h>

namespace px {
namespace {

// A letter page of 8.5 x 11 inches on a 300 dpi device with 1-inch margins. The usable area is
// therefore 6.5 x 9 inches starting at (1, 1), or 1950 x 2700 dots.
TPrintPlacementInput Letter300(int width, int height, int pictureDpi) {
  TPrintPlacementInput in;
  in.PageWidth = 8.5, in.PageHeight = 11;
  in.DeviceDpiX = in.DeviceDpiY = 300;
  in.PictureWidth = width, in.PictureHeight = height;
  in.PictureDpiX = in.PictureDpiY = pictureDpi;
  in.MarginLeft = in.MarginTop = in.MarginRight = in.MarginBottom = 1;
  return in;
}

// Size is left at its default here. The picture's 72 dpi does not affect the result, only its
// aspect ratio does.
TEST(PrintPlacement, DefaultsFitInsideTheMarginsCentred) {
  struct Case {
    int width, height;
    double w, h;
  } cases[] = {
      {3000, 2000, 6.5, 6.5 * 2 / 3},  // landscape: limited by the width
      {1000, 3000, 3, 9},              // tall: limited by the height
      {13, 18, 6.5, 9},                // exactly the area's shape
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    const TPrintPlacement p = ComputePrintPlacement(Letter300(c.width, c.height, 72));
    EXPECT_NEAR(p.Width, c.w, 1e-9);
    EXPECT_NEAR(p.Height, c.h, 1e-9);
    // Centred: the margin plus half the unused space. The landscape case gives Y = 1 + (9 - 4.333)
    // / 2.
    EXPECT_NEAR(p.X, 1 + (6.5 - c.w) / 2, 1e-9);
    EXPECT_NEAR(p.Y, 1 + (9 - c.h) / 2, 1e-9);
    // The device rectangle must not spill past the area's 1950 x 2700 dots.
    EXPECT_LE(p.Device.Width(), 6.5 * 300);
    EXPECT_LE(p.Device.Height(), 9 * 300);
  }
}

TEST(PrintPlacement, NormalSizeAtEveryPosition) {
  // 1500 x 600 pixels at 300 dpi are 5 x 2 inches; the area is 6.5 x 9 from (1, 1).
  const struct {
    TPxVerticalPos v;
    TPxHorizontalPos h;
    double x, y;
  } cases[] = {
      {pxvpTOP, pxhpLEFT, 1, 1},      {pxvpTOP, pxhpCENTER, 1.75, 1},      {pxvpTOP, pxhpRIGHT, 2.5, 1},
      {pxvpCENTER, pxhpLEFT, 1, 4.5}, {pxvpCENTER, pxhpCENTER, 1.75, 4.5}, {pxvpCENTER, pxhpRIGHT, 2.5, 4.5},
      {pxvpBOTTOM, pxhpLEFT, 1, 8},   {pxvpBOTTOM, pxhpCENTER, 1.75, 8},   {pxvpBOTTOM, pxhpRIGHT, 2.5, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.v) << "," << int(c.h));
    TPrintPlacementInput in = Letter300(1500, 600, 300);
    in.Size = pxsNORMAL, in.VerticalPos = c.v, in.HorizontalPos = c.h;
    const TPrintPlacement p = ComputePrintPlacement(in);
    EXPECT_DOUBLE_EQ(p.Width, 5);
    EXPECT_DOUBLE_EQ(p.Height, 2);
    // Left, centre and right give 1, 1 + 1.5 / 2 = 1.75 and 1 + 6.5 - 5 = 2.5. Top, centre and
    // bottom give 1, 4.5 and 8.
    EXPECT_DOUBLE_EQ(p.X, c.x);
    EXPECT_DOUBLE_EQ(p.Y, c.y);
    // Device corners are inches times 300, truncated. For example 1.75 * 300 = 525 gives the
    // rectangle 525..2025.
    const int left = int(c.x * 300), top = int(c.y * 300);
    EXPECT_EQ(p.Device, (TRect{left, top, left + 1500, top + 600}));
  }
}

TEST(PrintPlacement, OtherSizeModesAndResolutions) {
  TPrintPlacementInput in = Letter300(1500, 600, 1);  // no usable resolution: one pixel per dot
  in.Size = pxsNORMAL;
  in.DeviceDpiX = 600, in.DeviceDpiY = 200;
  TPrintPlacement p = ComputePrintPlacement(in);
  // 1500 dots at 600 dpi is 2.5 inches, and 600 dots at 200 dpi is 3 inches.
  EXPECT_DOUBLE_EQ(p.Width, 2.5);
  EXPECT_DOUBLE_EQ(p.Height, 3);

  in = Letter300(10, 10, 300);
  in.Size = pxsFITTOPAGESTRETCH;
  p = ComputePrintPlacement(in);
  // Stretch fills the whole area whatever the picture's shape, from (300, 300) over 1950 x 2700
  // dots.
  EXPECT_EQ(p.Device, (TRect{300, 300, 300 + 1950, 300 + 2700}));

  in.Size = pxsSPECIFIEDSIZE, in.SpecWidth = 2.54, in.SpecHeight = 1.5;
  in.VerticalPos = pxvpBOTTOM, in.HorizontalPos = pxhpRIGHT;
  p = ComputePrintPlacement(in);
  // Bottom right puts the far edges on the area's edges: 1 + 6.5 = 7.5 and 1 + 9 = 10.
  EXPECT_DOUBLE_EQ(p.X, 7.5 - 2.54);
  EXPECT_DOUBLE_EQ(p.Y, 10 - 1.5);
  EXPECT_EQ(p.Device.Width(), 762);  // trunc(2.54 * 300), not rounded up
}

TEST(PrintPlacement, MarginsWiderThanThePageFollowTheFormulas) {
  TPrintPlacementInput in = Letter300(100, 100, 300);
  in.MarginLeft = in.MarginRight = 5;  // available width 8.5 - 10 = -1.5
  in.Size = pxsFITTOPAGESTRETCH;
  TPrintPlacement p = ComputePrintPlacement(in);
  EXPECT_DOUBLE_EQ(p.Width, -1.5);
  EXPECT_DOUBLE_EQ(p.X, 5);  // 5 + (-1.5 - -1.5) / 2
  EXPECT_EQ(p.Device.Width(), -450);
  // A negative width makes the device rectangle empty.
  EXPECT_TRUE(p.Device.IsEmpty());

  // Fit takes the smaller, negative factor: a negative size placed past the left margin.
  in.Size = pxsFITTOPAGE;
  p = ComputePrintPlacement(in);
  EXPECT_DOUBLE_EQ(p.Width, -1.5);
  EXPECT_DOUBLE_EQ(p.Height, -1.5);
  // The square picture becomes -1.5 x -1.5, so Y = 1 + (9 - (-1.5)) / 2 = 6.25, below the area's
  // centre.
  EXPECT_DOUBLE_EQ(p.Y, 1 + (9 + 1.5) / 2);
}

TEST(PrintPlacement, DialogPositionsMapToRowsAndColumns) {
  const TPxVerticalPos rows[] = {pxvpTOP, pxvpCENTER, pxvpBOTTOM};
  const TPxHorizontalPos columns[] = {pxhpLEFT, pxhpCENTER, pxhpRIGHT};
  // Dialog position i maps to row i / 3 and column i % 3. For example 5 is the centre row and the
  // right column, and 6 is bottom left.
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(VerticalPosOf(TIOPrintPreviewPosition(i)), rows[i / 3]) << i;
    EXPECT_EQ(HorizontalPosOf(TIOPrintPreviewPosition(i)), columns[i % 3]) << i;
  }
}

}  // namespace
}  // namespace px
