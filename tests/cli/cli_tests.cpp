// The command line: info and convert on BMP files, the --set table, and the exit status
// with its message for each kind of failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

#include "cli/cli.h"
#include "imaging/io/codecs/bmp_format.h"
#include "imaging/io/imageio.h"
#include "temp_folder.h"

namespace {

// What one run of the command line gave: its exit status and the full text written to the output
// and error streams.
struct CliRun {
  int Status;
  std::string Out, Err;
};

// Runs the command line in-process as a shell would. The program name is put in front as argv[0],
// so callers list only what follows it. The char pointers point into args, which lives until
// RunCommandLine returns.
CliRun Cli(std::vector<std::string> args) {
  args.insert(args.begin(), "tint-roulette");
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  std::ostringstream out, err;
  const int status = app::RunCommandLine(static_cast<int>(argv.size()), argv.data(), out, err);
  return {status, out.str(), err.str()};
}

// A 16 x 8 picture of four colours, saved as a 24-bit BMP.
std::filesystem::path MakePicture(const std::filesystem::path& folder) {
  // Four vertical bands of colour: x / 4 * 60 gives red 0, 60, 120 or 180 across the 16 columns,
  // and blue steps by 30 per row.
  px::TPxBitmap b(16, 8, px::px24RGB);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) b.SetPixel24RGB(x, y, px::TRGB{uint8_t(x / 4 * 60), 10, uint8_t(y * 30)});
  px::TIOParamsVals params;
  // These are the DpiX and DpiY values that info is expected to print back as 96.
  params.SetDpi(96);
  px::TPxMemoryStream out;
  bool aborted = false;
  // The encoder takes a progress record; its abort flag points at a local bool that stays false
  // for the whole call.
  px::TProgressRec progress;
  progress.Aborting = &aborted;
  px::EncodeBMPStream(out, b, params, false, progress);
  const auto path = folder / "in.bmp";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(out.Memory()), out.Size());
  return path;
}

// Reads a whole file as bytes; a file that cannot be opened gives an empty vector, which the size
// check that follows then rejects.
std::vector<uint8_t> Bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Help and version exit with 0. Each malformed call exits with 2 and prints the usage text: an
// unknown command, missing operands, --set with no value or with no '=', and an unknown option.
TEST(CommandLine, HelpVersionAndUsageErrors) {
  CliRun help = Cli({"--help"});
  EXPECT_EQ(help.Status, 0);
  EXPECT_NE(help.Out.find("convert IN OUT"), std::string::npos);
  EXPECT_EQ(Cli({"--version"}).Status, 0);
  for (const auto& args : std::vector<std::vector<std::string>>{{"frobnicate"},
                                                                {"info"},
                                                                {"convert", "a.bmp"},
                                                                {"convert", "a.bmp", "b.bmp", "--set"},
                                                                {"convert", "a.bmp", "b.bmp", "--set", "NoEquals"},
                                                                {"convert", "a.bmp", "b.bmp", "--wat"}}) {
    const CliRun r = Cli(args);
    // args[0] in the message tells which case failed.
    EXPECT_EQ(r.Status, 2) << args[0];
    EXPECT_NE(r.Err.find("Usage:"), std::string::npos);
  }
}

TEST(CommandLine, InfoPrintsTheFormatAndParameters) {
  pxtest::TempFolder folder;
  const auto in = MakePicture(folder.Path());
  const CliRun r = Cli({"info", in.string()});
  EXPECT_EQ(r.Status, 0) << r.Err;
  // Each expected line ends in a newline, so a value such as "Width: 16" cannot also match "Width:
  // 160".
  for (const char* line : {"FileType: 5\n", "FileTypeStr: Windows Bitmap (BMP) ver.3\n", "Width: 16\n", "Height: 8\n",
                           "BitsPerSample: 8\n", "SamplesPerPixel: 3\n", "DpiX: 96\n", "DpiY: 96\n", "ImageCount: 1\n",
                           "BMP_Version: ioBMP_BM3\n", "BMP_Compression: ioBMP_UNCOMPRESSED\n"})
    EXPECT_NE(r.Out.find(line), std::string::npos) << line;
  EXPECT_EQ(r.Out.find("JPEG_"), std::string::npos) << "only the format's own fields";

  // A .bmp name over plain text: the extension picks the BMP reader, which must fail with status 1
  // and a message of exactly one line.
  std::ofstream(folder.Path() / "text.bmp") << "not a picture at all";
  const CliRun bad = Cli({"info", (folder.Path() / "text.bmp").string()});
  EXPECT_EQ(bad.Status, 1);
  EXPECT_EQ(std::count(bad.Err.begin(), bad.Err.end(), '\n'), 1) << "one line";
}

TEST(CommandLine, ConvertAppliesTheSettings) {
  pxtest::TempFolder folder;
  const auto in = MakePicture(folder.Path());
  const auto out = folder.Path() / "out.bmp";
  // Each setting is its own --set NAME=VALUE pair. Together they ask for a BMP that is
  // RLE-compressed, 4 bits, one sample per pixel, at 300 dpi.
  const CliRun r = Cli({"convert", in.string(), out.string(), "--set", "BMP_Compression=ioBMP_RLE", "--set",
                        "BitsPerSample=4", "--set", "SamplesPerPixel=1", "--set", "DpiX=300"});
  ASSERT_EQ(r.Status, 0) << r.Err;
  const auto b = Bytes(out);
  ASSERT_GT(b.size(), 54u);
  // Offsets 28, 30 and 38 of a BMP file are the bit count, the compression (2 is RLE4) and the
  // horizontal resolution in pixels per metre: 300 / 0.0254 ≈ 11811.
  EXPECT_EQ(b[28], 4) << "4 bits";
  EXPECT_EQ(b[30], 2) << "RLE4";
  EXPECT_EQ(b[38] | b[39] << 8, 11811) << "300 dpi";
  // Reading the output back through info checks that the width survived and that the compression
  // is reported by its name.
  const CliRun info = Cli({"info", out.string()});
  EXPECT_NE(info.Out.find("Width: 16\n"), std::string::npos);
  EXPECT_NE(info.Out.find("BMP_Compression: ioBMP_RLE\n"), std::string::npos);
}

// A fax page whose damage the reader gets past still gave a picture: it is saved, and the
// damage is reported as a warning.
TEST(CommandLine, ConvertSavesADamagedPictureThatWasReadWithAWarning) {
  pxtest::TempFolder folder;
  px::TPxBitmap b(64, 24, px::px1g);
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 64; ++x) b.SetPixel1g(x, y, ((x / 5 + y / 3) & 1) != 0);
  px::TImageIO io;
  io.PxBitmap()->Assign(b);
  io.Params().TIFF_Compression = px::ioTIFF_G3FAX1D;
  px::TPxMemoryStream tiff;
  io.SaveToStreamTIFF(tiff);
  std::vector<uint8_t> good(tiff.Memory(), tiff.Memory() + tiff.Size());
  // Damage one byte after another until the page reads damaged but whole.
  const auto in = folder.Path() / "fax.tif";
  bool found = false;
  // Flips one byte at a time, from offset 8 on. The first copy whose load aborts yet still reports
  // the full 64 x 24 size is written to fax.tif, and the search ends.
  for (size_t at = 8; at < good.size() && !found; ++at) {
    std::vector<uint8_t> bad = good;
    bad[at] ^= 0xFF;
    px::TImageIO probe;
    px::TPxMemoryStream s{std::span<const uint8_t>(bad)};
    probe.LoadFromStreamTIFF(s);
    if (probe.Aborting() && probe.PxBitmap()->Width() == 64 && probe.PxBitmap()->Height() == 24) {
      std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(bad.data()), bad.size());
      found = true;
    }
  }
  // If no single flipped byte gives such a file, the test stops here instead of checking the
  // command line against a file that was never written.
  ASSERT_TRUE(found);
  const auto out = folder.Path() / "fax.bmp";
  const CliRun r = Cli({"convert", in.string(), out.string()});
  // The damaged read still counts as success: status 0, a warning that names the input, and the
  // output written.
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_NE(r.Err.find("warning"), std::string::npos) << r.Err;
  EXPECT_NE(r.Err.find("fax.tif"), std::string::npos) << r.Err;
  EXPECT_TRUE(std::filesystem::exists(out));
}

// Status 1 for a file that cannot be opened, read or created, or whose extension is unknown.
// Status 2 for a --set that is rejected. A bad enumeration value lists the values that are
// allowed.
TEST(CommandLine, FailuresSayWhatWentWrong) {
  pxtest::TempFolder folder;
  const auto in = MakePicture(folder.Path());
  // Starts with the BM signature but ends far short of a full header, which the expected message
  // names.
  std::ofstream(folder.Path() / "broken.bmp") << "BM but nothing more";
  struct Case {
    std::vector<std::string> Args;
    int Status;
    const char* Message;
  } cases[] = {
      {{"convert", (folder.Path() / "missing.bmp").string(), (folder.Path() / "o.bmp").string()},
       1,
       "Cannot open file"},
      {{"convert", (folder.Path() / "broken.bmp").string(), (folder.Path() / "o.bmp").string()},
       1,
       "BMP: header cut short"},
      {{"convert", in.string(), (folder.Path() / "no" / "o.bmp").string()}, 1, "Cannot create file"},
      {{"convert", in.string(), (folder.Path() / "o.xyz").string()}, 1, "unknown picture file extension"},
      {{"convert", (folder.Path() / "a.xyz").string(), (folder.Path() / "o.bmp").string()},
       1,
       "unknown picture file extension"},
      {{"convert", in.string(), (folder.Path() / "o.bmp").string(), "--set", "BMP_Compression=RLE"},
       2,
       "ioBMP_UNCOMPRESSED ioBMP_RLE"},
      {{"convert", in.string(), (folder.Path() / "o.bmp").string(), "--set", "Colour=1"},
       2,
       "unknown parameter 'Colour'"},
  };
  for (const Case& c : cases) {
    // Args[1] is the input path, which names the failing case in the trace.
    SCOPED_TRACE(c.Args[1]);
    const CliRun r = Cli(c.Args);
    EXPECT_EQ(r.Status, c.Status);
    EXPECT_NE(r.Err.find(c.Message), std::string::npos) << r.Err;
    if (c.Status == 1) {
      // A status-1 error takes exactly one line.
      EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << "one line";
    }
  }
  // No case may leave o.bmp behind, not even those whose input read correctly.
  EXPECT_FALSE(std::filesystem::exists(folder.Path() / "o.bmp"));
}

}  // namespace
