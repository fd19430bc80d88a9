/*
 * System colour constants resolve through a fixed table to RGB values, while plain colours pass
 * through ColorToRGB unchanged. A colour value keeps red in its low byte, whereas a TRGB pixel
 * lists blue, green, red.
 */
#include "platform/color.h"

#include <gtest/gtest.h>

namespace px {
namespace {

TEST(Color, SystemColoursResolveThroughTheTable) {
  struct Case {
    TColor in;
    TColor out;
  };
  const Case cases[] = {
      {clBtnFace, RGBToColor(240, 240, 240)},
      {clWindowText, RGBToColor(0, 0, 0)},
      {clInfoBk, RGBToColor(255, 255, 225)},
      {clWindow, RGBToColor(255, 255, 255)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(ColorToRGB(c.in), c.out);
  }
}

TEST(Color, PlainColoursPassUnchanged) {
  for (TColor c : {clBlack, clWhite, clRed, clBlue, RGBToColor(1, 2, 3)}) EXPECT_EQ(ColorToRGB(c), c);
}

TEST(Color, ColourValueHoldsRedInTheLowByteAndPixelIsBlueGreenRed) {
  const TColor c = RGBToColor(10, 20, 30);
  EXPECT_EQ(c, 0x1E140Au);
  EXPECT_EQ(ColorToTRGB(c), (TRGB{30, 20, 10}));
  // clInfoBk first resolves to (255, 255, 225), then is written in pixel order.
  EXPECT_EQ(ColorToTRGB(clInfoBk), (TRGB{225, 255, 255}));
}

}  // namespace
}  // namespace px
