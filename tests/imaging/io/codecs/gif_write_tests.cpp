// The GIF writer: the blocks it always writes, the palette from the quantizer, alpha as
// the last index, black-and-white output, round trips at every depth, an independent
// decoder's view of its files, and its failures.
#include <cstdlib>
#include <random>
#include <sstream>

#include "imaging/io/codecs/gif_format.h"
#include "imaging/io/codecs/gif_test_util.h"
#include "temp_folder.h"

namespace pxtest {
namespace {

using px::TIOParamsVals;
using px::TPxBitmap;

// The blocks of a file as the writer lays them out.
struct Written {
  // The six signature bytes exactly as read, so a shorter version string that the writer pads
  // keeps its trailing NULs.
  std::string version;
  // flags is the packed byte of the logical screen descriptor; its low three bits give the global
  // table's length.
  int width = 0, height = 0, flags = 0, background = 0, aspect = -1;
  std::vector<TRGB> table;
  bool hasControl = false;
  uint8_t control[4] = {};  // flags, delay low, delay high, transparent index
  px::TGIFImageDescriptor image;
  // The LZW minimum code size byte that comes before the image data's sub-blocks.
  int codeSize = 0;
  Bytes data;  // the image data's sub-blocks joined
  bool hasComment = false;
  // One string per comment sub-block, not per comment, so a 300-byte line shows up as a 255-byte
  // and a 45-byte entry.
  std::vector<std::string> comments;
  // True only when the 0x3B trailer is the very last byte of the file.
  bool trailerLast = false;
};

// Walks the header, the screen descriptor and the global table, then the blocks up to the trailer.
// Reads past the end yield 0, so a truncated file parses into zeros and ends cleanly. A later
// descriptor replaces image and codeSize, while its data is appended to data.
Written Parse(const Bytes& f) {
  Written w;
  size_t at = 0;
  // At the end, at stays at f.size(), which also stops the outer block loop.
  auto u8 = [&] { return at < f.size() ? f[at++] : uint8_t{0}; };
  auto u16 = [&] {
    // The low byte is read into its own variable because the operands of | may be evaluated in
    // either order; u8() | (u8() << 8) could read the high byte first.
    const int lo = u8();
    return lo | (u8() << 8);
  };
  // Hands each sub-block's bytes to each, up to the zero-length terminator. Example: 3, a, b, c, 0
  // calls each once with {a, b, c} and leaves at just past the 0. A chunk that runs past the end
  // is clipped.
  auto blocks = [&](auto&& each) {
    for (int len = u8(); len != 0 && at < f.size(); len = u8()) {
      each(Bytes(f.begin() + static_cast<std::ptrdiff_t>(at),
                 f.begin() + static_cast<std::ptrdiff_t>(std::min(at + len, f.size()))));
      at += len;
    }
  };
  for (int i = 0; i < 6; ++i) w.version.push_back(static_cast<char>(u8()));
  w.width = u16(), w.height = u16(), w.flags = u8(), w.background = u8(), w.aspect = u8();
  // The table length comes from the low three bits alone, without checking the 0x80 presence bit:
  // 7 gives 2 << 7 = 256 entries, 1 gives 4.
  for (int i = 0; i < (2 << (w.flags & 7)); ++i) {
    const uint8_t r = u8(), g = u8(), b = u8();
    // Rgb takes its bytes in file order R, G, B, so entries compare equal to the Rgb(...) values
    // the tests expect.
    w.table.push_back(Rgb(r, g, b));
  }
  while (at < f.size()) {
    const uint8_t block = u8();
    if (block == 0x3B) {
      w.trailerLast = at == f.size();
      break;
    }
    if (block == 0x21) {
      const uint8_t label = u8();
      if (label == 0xF9) {
        w.hasControl = true;
        // Only the first four data bytes are kept (flags, delay low, delay high, transparent
        // index); a later control extension overwrites them.
        blocks([&](const Bytes& b) { std::copy_n(b.begin(), std::min<size_t>(4, b.size()), w.control); });
      } else if (label == 0xFE) {
        w.hasComment = true;
        blocks([&](const Bytes& b) { w.comments.emplace_back(b.begin(), b.end()); });
      } else {
        // Other extensions, such as application blocks, are skipped through their sub-blocks.
        blocks([](const Bytes&) {});
      }
    } else if (block == 0x2C) {
      // Nine bytes: left, top, width and height as little-endian 16-bit values, then the packed
      // flags.
      uint8_t raw[9];
      for (auto& b : raw) b = u8();
      w.image = px::ParseGIFImageDescriptor(raw);
      w.codeSize = u8();
      blocks([&](const Bytes& b) { w.data.insert(w.data.end(), b.begin(), b.end()); });
    } else {
      // Stops at an unknown introducer rather than read image bytes as blocks.
      ADD_FAILURE() << "unexpected block " << int(block);
      break;
    }
  }
  return w;
}

// The indexes of the written frame, through the decoder.
Bytes IndexesOf(const Written& w) {
  // Filled with 0xEE so that pixels the decoder never writes stand out in comparisons.
  Bytes out(static_cast<size_t>(w.image.Width) * w.image.Height, 0xEE);
  const auto r = px::DecodeGIFLZW(w.data, w.codeSize, w.image.Width, w.image.Height, w.image.Interlaced(), out);
  EXPECT_TRUE(r.Ok) << r.Reason;
  return out;
}

// pixels is row-major and must hold at least w * h colours; i % w is the column and i / w the row.
std::unique_ptr<TPxBitmap> RgbPicture(int w, int h, const std::vector<TRGB>& pixels) {
  auto b = std::make_unique<TPxBitmap>();
  b->Allocate(w, h, px::px24RGB);
  for (int i = 0; i < w * h; ++i) b->SetPixel24RGB(i % w, i / w, pixels[static_cast<size_t>(i)]);
  return b;
}

TEST(GifWrite, AlwaysWritesControlAndCommentExtensionsAndTheTrailer) {
  const auto pic = RgbPicture(2, 1, {Rgb(1, 2, 3), Rgb(4, 5, 6)});
  // "GIF" has three characters, so the header pads it to six with NULs, as the version check below
  // expects.
  for (const char* version : {"GIF89a", "GIF87a", "GIF"}) {
    SCOPED_TRACE(version);
    TIOParamsVals p;
    p.GIF_Version = version;
    // Only 0x0203 fits the 16-bit delay field; likewise XPos 0x10005 becomes Left 5.
    p.GIF_DelayTime = 0x10203;  // low 16 bits
    p.GIF_Action = px::ioGIF_RestorePrev;
    p.GIF_XPos = 0x10005, p.GIF_YPos = 7;
    p.GIF_Interlaced = true;
    const Written w = Parse(Encode(*pic, p));
    EXPECT_EQ(w.version, std::string(version) + std::string(6 - std::strlen(version), '\0'));
    EXPECT_EQ(w.width, 2);
    // 0xF7: a global table is present, the colour resolution is 8 bits and the table has 2 << 7 =
    // 256 entries.
    EXPECT_EQ(w.flags, 0x80 | (7 << 4) | 7);  // 8 bits by default
    EXPECT_EQ(w.aspect, 0);
    EXPECT_EQ(w.table.size(), 256u);
    ASSERT_TRUE(w.hasControl);
    // The disposal method sits in bits 2 to 4 of the control flags, and the transparency bit stays
    // clear.
    EXPECT_EQ(w.control[0], px::ioGIF_RestorePrev << 2);
    EXPECT_EQ(w.control[1] | (w.control[2] << 8), 0x0203);
    EXPECT_EQ(w.image.Left, 5);
    EXPECT_EQ(w.image.Top, 7);
    EXPECT_TRUE(w.image.Interlaced());
    EXPECT_FALSE(w.image.HasLocalTable());
    EXPECT_EQ(w.codeSize, 8);
    EXPECT_TRUE(w.hasComment);
    // The comment extension is written even with no comments: it has only its terminator, so no
    // sub-blocks are parsed.
    EXPECT_TRUE(w.comments.empty());
    EXPECT_TRUE(w.trailerLast);
  }
}

TEST(GifWrite, FewColoursAreWrittenExactlyInOrderOfFirstAppearance) {
  const std::vector<TRGB> colours = {Rgb(200, 0, 0), Rgb(0, 0, 200), Rgb(0, 200, 0), Rgb(0, 0, 200),
                                     Rgb(9, 9, 9),   Rgb(200, 0, 0), Rgb(9, 9, 9),   Rgb(0, 200, 0)};
  const auto pic = RgbPicture(4, 2, colours);
  TIOParamsVals p;
  p.BitsPerSample = 2;
  p.GIF_Background = Rgb(0, 200, 0);
  p.GIF_TranspColor = Rgb(9, 9, 9);
  p.GIF_FlagTranspColor = true;
  Written w = Parse(Encode(*pic, p));
  // 2 << 1 = 4 table entries for 2 bits per sample.
  EXPECT_EQ(w.flags, 0x80 | (1 << 4) | 1);
  // First appearances in row order: red at 0, blue at 1, green at 2, grey at 4.
  EXPECT_EQ(w.table, (std::vector<TRGB>{Rgb(200, 0, 0), Rgb(0, 0, 200), Rgb(0, 200, 0), Rgb(9, 9, 9)}));
  EXPECT_EQ(w.background, 2);
  EXPECT_EQ(w.control[0] & 1, 1);
  EXPECT_EQ(w.control[3], 3);
  // Pixels red, blue, green, blue, grey, red, grey, green map to 0 1 2 1 3 0 3 2.
  EXPECT_EQ(IndexesOf(w), (Bytes{0, 1, 2, 1, 3, 0, 3, 2}));

  // Colours the picture lacks: index 255.
  p.GIF_Background = Rgb(1, 1, 1);
  p.GIF_TranspColor = Rgb(1, 1, 1);
  w = Parse(Encode(*pic, p));
  EXPECT_EQ(w.background, 255);
  EXPECT_EQ(w.control[3], 255);
  EXPECT_EQ(w.control[0] & 1, 1);  // 255 is no colour of a 4-entry table
}

TEST(GifWrite, AnAbsentTransparentColourDoesNotHideTheLastOf256Colours) {
  std::vector<TRGB> colours;
  // Rgb(i, 0, 7) for i from 0 to 255 gives 256 distinct colours, so the 16x16 picture fills every
  // table entry.
  for (int i = 0; i < 256; ++i) colours.push_back(Rgb(uint8_t(i), 0, 7));
  const auto pic = RgbPicture(16, 16, colours);
  TIOParamsVals p;
  p.GIF_FlagTranspColor = true;
  p.GIF_TranspColor = Rgb(1, 2, 3);
  const Written w = Parse(Encode(*pic, p));
  EXPECT_EQ(w.table[255], colours[255]);
  EXPECT_EQ(w.control[0] & 1, 0) << "index 255 is a colour in use";
}

TEST(GifWrite, AlphaBecomesTheLastIndexAt8Bits) {
  std::vector<TRGB> colours;
  for (int i = 0; i < 64; ++i) colours.push_back(Rgb(uint8_t(i * 4), uint8_t(255 - i), 3));
  const auto pic = RgbPicture(8, 8, colours);
  // Pixels with i % 3 == 0 get alpha 254, which this test expects to become transparent: 22 of the
  // 64.
  for (int i = 0; i < 64; ++i) pic->SetAlpha(i % 8, i / 8, i % 3 == 0 ? 254 : 255);
  TIOParamsVals p;
  const Written w = Parse(Encode(*pic, p));
  // Encode sets the transparency flag in p itself, because the picture has alpha.
  EXPECT_TRUE(p.GIF_FlagTranspColor);
  ASSERT_EQ(w.table.size(), 256u);
  EXPECT_EQ(w.control[0] & 1, 1);
  EXPECT_EQ(w.control[3], 255);
  EXPECT_EQ(w.table[255], TRGB{});
  const Bytes idx = IndexesOf(w);
  for (int i = 0; i < 64; ++i) {
    if (i % 3 == 0) {
      EXPECT_EQ(idx[i], 255) << i;
    } else {
      // The 64 opaque colours fit below index 255, so each one must come back exactly.
      ASSERT_LT(idx[i], 255) << i;
      EXPECT_EQ(w.table[idx[i]], colours[i]) << i;
    }
  }
}

TEST(GifWrite, OneBitWithAlphaKeepsBlackWhiteAndTransparencyApart) {
  // Black, white, and a transparent pixel of each: at one bit the transparent index would
  // have to be white's, so the file takes two bits: black, white, unused, transparent.
  TPxBitmap pic(4, 1, px::px1g);
  // High bit first, pixels 0 to 3 are black, white, black, white; the alpha below makes the last
  // two transparent.
  pic.Scanline(0)[0] = 0b01010000;
  pic.SetAlpha(0, 0, 255), pic.SetAlpha(1, 0, 255), pic.SetAlpha(2, 0, 0), pic.SetAlpha(3, 0, 0);
  TIOParamsVals p;
  p.BitsPerSample = 1;
  const Written w = Parse(Encode(pic, p));
  // Low bits of 1 give a 4-entry table, leaving index 3 free for transparency.
  EXPECT_EQ(w.flags & 7, 1);
  EXPECT_EQ(w.table, (std::vector<TRGB>{Rgb(0, 0, 0), Rgb(255, 255, 255), TRGB{}, TRGB{}}));
  EXPECT_EQ(w.control[0] & 1, 1);
  EXPECT_EQ(w.control[3], 3);
  EXPECT_EQ(IndexesOf(w), (Bytes{0, 1, 3, 3}));

  // After decoding, the mask holds 255 for opaque pixels and 0 for transparent ones.
  auto d = Decode(Encode(pic, p));
  ASSERT_TRUE(d->mask);
  EXPECT_EQ(d->mask->Pixel(1, 0), 255);
  EXPECT_EQ(d->mask->Pixel(3, 0), 0);
  EXPECT_EQ(d->bitmap.PixelAsRGB(1, 0), Rgb(255, 255, 255));
}

TEST(GifWrite, OneBitOutputSeparatesTwoColoursByGreyLevel) {
  struct Case {
    TRGB first, other;
    Bytes indexes;  // of first, other, first
  } cases[] = {
      {Rgb(10, 10, 10), Rgb(250, 0, 0), {0, 1, 0}},  // the other is lighter
      {Rgb(0, 250, 0), Rgb(250, 0, 0), {1, 0, 1}},   // the first is lighter: inverted
      {Rgb(0, 0, 100), Rgb(0, 0, 100), {}},          // one colour: the general conversion
  };
  for (const auto& c : cases) {
    const auto pic = RgbPicture(3, 1, {c.first, c.other, c.first});
    TIOParamsVals p;
    p.BitsPerSample = 1;
    const Written w = Parse(Encode(*pic, p));
    EXPECT_EQ(w.table, (std::vector<TRGB>{Rgb(0, 0, 0), Rgb(255, 255, 255)}));
    // GIF's minimum code size is at least 2, even for a 1-bit table.
    EXPECT_EQ(w.codeSize, 2);
    // For the one-colour case only the table and the code size are checked.
    if (!c.indexes.empty()) {
      EXPECT_EQ(IndexesOf(w), c.indexes);
    }
  }
}

// Pictures of at most 2^bits colours at awkward sizes; pixel formats the writer takes.
std::unique_ptr<TPxBitmap> RandomPicture(std::mt19937& rng, int w, int h, int bits, px::TPxPixelFormat format) {
  auto b = std::make_unique<TPxBitmap>();
  b->Allocate(w, h, format);
  // 2^bits random colours; the pixels below use only these, so the picture never has more than the
  // depth allows.
  std::vector<TRGB> palette(static_cast<size_t>(1) << bits);
  for (auto& c : palette) c = Rgb(uint8_t(rng()), uint8_t(rng()), uint8_t(rng()));
  if (format == px::px8p)
    for (size_t i = 0; i < palette.size(); ++i) b->SetPalette(static_cast<int>(i), palette[i]);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const auto i = static_cast<uint8_t>(rng() % palette.size());
      // px1g keeps only the low bit of the random index, so the picture has two levels.
      if (format == px::px1g) {
        b->SetPixel1g(x, y, i & 1);
      } else if (format == px::px8p) {
        b->SetPixel8(x, y, i);
      } else {
        b->SetPixel24RGB(x, y, palette[i]);
      }
    }
  return b;
}

struct RoundTrip {
  int bits, width, height;
  bool interlaced;
  px::TPxPixelFormat format;
};

// 8 depths x 8 sizes x 2 interlace modes make 128 cases. The format is px1g at 1 bit; otherwise
// px8p when width + bits is odd (bits 2, width 5 gives 7) and px24RGB when it is even.
std::vector<RoundTrip> RoundTrips() {
  std::vector<RoundTrip> cases;
  const std::pair<int, int> sizes[] = {{1, 1}, {2, 3}, {5, 2}, {7, 9}, {8, 1}, {9, 4}, {513, 3}, {33, 70}};
  for (int bits = 1; bits <= 8; ++bits)
    for (auto [w, h] : sizes)
      for (bool interlaced : {false, true})
        cases.push_back({bits, w, h, interlaced, bits == 1 ? px::px1g : (w + bits) % 2 ? px::px8p : px::px24RGB});
  return cases;
}

TEST(GifWrite, RoundTripsAtEveryDepthInterlacedOrNot) {
  // A fixed seed makes the pictures the same on every run.
  std::mt19937 rng(99);
  for (const RoundTrip& c : RoundTrips()) {
    SCOPED_TRACE(testing::Message() << c.bits << " bits " << c.width << "x" << c.height << " format " << int(c.format)
                                    << (c.interlaced ? " interlaced" : ""));
    auto pic = RandomPicture(rng, c.width, c.height, c.bits, c.format);
    TIOParamsVals p;
    p.BitsPerSample = c.bits;
    p.GIF_Interlaced = c.interlaced;
    const Bytes file = Encode(*pic, p);
    ASSERT_FALSE(file.empty());
    TIOParamsVals back;
    auto d = Decode(file, back);
    ASSERT_FALSE(d->aborted) << d->reason;
    EXPECT_EQ(back.BitsPerSample, std::max(c.bits, 1));
    EXPECT_EQ(back.GIF_Interlaced, c.interlaced);
    // Only 1-bit files decode to px1g; every other depth comes back as px24RGB.
    EXPECT_EQ(d->bitmap.PixelFormat(), c.bits == 1 ? px::px1g : px::px24RGB);
    // Comparing RGB bytes makes the source and decoded pixel formats irrelevant.
    EXPECT_EQ(RgbBytes(d->bitmap), RgbBytes(*pic));
  }
}

TEST(GifWrite, PillowReadsTheFilesAsWritten) {
  const char* python = "/usr/bin/python3";
  // The test is skipped when python3 cannot import PIL.
  if (std::system((std::string(python) + " -c 'import PIL' 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "no python3-pil to read the files with";
  TempFolder dir;
  std::mt19937 rng(5);
  std::vector<std::pair<std::string, Bytes>> expected;
  for (const RoundTrip& c : RoundTrips()) {
    auto pic = RandomPicture(rng, c.width, c.height, c.bits, c.format);
    TIOParamsVals p;
    p.BitsPerSample = c.bits;
    p.GIF_Interlaced = c.interlaced;
    // A comment is added so that Pillow also reads past a comment extension with sub-blocks.
    p.GIF_Comments = {"made by the GIF writer tests"};
    const Bytes file = Encode(*pic, p);
    const std::string name = "f" + std::to_string(expected.size()) + ".gif";
    std::ofstream(dir.Path() / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    expected.emplace_back(name, RgbBytes(*pic));
  }
  // One line per file: name, then the RGB bytes in hex.
  const auto script = dir.Path() / "read.py";
  // The script prints each file's name and its RGB bytes in lowercase hex, in argument order, and
  // the output is redirected to out.txt.
  std::ofstream(script) << "import sys, os\nfrom PIL import Image\n"
                           "for n in sys.argv[2:]:\n"
                           "    im = Image.open(os.path.join(sys.argv[1], n)); im.load()\n"
                           "    print(n, im.convert('RGB').tobytes().hex())\n";
  std::string cmd = std::string(python) + " " + script.string() + " " + dir.Path().string();
  for (const auto& e : expected) cmd += " " + e.first;
  cmd += " > " + (dir.Path() / "out.txt").string();
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream in(dir.Path() / "out.txt");
  std::string name, hex;
  size_t seen = 0;
  while (in >> name >> hex) {
    const auto it = std::find_if(expected.begin(), expected.end(), [&](const auto& e) { return e.first == name; });
    ASSERT_NE(it, expected.end());
    std::ostringstream want;
    // Lowercase digits match Python's bytes.hex(), so the strings compare directly.
    for (uint8_t b : it->second) want << "0123456789abcdef"[b >> 4] << "0123456789abcdef"[b & 15];
    EXPECT_EQ(hex, want.str()) << name;
    ++seen;
  }
  // Every written file must appear in Pillow's output.
  EXPECT_EQ(seen, expected.size());
}

TEST(GifWrite, PalettePicturesKeepTheirIndexesUnlessTheyPassTheTable) {
  // px8p at 2 bits: indexes 0..3 are kept as they are (palette order, not appearance).
  TPxBitmap pic(4, 1, px::px8p);
  for (int i = 0; i < 256; ++i) pic.SetPalette(i, Rgb(uint8_t(i), 1, 2));
  // Indexes 3, 2, 1, 0 from left to right; the palette maps index i to Rgb(i, 1, 2).
  for (int x = 0; x < 4; ++x) pic.SetPixel8(x, 0, static_cast<uint8_t>(3 - x));
  TIOParamsVals p;
  p.BitsPerSample = 2;
  Written w = Parse(Encode(pic, p));
  EXPECT_EQ(IndexesOf(w), (Bytes{3, 2, 1, 0}));
  EXPECT_EQ(w.table[3], Rgb(3, 1, 2));

  // An index of 4 or more has no entry in a 4-entry table: the colours are quantized.
  pic.SetPixel8(0, 0, 200);
  w = Parse(Encode(pic, p));
  const Bytes idx = IndexesOf(w);
  for (int x = 0; x < 4; ++x) EXPECT_EQ(w.table[idx[x]], pic.PixelAsRGB(x, 0)) << x;
}

TEST(GifWrite, OtherFormatsAreWrittenThroughTheirColours) {
  TPxBitmap grey(3, 1, px::px8g);
  // Greys 0, 128 and 255 must come back as the same RGB levels.
  grey.SetPixel8(0, 0, 0), grey.SetPixel8(1, 0, 128), grey.SetPixel8(2, 0, 255);
  TIOParamsVals p;
  auto d = Decode(Encode(grey, p));
  ASSERT_FALSE(d->aborted) << d->reason;
  EXPECT_EQ(d->bitmap.PixelAsRGB(1, 0), Rgb(128, 128, 128));
  EXPECT_EQ(d->bitmap.PixelAsRGB(2, 0), Rgb(255, 255, 255));
}

TEST(GifWrite, CommentLinesAreSubBlocksOfLatin1) {
  const auto pic = RgbPicture(1, 1, {Rgb(1, 1, 1)});
  TIOParamsVals p;
  const std::string longLine(300, 'x');
  // The empty line is dropped. UTF-8 é becomes the Latin-1 byte 0xE9 and €, which has no Latin-1
  // byte, becomes '?'. The 300-byte line is split into 255 and 45.
  p.GIF_Comments = {"one", "", "caf\xC3\xA9 \xE2\x82\xAC", longLine};
  const Written w = Parse(Encode(*pic, p));
  EXPECT_EQ(w.comments, (std::vector<std::string>{"one", "caf\xE9 ?", std::string(255, 'x'), std::string(45, 'x')}));
  TIOParamsVals back;
  Decode(Encode(*pic, p), back);
  // Read back, the second comment is UTF-8 again, with the '?' kept.
  EXPECT_EQ(back.GIF_Comments[1], "caf\xC3\xA9 ?");
}

// Takes at most `room` bytes, then writes nothing more.
class ShortStream : public px::TPxMemoryStream {
 public:
  explicit ShortStream(int64_t room) : fRoom(room) {}
  // Cuts each write to the room left before the current position. Example: room 10, position 8,
  // count 5 gives n = 2. A short count is what the writer must treat as a failure.
  int64_t Write(const void* buffer, int64_t count) override {
    const int64_t n = std::clamp<int64_t>(fRoom - Position(), 0, count);
    return px::TPxMemoryStream::Write(buffer, n);
  }

 private:
  int64_t fRoom;
};

TEST(GifWrite, FailuresSetTheAbortFlag) {
  const auto pic = RgbPicture(40, 40, std::vector<TRGB>(1600, Rgb(3, 4, 5)));
  // The size of a complete file, written to an unlimited stream.
  const size_t whole = [&] {
    TIOParamsVals p;
    return Encode(*pic, p).size();
  }();
  // Every limit fails, from nothing at all up to one byte short of the whole file.
  for (int64_t room : {int64_t{0}, int64_t{10}, int64_t{800}, static_cast<int64_t>(whole) - 1}) {
    SCOPED_TRACE(room);
    ShortStream s(room);
    bool aborted = false;
    px::TProgressRec progress;
    progress.Aborting = &aborted;
    TIOParamsVals p;
    px::EncodeGIFStream(s, *pic, p, progress);
    EXPECT_TRUE(aborted);
  }

  // No encoder: nothing after the image descriptor.
  TIOParamsVals p;
  p.GIF_LZWCompFunc = nullptr;
  // The default encoder is process-wide, so it is saved here and put back right after the call for
  // the tests that follow.
  const px::TGIFLZWCompFunc saved = px::DefaultGIFLZWCompFunc();
  px::DefaultGIFLZWCompFunc() = nullptr;
  px::TPxMemoryStream s;
  bool aborted = false;
  px::TProgressRec progress;
  progress.Aborting = &aborted;
  std::string reason;
  progress.FailReason = &reason;
  px::EncodeGIFStream(s, *pic, p, progress);
  px::DefaultGIFLZWCompFunc() = saved;
  EXPECT_TRUE(aborted);
  // 6 signature + 7 screen descriptor bytes, a 256 x 3 table, the 8-byte control extension and the
  // 10-byte image descriptor: 799 bytes.
  EXPECT_EQ(s.Size(), 13 + 3 * 256 + 8 + 10);
  EXPECT_NE(reason.find("encoder"), std::string::npos);

  // Too wide for the 16-bit fields, or nothing to write.
  TPxBitmap wide(65536, 1, px::px24RGB);
  TIOParamsVals pw;
  std::string why;
  EXPECT_TRUE(Encode(wide, pw, &why).empty());
  EXPECT_NE(why.find("65535"), std::string::npos);
  // An empty bitmap yields no file at all.
  TPxBitmap none;
  EXPECT_TRUE(Encode(none, pw).empty());
}

}  // namespace
}  // namespace pxtest
