// The public GIF conformance files: Pillow's hashes in expected.tsv, the pygif suite's
// expected frames, and the malformed files, read through the composing load.
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>

#include "imaging/io/codecs/gif_test_util.h"
#include "imaging/io/codecs/text_conv.h"
#include "temp_folder.h"

namespace pxtest {
namespace {

namespace fs = std::filesystem;
using px::TIOParamsVals;

// Files this reader refuses, by a rule of its own, with a word of the reason it gives.
const std::map<std::string, std::string> kRefused = {
    {"gif/pygif-suite/max-codes.gif", "LZW"},
    // Minimum code sizes outside 2 to 9.
    {"gif/issue_2811.gif", "LZW"},
    {"gif/set_hsts.gif", "LZW"},
    // A code past the table, after all pixels or before.
    {"gif/pixel-data-too-much-bad-lzw.gif", "LZW"},
    {"gif/pygif-suite/invalid-code.gif", "LZW"},
    {"gif/pygif-suite/overflow-codes.gif", "LZW"},
    {"gif/pygif-suite/overflow-codes-max.gif", "LZW"},
    // A palette frame above 65000 pixels with less than 2000 bytes after it.
    {"gif/pygif-suite/max-width.gif", "65000"},
    {"gif/pygif-suite/max-height.gif", "65000"},
    // Frames without pixels.
    {"gif/zero-width-frame.gif", "no pixels"},
    {"gif/issue-96-small-codesize.gif", "no pixels"},
    {"gif/pygif-suite/image-zero-width.gif", "no pixels"},
    {"gif/pygif-suite/image-zero-height.gif", "no pixels"},
    {"gif/pygif-suite/image-zero-size.gif", "no pixels"},
    // Frames far larger than their data could fill.
    {"gif/decompression_bomb.gif", "larger than its data"},
    {"gif/issue-96-small-codesize-2.gif", "larger than its data"},
    // No frame at all.
    {"gif/no-frames.gif", "no frame"},
    {"gif/pygif-suite/no-data.gif", "no frame"},
    {"gif/pygif-suite/zero-width.gif", "no frame"},
    {"gif/pygif-suite/zero-height.gif", "no frame"},
    {"gif/pygif-suite/zero-size.gif", "no frame"},
    {"gif/pygif-suite/max-size.gif", "no frame"},
};

// Files read whose RGB differs from Pillow's by a rule of this reader.
const std::map<std::string, std::string> kOwnRule = {
    // One frame smaller than (or outside) the logical screen is read at its own size.
    {"gif/first_frame_transparency.gif", "frame size"},
    {"gif/metadata-empty.gif", "frame size"},
    {"gif/metadata-full.gif", "frame size"},
    {"gif/small-frame-interlaced.gif", "frame size"},
    {"gif/oob.gif", "frame size"},
    {"gif/pygif-suite/image-inside-bg.gif", "frame size"},
    {"gif/pygif-suite/image-outside-bg.gif", "frame size"},
    {"gif/pygif-suite/image-overlap-bg.gif", "frame size"},
    {"gif/pygif-suite/missing-pixels.gif", "frame size"},
    // The screen is as large as the larger of itself and the frame, not the frame's far edge.
    {"gif/frame-out-of-bounds.gif", "screen size"},
    // A transparent pixel of a composed frame shows the background colour (and is
    // transparent in the alpha), where Pillow shows the transparent entry's colour.
    {"gif/transparent_dispose.gif", "transparent pixels"},
};

// Pillow's reading and ImageMagick's; where they disagree, matching either will do.
struct TsvRow {
  std::string width, height, rgbSha, imSha;
};

std::map<std::string, TsvRow> ReadExpected(const fs::path& corpus) {
  std::map<std::string, TsvRow> rows;
  std::ifstream tsv(corpus / "expected.tsv");
  std::string line;
  std::getline(tsv, line);
  while (std::getline(tsv, line)) {
    std::vector<std::string> f;
    std::stringstream ss(line);
    for (std::string x; std::getline(ss, x, '\t');) f.push_back(x);
    f.resize(std::max<size_t>(f.size(), 11));
    if (f[0].rfind("gif/", 0) == 0) rows[f[0]] = {f[1], f[2], f[4], f[9]};
  }
  return rows;
}

std::vector<std::string> GifFiles(const fs::path& corpus, bool bad) {
  std::vector<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(corpus / "gif")) {
    if (!e.is_regular_file() || e.path().extension() != ".gif") continue;
    const std::string rel = fs::relative(e.path(), corpus).string();
    if ((rel.find("/bad/") != std::string::npos) == bad) files.push_back(rel);
  }
  std::sort(files.begin(), files.end());
  return files;
}

class GifCorpus : public testing::Test {
 protected:
  void SetUp() override {
    fCorpus = CorpusDir();
    if (fCorpus.empty() || !fs::is_directory(fCorpus / "gif"))
      GTEST_SKIP() << "no conformance corpus at ../shared/corpus beside the checkout";
  }
  fs::path fCorpus;
};

TEST_F(GifCorpus, FilesMatchPillowOrFollowTheReadersOwnRules) {
  const auto expected = ReadExpected(fCorpus);
  int compared = 0;
  for (const std::string& file : GifFiles(fCorpus, false)) {
    SCOPED_TRACE(file);
    TIOParamsVals p;
    auto d = Load(ReadFile(fCorpus / file), p);
    if (auto it = kRefused.find(file); it != kRefused.end()) {
      EXPECT_TRUE(d->aborted);
      EXPECT_NE(d->reason.find(it->second), std::string::npos) << d->reason;
      continue;
    }
    ASSERT_FALSE(d->aborted) << d->reason;
    const auto row = expected.find(file);
    if (row == expected.end() || row->second.rgbSha.size() != 64 || kOwnRule.count(file)) continue;
    EXPECT_EQ(std::to_string(d->bitmap.Width()) + "x" + std::to_string(d->bitmap.Height()),
              row->second.width + "x" + row->second.height);
    const std::string ours = Sha256Hex(RgbBytes(d->bitmap));
    if (ours != row->second.imSha) {
      EXPECT_EQ(ours, row->second.rgbSha);
    }
    ++compared;
  }
  EXPECT_GT(compared, 90);
}

TEST_F(GifCorpus, FilesOfOwnRulesAgreeWithPillowWhereOpaque) {
  // The files whose hash differs by a rule of this reader: every opaque pixel must still
  // be Pillow's pixel at the same place on the screen.
  const char* python = "/usr/bin/python3";
  if (std::system((std::string(python) + " -c 'import PIL' 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "no python3-pil to compare with";
  TempFolder dir;
  std::string cmd = std::string(python) +
                    " -c \"import sys\nfrom PIL import Image\nfor n in sys.argv[1:]:\n"
                    "    im = Image.open(n).convert('RGB')\n"
                    "    print(n, im.size[0], im.size[1], im.tobytes().hex())\"";
  for (const auto& [file, rule] : kOwnRule) cmd += " " + (fCorpus / file).string();
  cmd += " > " + (dir.Path() / "pillow.txt").string();
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream in(dir.Path() / "pillow.txt");
  std::string path, hex;
  int w = 0, h = 0, files = 0;
  while (in >> path >> w >> h >> hex) {
    SCOPED_TRACE(path);
    TIOParamsVals p;
    auto d = Load(ReadFile(path), p);
    ASSERT_FALSE(d->aborted) << d->reason;
    int compared = 0, wrong = 0;
    for (int y = 0; y < d->bitmap.Height(); ++y)
      for (int x = 0; x < d->bitmap.Width(); ++x) {
        const int sx = x + p.GIF_XPos, sy = y + p.GIF_YPos;
        if (sx >= w || sy >= h || (d->mask && d->mask->Pixel(x, y) != 255)) continue;
        const TRGB c = d->bitmap.PixelAsRGB(x, y);
        const size_t at = (static_cast<size_t>(sy) * w + sx) * 6;
        const auto byte = [&](size_t i) {
          return static_cast<uint8_t>(std::stoi(hex.substr(at + 2 * i, 2), nullptr, 16));
        };
        ++compared;
        if (!(c == Rgb(byte(0), byte(1), byte(2))) && wrong++ == 0) {
          ADD_FAILURE() << "first wrong pixel " << x << "," << y;
        }
      }
    if (p.GIF_XPos < w && p.GIF_YPos < h) {
      EXPECT_GT(compared, 0);
    }
    ++files;
  }
  EXPECT_EQ(files, static_cast<int>(kOwnRule.size()));
}

TEST_F(GifCorpus, MalformedFilesEndCleanly) {
  // Each must load, or stop with the abort flag, without reading or writing out of bounds
  // (the sanitizer build checks that) and without hanging.
  int aborted = 0;
  const auto files = GifFiles(fCorpus, true);
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    const Bytes bytes = ReadFile(fCorpus / file);
    TIOParamsVals p;
    auto d = Load(bytes, p);
    if (d->aborted) {
      ++aborted;
      EXPECT_FALSE(d->reason.empty());
    } else {
      EXPECT_FALSE(d->bitmap.IsEmpty());
    }
    for (int index = 0; index < 3; ++index) {
      TIOParamsVals q;
      q.GIF_ImageIndex = index;
      Decode(bytes, q, index == 2);
    }
  }
  EXPECT_GE(files.size(), 8u);
  EXPECT_GT(aborted, 0);
}

// The pygif suite: <test>.conf names the file, the screen, the comment and the frames,
// each frame an RGBA picture of the whole screen.
struct Conf {
  std::map<std::string, std::map<std::string, std::string>> sections;
  const std::string& Get(const std::string& section, const std::string& key) const {
    static const std::string none;
    const auto s = sections.find(section);
    if (s == sections.end()) return none;
    const auto k = s->second.find(key);
    return k == s->second.end() ? none : k->second;
  }
};

Conf ReadConf(const fs::path& path) {
  Conf conf;
  std::ifstream in(path);
  std::string section;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      section = line.substr(1, line.find(']') - 1);
      continue;
    }
    const size_t eq = line.find(" = ");
    if (eq != std::string::npos)
      conf.sections[section][line.substr(0, eq)] = line.substr(eq + 3);
    else if (line.back() == '=')
      conf.sections[section][line.substr(0, line.find(' '))] = "";
  }
  return conf;
}

// What the comment key holds: the text between quotes, \xNN escapes decoded (to UTF-8).
std::string ConfText(std::string v) {
  if (v.size() >= 2 && v.front() == '\'' && v.back() == '\'') v = v.substr(1, v.size() - 2);
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] == '\\' && i + 3 < v.size() && v[i + 1] == 'x') {
      out.push_back(static_cast<char>(std::stoi(v.substr(i + 2, 2), nullptr, 16)));
      i += 3;
    } else {
      out.push_back(v[i]);
    }
  }
  return out;
}

// Files the suite expects no picture from, that this reader still reads.
const std::set<std::string> kPygifReadAnyway = {
    "invalid-colors",  // indexes past the colour table are black here
    "plain-text",      // the plain-text extension is skipped, the image after it read
};

// Several images shown as one frame: the first image alone is this reader's frame 0, so
// it is not the suite's first frame.
const std::set<std::string> kPygifOneFrameOfImages = {"images-combine", "images-overlap", "high-color",
                                                      "dispose-restore-previous"};

TEST_F(GifCorpus, PygifSuiteFirstFrames) {
  const fs::path suite = fCorpus / "gif/pygif-suite";
  std::ifstream tests(suite / "TESTS");
  int checked = 0;
  for (std::string name; std::getline(tests, name);) {
    if (name.empty()) continue;
    SCOPED_TRACE(name);
    const Conf conf = ReadConf(suite / (name + ".conf"));
    const std::string file = "gif/pygif-suite/" + conf.Get("config", "input");
    TIOParamsVals p;
    auto d = Load(ReadFile(fCorpus / file), p);
    const std::string frames = conf.Get("config", "frames");

    if (kRefused.count(file)) {
      EXPECT_TRUE(d->aborted) << "refused by this reader's rules";
      continue;
    }
    if (frames.empty() && !kPygifReadAnyway.count(name)) {
      EXPECT_TRUE(d->aborted) << "the suite expects no picture";
      continue;
    }
    ASSERT_FALSE(d->aborted) << d->reason;
    EXPECT_EQ(p.GIF_Version, conf.Get("config", "version"));
    EXPECT_EQ(std::to_string(p.GIF_WinWidth), conf.Get("config", "width"));
    EXPECT_EQ(std::to_string(p.GIF_WinHeight), conf.Get("config", "height"));
    if (const std::string& c = conf.Get("config", "comment"); !c.empty()) {
      std::string joined;
      for (const auto& line : p.GIF_Comments) joined += line;
      // The file's bytes come back as Latin-1; the suite shows them as UTF-8 where they
      // are, else as Latin-1. A comment of a zero byte alone is no line at all.
      const std::string want = ConfText(c);
      const std::string bytes = px::Utf8ToLatin1(joined).value_or("?");
      if (want == std::string(1, '\0')) {
        EXPECT_EQ(joined, "");
      } else if (bytes != want) {
        EXPECT_EQ(bytes, px::Utf8ToLatin1(want).value_or("?"));
      }
    }
    if (frames.empty() || kPygifOneFrameOfImages.count(name)) continue;

    const std::string frame0 = frames.substr(0, frames.find(','));
    if (const std::string& delay = conf.Get(frame0, "delay"); !delay.empty()) {
      EXPECT_EQ(std::to_string(p.GIF_DelayTime), delay);
    }
    const Bytes rgba = ReadFile(suite / conf.Get(frame0, "pixels"));
    const int sw = p.GIF_WinWidth, sh = p.GIF_WinHeight;
    ASSERT_EQ(rgba.size(), static_cast<size_t>(sw) * sh * 4);
    // The picture lies on the screen at the frame's place (0, 0 once composed).
    int compared = 0, wrong = 0;
    for (int y = 0; y < d->bitmap.Height(); ++y)
      for (int x = 0; x < d->bitmap.Width(); ++x) {
        const int sx = x + p.GIF_XPos, sy = y + p.GIF_YPos;
        if (sx >= sw || sy >= sh || kPygifReadAnyway.count(name)) continue;
        const uint8_t* want = &rgba[(static_cast<size_t>(sy) * sw + sx) * 4];
        const bool opaque = !d->mask || d->mask->Pixel(x, y) == 255;
        ++compared;
        const bool ok =
            opaque ? want[3] == 255 && d->bitmap.PixelAsRGB(x, y) == Rgb(want[0], want[1], want[2]) : want[3] == 0;
        if (!ok && wrong++ == 0) {
          ADD_FAILURE() << "first wrong pixel " << x << "," << y;
        }
      }
    const bool outside = p.GIF_XPos >= sw || p.GIF_YPos >= sh;
    if (!kPygifReadAnyway.count(name) && !outside) {
      EXPECT_GT(compared, 0);
    }
    ++checked;
  }
  EXPECT_GT(checked, 50);
}

}  // namespace
}  // namespace pxtest
