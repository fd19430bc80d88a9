// convert and randomize onto an existing file when the disk fills up half-way: exit 1
// with a message naming the target and the system's reason, the old file byte for byte,
// nothing else left.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "cli/cli.h"
#include "file_size_limit.h"
#include "imaging/buffer/pxbitmap.h"
#include "imaging/io/imageio.h"
#include "temp_folder.h"

namespace {

int Cli(std::vector<std::string> args, std::string& err) {
  args.insert(args.begin(), "tint-roulette");
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  std::ostringstream out, errors;
  const int status = app::RunCommandLine(static_cast<int>(argv.size()), argv.data(), out, errors);
  err = errors.str();
  return status;
}

std::string Bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(CommandLineFaults, ASaveCutShortByAFullDiskKeepsTheOldFile) {
  pxtest::TempFolder folder;
  const auto in = folder.Path() / "in.bmp";
  {
    // Noise, so that no format packs it below the limit.
    px::TImageIO io;
    io.PxBitmap()->Allocate(160, 120, px::px24RGB);
    uint32_t s = 1;
    for (int y = 0; y < 120; ++y)
      for (int x = 0; x < 160; ++x) {
        s = s * 1664525u + 1013904223u;
        io.PxBitmap()->SetPixel24RGB(x, y, px::TRGB{uint8_t(s >> 24), uint8_t(s >> 16), uint8_t(s >> 8)});
      }
    io.SaveToFile(in);
    ASSERT_FALSE(io.Aborting());
  }
  for (const char* name : {"old.bmp", "old.png", "old.jpg", "old.tif", "old.gif", "old.pcx", "old.tga"}) {
    for (const char* command : {"convert", "randomize"}) {
      SCOPED_TRACE(std::string(command) + " onto " + name);
      const auto target = folder.Path() / name;
      std::string err;
      ASSERT_EQ(Cli({"convert", in.string(), target.string()}, err), 0) << err;
      const std::string old = Bytes(target);
      ASSERT_GT(old.size(), 8192u);
      int status;
      {
        pxtest::FileSizeLimit limit(4096);
        status = Cli({command, in.string(), target.string()}, err);
      }
      EXPECT_EQ(status, 1);
      EXPECT_NE(err.find(target.string()), std::string::npos) << err;
      // The file's own refusal is the reason, not the format.
      EXPECT_NE(err.find("write failed: file too large"), std::string::npos) << err;
      EXPECT_EQ(Bytes(target), old);
      EXPECT_EQ(folder.Entries().size(), 2u) << "only in.bmp and the target";
      std::filesystem::remove(target);
    }
  }
}

}  // namespace
