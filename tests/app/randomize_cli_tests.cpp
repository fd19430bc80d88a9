// The randomize command against the same presses made through the classes directly.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "app/cli.h"
#include "imaging/io/imageio.h"
#include "imaging/proc/imageproc.h"
#include "imaging/view/imageview.h"
#include "temp_folder.h"

namespace {

TEST(RandomizeCommand, MatchesThePressesMadeThroughTheClasses) {
  pxtest::TempFolder folder;
  const auto in = folder.Path() / "in.bmp", out = folder.Path() / "out.bmp";
  {
    px::TImageView view;
    px::TPxBitmap& b = *view.PxBitmap();
    b.Allocate(23, 17, px::px24RGB);
    for (int y = 0; y < 17; ++y)
      for (int x = 0; x < 23; ++x) b.SetPixel24RGB(x, y, px::TRGB{uint8_t(x * 11), uint8_t(y * 15), uint8_t(x * y)});
    view.IO()->SaveToFile(in);
  }
  const std::string args[] = {"tint-roulette", "randomize", in.string(), out.string(), "--seed", "0", "--presses", "2"};
  const char* argv[8];
  for (int i = 0; i < 8; ++i) argv[i] = args[i].c_str();
  std::ostringstream stdoutText, stderrText;
  ASSERT_EQ(app::RunCommandLine(8, argv, stdoutText, stderrText), 0) << stderrText.str();
  EXPECT_EQ(stdoutText.str(), "press 1: hue 0, swap 0 (unchanged)\npress 2: hue 154, swap 1 (BRG)\n");

  px::TImageView expected;
  expected.IO()->LoadFromFile(in);
  px::TImageProc& proc = *expected.Proc();
  proc.HSLvar(0, 0, 0);
  proc.DisposeChannels("BRG");
  proc.HSLvar(154, 0, 0);
  px::TImageView written;
  written.IO()->LoadFromFile(out);
  px::TPxBitmap& a = *written.PxBitmap();
  px::TPxBitmap& e = *expected.PxBitmap();
  ASSERT_EQ(a.Width(), 23);
  ASSERT_EQ(a.Height(), 17);
  for (int y = 0; y < 17; ++y)
    for (int x = 0; x < 23; ++x) ASSERT_EQ(a.PixelAsRGB(x, y), e.PixelAsRGB(x, y)) << x << "," << y;
}

TEST(RandomizeCommand, ReportsUnreadableInputAndUsageErrors) {
  pxtest::TempFolder folder;
  std::ostringstream o, e;
  const std::string missing = (folder.Path() / "missing.bmp").string();
  const char* bad[] = {"tint-roulette", "randomize", missing.c_str(), "x.bmp"};
  EXPECT_EQ(app::RunCommandLine(4, bad, o, e), 1);
  const char* usage[] = {"tint-roulette", "randomize", "only-one.bmp"};
  EXPECT_EQ(app::RunCommandLine(3, usage, o, e), 2);
  const char* presses[] = {"tint-roulette", "randomize", "a.bmp", "b.bmp", "--presses", "many"};
  EXPECT_EQ(app::RunCommandLine(6, presses, o, e), 2);
}

}  // namespace
