// The randomize command against the same presses made through the classes directly.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "cli/cli.h"
#include "imaging/io/imageio.h"
#include "imaging/proc/imageproc.h"
#include "imaging/view/imageview.h"
#include "temp_folder.h"

namespace {

// Reads the whole file as bytes; a missing file gives an empty string.
std::string Read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct ProgramRun {
  // The exit code, or -1 when the program did not exit normally (for example, when a signal killed
  // it).
  int Status;
  std::string Out, Err;
};

// Runs the program in folder, with stdout and stderr apart; before is a shell pipeline
// that feeds it (its stdin is empty otherwise).
ProgramRun Program(const pxtest::TempFolder& folder, const std::string& args, const std::string& before = "") {
  // The command runs in the test folder so that relative paths resolve there. When no pipeline
  // feeds it, stdin comes from /dev/null so the program can never wait for input.
  const auto out = folder.Path() / "stdout.txt", err = folder.Path() / "stderr.txt";
  const std::string line = "cd '" + folder.Path().string() + "' && " + before + "'" PX_PROGRAM "' " + args + " >'" +
                           out.string() + "' 2>'" + err.string() + "'" + (before.empty() ? " </dev/null" : "");
  const int status = std::system(line.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Read(out), Read(err)};
}

void SavePicture(const std::filesystem::path& path, int w, int h, int seed) {
  px::TImageView view;
  px::TPxBitmap& b = *view.PxBitmap();
  b.Allocate(w, h, px::px24RGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetPixel24RGB(x, y, px::TRGB{uint8_t(x * 9 + seed), uint8_t(y * 13), uint8_t(x ^ y)});
  view.IO()->SaveToFile(path);
}

TEST(CommandLineProgram, EachCommandHasItsOwnHelp) {
  pxtest::TempFolder folder;
  const struct {
    const char* Args;
    const char* Says;
  } cases[] = {
      {"--help", "tint-roulette randomize IN... --out-dir DIR"},
      {"info --help", "Usage: tint-roulette info FILE\n"},
      {"convert --help", "--set NAME=VALUE"},
      {"randomize --help", "Usage: tint-roulette randomize IN OUT"},
      {"randomize a.bmp --help", "--out-dir DIR"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Args);
    const ProgramRun r = Program(folder, c.Args);
    EXPECT_EQ(r.Status, 0);
    EXPECT_NE(r.Out.find(c.Says), std::string::npos) << r.Out;
    EXPECT_EQ(r.Err, "");
  }
  // Each command's help covers only that command.
  EXPECT_EQ(Program(folder, "info --help").Out.find("convert"), std::string::npos) << "only its own command";
  EXPECT_NE(Program(folder, "--help").Out.find("Exit status: 0"), std::string::npos);
}

// Usage mistakes exit with 2 and failed files with 1, and in both cases nothing goes to stdout.
TEST(CommandLineProgram, ErrorsGoToStderrWithTheirStatus) {
  pxtest::TempFolder folder;
  SavePicture(folder.Path() / "a.bmp", 8, 6, 1);
  const struct {
    const char* Args;
    int Status;
    const char* Says;
  } cases[] = {
      {"randomize a.bmp", 2, "Usage: tint-roulette randomize"},
      {"randomize a.bmp b.bmp c.bmp", 2, "or inputs and --out-dir DIR"},
      {"randomize a.bmp --out-dir", 2, "--out-dir needs a folder"},
      {"randomize a.bmp --out-dir out --seed x", 2, "--seed needs a number"},
      {"randomize a.txt --out-dir out", 2, "unknown picture file extension"},
      {"randomize missing.bmp b.bmp", 1, "missing.bmp"},
      {"randomize a.bmp --out-dir .", 1, "its output would replace it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Args);
    const ProgramRun r = Program(folder, c.Args);
    EXPECT_EQ(r.Status, c.Status);
    EXPECT_EQ(r.Out, "");
    EXPECT_NE(r.Err.find(c.Says), std::string::npos) << r.Err;
  }
  // None of the failed runs creates the output folder, including the ones that name out.
  EXPECT_FALSE(std::filesystem::exists(folder.Path() / "out"));
}

// A folder in one command: every file under its own name, each with its own press
// sequence whose seed is printed and gives the same file again on its own.
TEST(CommandLineProgram, RandomizesAFolderIntoAnother) {
  pxtest::TempFolder folder;
  std::filesystem::create_directory(folder.Path() / "in");
  for (int i = 0; i < 3; ++i) SavePicture(folder.Path() / "in" / ("p" + std::to_string(i) + ".bmp"), 12, 9, i);
  // A file with only a few header bytes, so this input fails to load.
  std::ofstream(folder.Path() / "in" / "broken.bmp") << "BM and nothing more";
  const ProgramRun r =
      Program(folder, "randomize in/p0.bmp in/broken.bmp in/p1.bmp in/p2.bmp --out-dir out --seed 7 --presses 3");
  // The failing input gives status 1 and one line on stderr, while the other three inputs are
  // still written.
  EXPECT_EQ(r.Status, 1) << "one input failed";
  EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << r.Err;
  EXPECT_NE(r.Err.find("broken.bmp"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(folder.Path() / "out" / "broken.bmp"));

  std::istringstream lines(r.Out);
  std::string line;
  std::set<std::string> seeds;
  int count = 0;
  for (; std::getline(lines, line); ++count) {
    SCOPED_TRACE(line);
    const std::string name = "p" + std::to_string(count) + ".bmp";
    // rfind at position 0 is a starts-with test; the lines follow the input order with broken.bmp
    // left out.
    ASSERT_EQ(line.rfind("in/" + name + " -> out/" + name + ": seed ", 0), 0u);
    EXPECT_NE(line.find("; press 3: hue "), std::string::npos);
    // The seed is the text between ": seed " (7 characters) and the first ';', for example "42"
    // from ": seed 42; press 1...".
    const std::string seed = line.substr(line.find(": seed ") + 7, line.find(';') - line.find(": seed ") - 7);
    seeds.insert(seed);
    // Running one file with its printed seed must produce a byte-for-byte identical file.
    const ProgramRun alone = Program(folder, "randomize in/" + name + " alone.bmp --presses 3 --seed " + seed);
    ASSERT_EQ(alone.Status, 0) << alone.Err;
    EXPECT_EQ(Read(folder.Path() / "alone.bmp"), Read(folder.Path() / "out" / name));
  }
  EXPECT_EQ(count, 3);
  // A single --seed on the command line still gives every file its own seed.
  EXPECT_EQ(seeds.size(), 3u) << "each file its own sequence";
}

// The README's way of spreading a folder over the cores.
TEST(CommandLineProgram, RunsSideBySideUnderXargs) {
  pxtest::TempFolder folder;
  for (int i = 0; i < 4; ++i) SavePicture(folder.Path() / ("q" + std::to_string(i) + ".bmp"), 10, 10, i);
  // The NUL-separated names go to xargs, which runs up to two copies of the program at once with
  // two files each; all of them write into the same out folder.
  const ProgramRun r = Program(folder, "randomize --out-dir out", "printf '%s\\0' q*.bmp | xargs -0 -P 2 -n 2 ");
  ASSERT_EQ(r.Status, 0) << r.Err;
  for (int i = 0; i < 4; ++i)
    EXPECT_TRUE(std::filesystem::exists(folder.Path() / "out" / ("q" + std::to_string(i) + ".bmp")));
  // One stdout line per file, whichever copy of the program handled it.
  EXPECT_EQ(std::count(r.Out.begin(), r.Out.end(), '\n'), 4) << r.Out;
}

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
  // The strings stay alive for the whole test, so the argv pointers taken from them remain valid.
  const std::string args[] = {"tint-roulette", "randomize", in.string(), out.string(), "--seed", "0", "--presses", "2"};
  const char* argv[8];
  for (int i = 0; i < 8; ++i) argv[i] = args[i].c_str();
  std::ostringstream stdoutText, stderrText;
  ASSERT_EQ(app::RunCommandLine(8, argv, stdoutText, stderrText), 0) << stderrText.str();
  // The expected presses are replayed by hand below: in press 2 the channel swap to BRG comes
  // before the hue shift of 154.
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
  // An unreadable input returns 1, while a missing output argument or a non-numeric --presses
  // returns 2.
  EXPECT_EQ(app::RunCommandLine(4, bad, o, e), 1);
  const char* usage[] = {"tint-roulette", "randomize", "only-one.bmp"};
  EXPECT_EQ(app::RunCommandLine(3, usage, o, e), 2);
  const char* presses[] = {"tint-roulette", "randomize", "a.bmp", "b.bmp", "--presses", "many"};
  EXPECT_EQ(app::RunCommandLine(6, presses, o, e), 2);
}

}  // namespace
