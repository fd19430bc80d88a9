// Damaged files through the command line: each gives the reason its reader found, as an
// error when nothing could be read and as a warning, with the conversion done, when the
// file still gave part of the picture.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "imaging/io/imageio.h"
#include "platform/stream.h"
#include "temp_folder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A 24 x 16 picture of stripes written in the format of fileType.
Bytes Written(int fileType, const std::function<void(px::TIOParamsVals&)>& set = {}) {
  px::TPxBitmap b(24, 16, px::px24RGB);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 24; ++x)
      b.SetPixel24RGB(x, y, px::TRGB{uint8_t(x * 10), uint8_t(y * 15), uint8_t((x ^ y) * 9)});
  px::TImageIO io;
  io.SetAttachedPxBitmap(&b);
  if (set) set(io.Params());
  px::TPxMemoryStream out;
  io.SaveToStream(out, fileType);
  EXPECT_FALSE(io.Aborting());
  return Bytes(out.Memory(), out.Memory() + out.Size());
}

size_t Find(const Bytes& b, const char* tag) {
  const auto it = std::search(b.begin(), b.end(), tag, tag + std::strlen(tag));
  EXPECT_NE(it, b.end()) << tag;
  return static_cast<size_t>(it - b.begin());
}

uint32_t U32LE(const Bytes& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}

struct Case {
  const char* Name;  // file name: its extension picks the reader
  std::function<Bytes()> Make;
  int Status;
  const char* Reason;  // what the message must contain
  bool Warning;        // the file still gave a picture
};

TEST(CommandLine, DamagedFilesGiveTheirReason) {
  const Case cases[] = {
      {"cut.bmp",
       [] {
         Bytes b = Written(px::ioBMP);
         b.resize(30);
         return b;
       },
       1, "BMP: header cut short", false},
      {"crc.png",
       [] {
         Bytes b = Written(px::ioPNG);
         const size_t tag = Find(b, "IDAT");
         const size_t length = b[tag - 4] << 24 | b[tag - 3] << 16 | b[tag - 2] << 8 | b[tag - 1];
         b[tag + 4 + length] ^= 0xFF;  // the chunk's CRC
         return b;
       },
       0, "PNG: IDAT: CRC error", true},
      {"cut.png",
       [] {
         Bytes b = Written(px::ioPNG);
         b.resize(Find(b, "IDAT") + 60);
         return b;
       },
       0, "of 16 rows read", true},
      {"strip.tif",
       [] {
         Bytes b = Written(px::ioTIFF);
         // The strip offsets entry (tag 273, one LONG) points far past the end.
         for (size_t at = U32LE(b, 4) + 2; at + 12 <= b.size(); at += 12)
           if (b[at] == 0x11 && b[at + 1] == 0x01) {
             b[at + 8] = 0, b[at + 9] = 0, b[at + 10] = 0, b[at + 11] = 0x70;
             break;
           }
         return b;
       },
       0, "TIFF: strip 0 lies outside the file, 0 of 16 rows read", true},
      {"page.tif",
       [] {
         Bytes b = Written(px::ioTIFF);
         b[4] = 0xF0, b[5] = 0xFF, b[6] = 0xFF, b[7] = 0x0F;  // first directory outside the file
         return b;
       },
       1, "TIFF: no image directory inside the file", false},
      {"lzw.gif",
       [] {
         Bytes b = Written(px::ioGIF, [](px::TIOParamsVals& p) { p.BitsPerSample = 8, p.SamplesPerPixel = 1; });
         const size_t data = b.size() - 1 - 1 - 40;  // inside the image data, before the trailer
         for (size_t i = data; i < data + 8; ++i) b[i] = 0xFF;
         return b;
       },
       1, "GIF: bad LZW data in frame 0", false},
      {"cut.pcx",
       [] {
         Bytes b = Written(px::ioPCX);
         b.resize(128 + 200);
         return b;
       },
       0, "PCX: data end before row", true},
      {"soi.jpg", [] { return Bytes(64, 0x20); }, 1, "JPEG: no start-of-image marker", false},
  };
  pxtest::TempFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto in = folder.Path() / c.Name;
    const Bytes bytes = c.Make();
    std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const auto out = folder.Path() / (std::string(c.Name) + ".bmp");
    std::vector<std::string> args = {"tint-roulette", "convert", in.string(), out.string()};
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    std::ostringstream outText, errText;
    const int status = app::RunCommandLine(static_cast<int>(argv.size()), argv.data(), outText, errText);
    const std::string err = errText.str();
    EXPECT_EQ(status, c.Status) << err;
    EXPECT_NE(err.find(c.Reason), std::string::npos) << err;
    const std::string lead = c.Warning ? "tint-roulette: warning: '" + in.string() + "' is damaged: "
                                       : "tint-roulette: cannot read '" + in.string() + "': ";
    EXPECT_EQ(err.rfind(lead, 0), 0u) << err;
    EXPECT_EQ(std::filesystem::exists(out), c.Warning) << "the partial picture is converted, nothing else";
  }
}

}  // namespace
