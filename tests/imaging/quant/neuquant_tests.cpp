// The neural-net way, checked against a plain, step-by-step rendering of the published
// method written here from its description: learning (contest with biased distances,
// moves of the winner and its neighbours, decay, step primes, unbias) and the search
// through the green index.
#include <gtest/gtest.h>

#include <cstdlib>

#include "imaging/quant/neuquant.h"
#include "quant_test_util.h"

namespace pxtest {
namespace {

using px::TPxBitmap;

// The learned palette, one scalar step at a time, reading pixels through Pixel24RGB.
std::vector<TRGB> ReferenceLearn(TPxBitmap& pic, int n, int f) {
  struct Neuron {
    int64_t c[3];  // blue, green, red, times 16
    int64_t freq, bias;
  };
  std::vector<Neuron> net(n);
  for (int i = 0; i < n; ++i) {
    const int64_t v = int64_t{i} * 4096 / n;
    net[i] = Neuron{{v, v, v}, 65536 / n, 0};
  }
  const int64_t w = pic.Width(), pixels = w * pic.Height(), length = 3 * pixels;
  const int64_t samples = length / (3 * f);
  const int64_t delta = std::max<int64_t>(samples / 100, 1);
  const int64_t step = length % 499 != 0 ? 499 : length % 491 != 0 ? 491 : length % 487 != 0 ? 487 : 503;
  int64_t alpha = 1024, radius = (n / 8) * 64;
  std::vector<int64_t> radPower;
  auto setRadius = [&] {
    int64_t rad = radius / 64;
    if (rad <= 1) rad = 0;
    radPower.assign(rad, 0);
    for (int64_t j = 0; j < rad; ++j) radPower[j] = alpha * (((rad * rad - j * j) * 256) / (rad * rad));
  };
  setRadius();
  auto move = [](Neuron& nr, const int64_t(&v)[3], int64_t factor, int64_t divisor) {
    for (int k = 0; k < 3; ++k) nr.c[k] -= factor * (nr.c[k] - v[k]) / divisor;  // truncating division
  };
  int64_t pos = 0;
  for (int64_t s = 0; s < samples; ++s) {
    const TRGB px = pic.Pixel24RGB(static_cast<int>(pos % w), static_cast<int>(pos / w));
    const int64_t v[3] = {px.b * 16, px.g * 16, px.r * 16};
    int64_t bestD = INT64_MAX, bestBiasD = INT64_MAX;
    int best = -1, winner = -1;
    for (int i = 0; i < n; ++i) {
      const int64_t d = std::abs(net[i].c[0] - v[0]) + std::abs(net[i].c[1] - v[1]) + std::abs(net[i].c[2] - v[2]);
      const int64_t biasD = d - (net[i].bias >> 12);  // arithmetic shift
      if (d < bestD) bestD = d, best = i;
      if (biasD < bestBiasD) bestBiasD = biasD, winner = i;
      const int64_t betaFreq = net[i].freq / 1024;
      net[i].freq -= betaFreq;
      net[i].bias += betaFreq * 1024;
    }
    net[best].freq += 64;
    net[best].bias -= 65536;
    move(net[winner], v, alpha, 1024);
    for (int k = 1; k < static_cast<int>(radPower.size()); ++k) {
      if (winner + k < n) move(net[winner + k], v, radPower[k], 1 << 18);
      if (winner - k >= 0) move(net[winner - k], v, radPower[k], 1 << 18);
    }
    pos = (pos + step) % pixels;
    if ((s + 1) % delta == 0) {
      alpha -= alpha / (30 + (f - 1) / 3);
      radius -= radius / 30;
      setRadius();
    }
  }
  std::vector<TRGB> palette(n);
  for (int i = 0; i < n; ++i) {
    uint8_t c[3];
    for (int k = 0; k < 3; ++k) c[k] = static_cast<uint8_t>(std::min<int64_t>((net[i].c[k] + 8) >> 4, 255));
    palette[i] = TRGB{c[0], c[1], c[2]};
  }
  return palette;
}

// The lookup as described: neurons sorted on green by selection sort, a start position per
// green value, and the walk up and down from there.
class ReferenceSearch {
 public:
  explicit ReferenceSearch(const std::vector<TRGB>& palette) {
    for (int i = 0; i < static_cast<int>(palette.size()); ++i)
      fSorted.push_back({palette[i].b, palette[i].g, palette[i].r, i});
    const int n = static_cast<int>(fSorted.size());
    int previous = 0, start = 0;
    for (int i = 0; i < n; ++i) {
      int smallest = i;
      for (int j = i + 1; j < n; ++j)
        if (fSorted[j].g < fSorted[smallest].g) smallest = j;
      std::swap(fSorted[i], fSorted[smallest]);
      const int g = fSorted[i].g;
      if (g != previous) {
        fStart[previous] = (start + i) / 2;
        for (int v = previous + 1; v < g; ++v) fStart[v] = i;
        previous = g;
        start = i;
      }
    }
    fStart[previous] = (start + n - 1) / 2;
    for (int v = previous + 1; v < 256; ++v) fStart[v] = n - 1;
  }

  int operator()(TRGB c) const {
    const int n = static_cast<int>(fSorted.size());
    int best = -1, bestD = 1000;
    int up = fStart[c.g], down = up - 1;
    bool goingUp = true, goingDown = true;
    auto visit = [&](const Entry& e, int greenAhead, bool& going) {
      if (greenAhead >= bestD) {
        going = false;
        return;
      }
      const int d = std::abs(e.g - c.g) + std::abs(e.b - c.b) + std::abs(e.r - c.r);
      if (d < bestD) bestD = d, best = e.index;
    };
    while ((goingUp && up < n) || (goingDown && down >= 0)) {
      if (goingUp && up < n) {
        visit(fSorted[up], fSorted[up].g - c.g, goingUp);
        ++up;
      }
      if (goingDown && down >= 0) {
        visit(fSorted[down], c.g - fSorted[down].g, goingDown);
        --down;
      }
    }
    return best;
  }

 private:
  struct Entry {
    int b, g, r, index;
  };
  std::vector<Entry> fSorted;
  int fStart[256] = {};
};

struct LearnCase {
  const char* name;
  int w, h, nCol, quality, f;
};

void PrintTo(const LearnCase& c, std::ostream* os) { *os << c.name; }

class NeuQuantLearnTest : public QuantTest, public testing::WithParamInterface<LearnCase> {};

TEST_P(NeuQuantLearnTest, PaletteAndLookupsMatchThePlainMethod) {
  const LearnCase& c = GetParam();
  px::QuantizerMethodSetting() = 0;
  px::QuantizerQualitySetting() = c.quality;
  auto photo = MakePhotoLike(c.w, c.h, static_cast<uint32_t>(c.nCol + c.w));
  std::vector<TRGB> palette(c.nCol + 1, kUntouched);
  TPxQuantizer q(*photo, palette, c.nCol);
  ASSERT_EQ(q.Way(), TPxQuantizer::qwNeuralNet);
  EXPECT_EQ(q.SamplingFactor(), c.f);
  const std::vector<TRGB> expected = ReferenceLearn(*photo, c.nCol, c.f);
  ASSERT_EQ(std::vector<TRGB>(palette.begin(), palette.begin() + c.nCol), expected);
  EXPECT_EQ(palette[c.nCol], kUntouched);

  // Every pixel twice (the second time from the remembered answers), then colours
  // all over the cube.
  const ReferenceSearch search(expected);
  const std::vector<TRGB> pixels = PixelsOf(*photo);
  for (int pass = 0; pass < 2; ++pass)
    for (TRGB p : pixels) ASSERT_EQ(q.ColorToIndex(p), search(p)) << testing::PrintToString(p) << " pass " << pass;
  std::mt19937 gen(11);
  for (int i = 0; i < 20000; ++i) {
    const TRGB p{uint8_t(gen()), uint8_t(gen()), uint8_t(gen())};
    ASSERT_EQ(q.ColorToIndex(p), search(p)) << testing::PrintToString(p);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, NeuQuantLearnTest,
                         testing::Values(
                             // 1000 pixels: every pixel is a sample (f = 1), step 499.
                             LearnCase{"Small256", 40, 25, 256, -1, 1},
                             // Fewer pixels than the step: the position wraps around the picture more than once.
                             LearnCase{"TinyPicture", 20, 10, 16, -1, 1},
                             // 1497 pixels, a multiple of 499: step 491.
                             LearnCase{"MultipleOf499", 499, 3, 64, -1, 1},
                             // 245009 = 499 x 491 pixels: step 487, f = round(21.35 + 2) = 23.
                             LearnCase{"MultipleOf499And491", 499, 491, 256, -1, 23},
                             // Two neurons: the radius is 0 from the start, so no neighbours move.
                             LearnCase{"TwoNeurons", 100, 100, 2, 50, 15},
                             // Every pixel of a bigger picture through the quality setting.
                             LearnCase{"Quality100", 200, 150, 256, 100, 1},
                             // Nets that do not fill whole vectors, and one too big for the packed contest.
                             LearnCase{"OddSize", 90, 70, 203, 70, 9}, LearnCase{"BigNet", 150, 100, 1100, 40, 18}),
                         [](const testing::TestParamInfo<LearnCase>& info) { return std::string(info.param.name); });

// The remembered answers are the plain search's answers, pixel by pixel, for a net learnt
// on its own from the same picture.
TEST_F(QuantTest, RememberedAnswersEqualThePlainSearch) {
  px::QuantizerQualitySetting() = 80;
  auto photo = MakePhotoLike(300, 200, 5);
  auto palette = FreshPalette();
  TPxQuantizer q(*photo, palette, 256);
  ASSERT_EQ(q.Way(), TPxQuantizer::qwNeuralNet);
  px::TNeuQuant net(*photo, 256, q.SamplingFactor());
  for (int i = 0; i < 256; ++i) ASSERT_EQ(net.Color(i), palette[i]) << i;
  for (int pass = 0; pass < 2; ++pass)
    for (TRGB p : PixelsOf(*photo)) ASSERT_EQ(q.ColorToIndex(p), net.Search(p)) << testing::PrintToString(p);
  // The vector scan against the walk, away from the picture's colours too.
  for (int r = 0; r < 256; r += 3)
    for (int g = 0; g < 256; g += 5)
      for (int b = 0; b < 256; b += 7) {
        const TRGB p{uint8_t(b), uint8_t(g), uint8_t(r)};
        ASSERT_EQ(net.QuickSearch(p), net.Search(p)) << testing::PrintToString(p);
      }
}

}  // namespace
}  // namespace pxtest
