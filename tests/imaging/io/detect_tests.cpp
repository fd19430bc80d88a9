// The format registry and detection by content: the order of the tests, their size
// limits, the TIFF directory and TGA checks, and how the extension weighs in.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <stdexcept>

#include "imaging/io/detect.h"
#include "imaging/io/io_test_util.h"
#include "imaging/io/registry.h"
#include "temp_folder.h"

namespace {

using namespace pxtest;

// A TIFF header and one directory of the given (tag, type, count, value) entries.
std::vector<uint8_t> TIFF(const std::vector<std::array<uint32_t, 4>>& entries, bool bigEndian = false) {
  // Bytes collects the output; the lambdas write big-endian by hand, high byte first, and
  // otherwise defer to Bytes' own u16 and u32.
  Bytes b;
  auto u16 = [&](unsigned v) { bigEndian ? b.u8(v >> 8).u8(v & 0xFF) : b.u16(v); };
  // In big-endian mode a 32-bit value goes out as its high half, then its low half.
  auto u32 = [&](uint32_t v) { bigEndian ? (u16(v >> 16), u16(v & 0xFFFF)) : (void)b.u32(v); };
  b.text(bigEndian ? "MM" : "II");
  u16(42);
  // The single directory starts right after the 8-byte header.
  u32(8);
  u16(static_cast<unsigned>(entries.size()));
  for (const auto& [tag, type, count, value] : entries) {
    u16(tag), u16(type), u32(count);
    // A SHORT value sits in the first two bytes of the 4-byte field followed by two zero bytes;
    // every other type is written as one 32-bit value, whatever its count.
    if (type == 3)
      u16(value), u16(0);
    else
      u32(value);
  }
  // No next directory; 16 zero bytes follow it.
  u32(0);
  b.zeros(16);
  return b.v;
}

// An 18-byte TGA header (no ID, no colour map, image type 2, 4 × 3 pixels, 24 bits) followed by 40
// zero bytes, 58 bytes in all.
std::vector<uint8_t> TGAHeader() {
  Bytes b;
  b.u8(0).u8(0).u8(2).zeros(9).u16(4).u16(3).u8(24).u8(0).zeros(40);
  return b.v;
}

// Detection from position 0 of a stream over the given bytes.
int Detect(const std::vector<uint8_t>& bytes) {
  px::TPxMemoryStream s{std::span<const uint8_t>(bytes)};
  return px::DetectStreamFormat(s);
}

// Registers an added format for one test and removes it afterwards.
struct AddedFormat {
  // Registration lasts for the object's lifetime; the destructor unregisters by the same file
  // type.
  explicit AddedFormat(int fileType, const char* extensions, px::TPxTryImageStream tryFunction = nullptr) {
    auto info = std::make_unique<px::TPxFileFormatInfo>();
    info->FileType = fileType;
    info->FullName = "Test Format";
    info->Extensions = extensions;
    // A no-op reader: only registration, lookup and detection are under test.
    info->ReadFunction = [](px::TPxStream&, px::TPxBitmap&, px::TIOParamsVals&, px::TProgressRec&, bool) {};
    info->TryFunction = std::move(tryFunction);
    px::RegisterFileFormat(std::move(info));
    fType = fileType;
  }
  ~AddedFormat() { px::UnregisterFileFormat(fType); }
  int fType;
};

TEST(Registry, BuiltInRowsInTheirOrderAndLookupByExtension) {
  std::vector<int> order;
  for (const auto& info : px::FileFormatList()) order.push_back(info->FileType);
  // The built-in formats keep a fixed order that isn't numeric: 21 after 5, 28 after 8, 16 before
  // 13.
  EXPECT_EQ(order, (std::vector<int>{1,  2,  3,  4,  5,  21, 6,  7,  8,  28, 9,  10, 11,
                                     12, 16, 13, 14, 17, 18, 19, 20, 24, 25, 26, 27}));
  // Lookups ignore case and a leading dot; an unknown extension, "", "." and "win" find nothing.
  const std::pair<const char*, int> lookups[] = {{"JPG", 3},  {".jpe", 3}, {"tiff", 1}, {".XIF", 1},
                                                 {"pix", 11}, {"Rle", 5},  {"dib", 5},  {"png", 8},
                                                 {"xyz", 0},  {"", 0},     {".", 0},    {"win", 0}};
  for (const auto& [ext, type] : lookups) {
    const px::TPxFileFormatInfo* info = px::FileFormatInfoByExtension(ext);
    EXPECT_EQ(info ? info->FileType : 0, type) << ext;
  }
  const px::TPxFileFormatInfo* bmp = px::FileFormatInfoByType(px::ioBMP);
  ASSERT_NE(bmp, nullptr);
  EXPECT_EQ(bmp->FullName, "Windows Bitmap");
  EXPECT_EQ(bmp->MainExtension(), "BMP");
  EXPECT_TRUE(bmp->InternalFormat);
  // Read and write capability shows as both functions being set.
  EXPECT_TRUE(bmp->ReadFunction && bmp->WriteFunction) << "capability marks";
}

TEST(Registry, AddedFormatsAreFoundAfterTheBuiltInOnesAndRemoved) {
  {
    // Extensions are separated by ';'; BMP is also claimed by the built-in entry listed earlier.
    AddedFormat added(100, "TST;BMP");
    EXPECT_EQ(px::FileFormatInfoByExtension("tst")->FileType, 100);
    EXPECT_EQ(px::FileFormatInfoByExtension("bmp")->FileType, px::ioBMP) << "the first entry listing it wins";
  }
  // Once the scope ends, neither type nor extension finds the format.
  EXPECT_EQ(px::FileFormatInfoByType(100), nullptr);
  EXPECT_EQ(px::FileFormatInfoByExtension("tst"), nullptr);
}

struct DetectCase {
  const char* Name;
  std::vector<uint8_t> Bytes;
  int Want;
};

// Zero-pads, or cuts, head to exactly size bytes.
std::vector<uint8_t> Padded(std::vector<uint8_t> head, size_t size) {
  head.resize(size, 0);
  return head;
}
std::vector<uint8_t> Text(const char* t, size_t size) {
  return Padded(std::vector<uint8_t>(t, t + std::strlen(t)), size);
}

// Each case sits just on one side of a limit: JFIF needs at least 13 bytes, GIF 14, BM 15, PCX 129
// and PNG 9, and the JPEG start FF D8 FF is found at offset 149 but not at 150.
TEST(Detect, EachTestWithItsSizeLimit) {
  std::vector<uint8_t> jpegAt149(200, 0x20), jpegAt150(200, 0x20);
  jpegAt149[149] = 0xFF, jpegAt149[150] = 0xD8, jpegAt149[151] = 0xFF;
  jpegAt150[150] = 0xFF, jpegAt150[151] = 0xD8, jpegAt150[152] = 0xFF;
  std::vector<uint8_t> pixmap = TGAHeader();
  // Overwrites the first three bytes of the TGA header; the result must then not pass as TGA.
  pixmap[0] = 0x50, pixmap[1] = 0x36, pixmap[2] = 0x0A;
  // A TGA header that also passes the PCX test (ID length 10, colour-map type 0).
  std::vector<uint8_t> tgaAndPcx = Padded(TGAHeader(), 129);
  // Byte 0 is 0x0A in both readings; byte 1 is 0, a PCX version below the limit of 5, and padding
  // to 129 bytes meets the PCX minimum.
  tgaAndPcx[0] = 0x0A;

  const DetectCase cases[] = {
      {"JFIF stream header", Text("JFIF", 13), px::ioJPEG},
      {"JFIF needs more than 12 bytes", Text("JFIF", 12), 0},
      {"JFIF must end in a zero byte", Text("JFIFX", 20), 0},
      {"GIF", Text("GIF89a", 14), px::ioGIF},
      {"GIF needs more than 13 bytes", Text("GIF89a", 13), 0},
      {"PCX2 stream header", Text("PCX2", 13), px::ioPCX},
      {"PCX text", Text("PCX", 5), px::ioPCX},
      {"BM of 15 bytes", Text("BM", 15), px::ioBMP},
      {"BM of exactly 14 bytes", Text("BM", 14), 0},
      {"PCX header of 129 bytes", Padded({0x0A, 0x05}, 129), px::ioPCX},
      {"PCX header of 128 bytes", Padded({0x0A, 0x05}, 128), 0},
      {"PCX version above 5", Padded({0x0A, 0x06}, 200), 0},
      {"TIFF stream header", Text("TIFF", 13), px::ioTIFF},
      {"TIFF, little-endian", TIFF({{256, 3, 1, 5}, {257, 3, 1, 7}}), px::ioTIFF},
      {"TIFF, big-endian", TIFF({{256, 4, 1, 5}, {257, 4, 1, 7}}, true), px::ioTIFF},
      {"TIFF without a height tag", TIFF({{256, 3, 1, 5}}), 0},
      {"TIFF whose directory runs past the end", Padded({'I', 'I', 42, 0, 8, 0, 0, 0, 200, 0}, 20), 0},
      {"TIFF directory offset past the end", Padded({'I', 'I', 42, 0, 0xFF, 0xFF, 0, 0}, 40), 0},
      {"DNG: camera raw", TIFF({{256, 3, 1, 5}, {257, 3, 1, 7}, {50706, 1, 4, 0x01010000}}), px::ioRAW},
      {"raw photometric", TIFF({{256, 3, 1, 5}, {257, 3, 1, 7}, {262, 3, 1, 32803}}), px::ioRAW},
      {"small picture with sub-directories and TIFF/EP",
       TIFF({{256, 3, 1, 160}, {257, 3, 1, 120}, {330, 4, 1, 0}, {37398, 1, 4, 0}}), px::ioRAW},
      {"large picture with sub-directories and TIFF/EP",
       TIFF({{256, 3, 1, 4000}, {257, 3, 1, 3000}, {330, 4, 1, 0}, {37398, 1, 4, 0}}), px::ioTIFF},
      {"PNG", Padded({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, 9), px::ioPNG},
      {"PNG needs more than 8 bytes", Padded({0x89, 'P', 'N', 'G'}, 8), 0},
      {"TGA", TGAHeader(), px::ioTGA},
      {"portable pixmap is not TGA", pixmap, 0},
      {"TGA after the PCX test", tgaAndPcx, px::ioPCX},
      {"AVI", Bytes().text("RIFF").u32(16).text("AVI LIST").v, px::ioAVI},
      {"JPEG start at offset 149", jpegAt149, px::ioJPEG},
      {"JPEG start at offset 150", jpegAt150, 0},
      {"empty", {}, 0},
  };
  for (const DetectCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Detect(c.Bytes), c.Want);
  }
}

// Detection reads from the current position, so "BM" at offset 5 is found and the position is put
// back to 5; from 0 the "xxxxx" prefix matches nothing.
TEST(Detect, ReadsFromThePositionAndPutsItBack) {
  std::vector<uint8_t> bytes = Text("xxxxxBM", 40);
  px::TPxMemoryStream s{std::span<const uint8_t>(bytes)};
  s.SetPosition(5);
  EXPECT_EQ(px::DetectStreamFormat(s), px::ioBMP);
  EXPECT_EQ(s.Position(), 5);
  s.SetPosition(0);
  EXPECT_EQ(px::DetectStreamFormat(s), 0);
}

TEST(Detect, AddedDetectorsAreAskedLastAndMayThrow) {
  int asked = 0;
  // The detector sees its own file type and a stream at position 0, the start of the data.
  AddedFormat added(101, "T1", [&](px::TPxStream& s, int tryingFormat) {
    ++asked;
    EXPECT_EQ(tryingFormat, 101);
    EXPECT_EQ(s.Position(), 0);
    uint8_t b = 0;
    s.Read(&b, 1);
    return b == 'Q';
  });
  // "QQQQ" matches no built-in test, so the added detector is asked and claims it.
  EXPECT_EQ(Detect(Text("QQQQ", 30)), 101);
  EXPECT_EQ(Detect(Text("BMQQ", 30)), px::ioBMP);
  // "BMQQ" was answered by the BMP test, so the detector has been asked once in total.
  EXPECT_EQ(asked, 1) << "a built-in test answered first";
  // 101 rejects "ZZZZ" since its first byte isn't 'Q', so the result rests on 102's throw, which
  // must yield 0.
  AddedFormat throwing(102, "T2", [](px::TPxStream&, int) -> bool { throw std::runtime_error("bad"); });
  EXPECT_EQ(Detect(Text("ZZZZ", 30)), 0) << "an exception ends detection with nothing found";
}

// Without verification the content decides; with it the extension must agree with the content, and
// for TIFF content the extension chooses between TIFF and RAW.
TEST(DetectFile, ExtensionAgreesOrDecides) {
  TempFolder folder;
  const auto png = Padded({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, 64);
  WriteFile(folder.Path() / "photo.jpg", png);
  WriteFile(folder.Path() / "photo.png", png);
  WriteFile(folder.Path() / "photo.xyz", png);
  WriteFile(folder.Path() / "shot.raw", TIFF({{256, 3, 1, 5}, {257, 3, 1, 7}}));
  WriteFile(folder.Path() / "shot.tif", TIFF({{256, 3, 1, 5}, {257, 3, 1, 7}}));
  AddedFormat added(103, "TST");
  // any.tst holds PNG bytes yet is verified as 103, a format registered without a detector.
  WriteFile(folder.Path() / "any.tst", png);
  struct Case {
    const char* File;
    bool Verify;
    int Want;
  } cases[] = {
      {"photo.jpg", false, px::ioPNG}, {"photo.jpg", true, 0}, {"photo.png", true, px::ioPNG},
      {"photo.xyz", false, px::ioPNG}, {"photo.xyz", true, 0}, {"shot.raw", true, px::ioRAW},
      {"shot.tif", true, px::ioTIFF},  {"any.tst", true, 103}, {"missing.png", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.File) + (c.Verify ? " verified" : ""));
    EXPECT_EQ(px::DetectFileFormat(folder.Path() / c.File, c.Verify), c.Want);
  }
  // A folder path and an empty path both give 0.
  EXPECT_EQ(px::DetectFileFormat(folder.Path(), false), 0) << "a folder is no file";
  EXPECT_EQ(px::DetectFileFormat("", false), 0);
}

}  // namespace
