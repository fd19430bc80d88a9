#pragma once

// Shared pieces of the processing tests: a bare view with an optional selection, an event
// recorder, and slow, obvious pixel access for reference implementations.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "imaging/buffer/bitmap_test_util.h"
#include "imaging/proc/imageproc.h"
#include "imaging/viewbase/pxview.h"

namespace pxtest {

// A view without layers that shows one picture and may hold a selection; it saves the
// selection to a stream as its raw mask bytes.
class TestView : public px::TPxView {
 public:
  px::TPxBitmap* PxBitmap() override { return &picture; }
  void Update() override { ++updates; }
  px::TPxMask* SelectionMask() override { return selection.IsEmpty() ? nullptr : &selection; }
  bool SaveSelectionToStream(px::TPxStream& stream) override {
    const int32_t size[2] = {selection.Width(), selection.Height()};
    stream.Write(size, sizeof size);
    for (int y = 0; y < selection.Height(); ++y) stream.Write(selection.Scanline(y), selection.RowLen());
    return true;
  }
  void LoadSelectionFromStream(px::TPxStream& stream) override {
    int32_t size[2];
    if (!stream.ReadBuffer(size, sizeof size) || !selection.AllocateBits(size[0], size[1], 8)) return;
    for (int y = 0; y < size[1]; ++y) stream.ReadBuffer(selection.Scanline(y), selection.RowLen());
    selection.SyncRect();
  }

  // Selects a rectangle (inclusive bounds) of an 8-bit mask at the picture's size.
  void Select(int x1, int y1, int x2, int y2) {
    selection.AllocateBits(picture.Width(), picture.Height(), 8);
    selection.Fill(0);
    for (int y = y1; y <= y2; ++y)
      for (int x = x1; x <= x2; ++x) selection.SetPixel(x, y, 255);
    selection.SyncRect();
  }

  px::TPxBitmap picture;
  px::TPxMask selection;
  int updates = 0;
};

// Records the progress values and finish notifications of a processing object.
struct EventLog {
  explicit EventLog(px::TImageProc& proc) {
    proc.OnProgress = [this](px::TObject*, int per) { progress.push_back(per); };
    proc.OnFinishWork = [this](px::TObject*) { ++finished; };
    proc.OnSaveUndo = [this](px::TObject*, px::TPxUndoSource s) { saved.push_back(s); };
  }
  std::vector<int> progress;
  int finished = 0;
  std::vector<px::TPxUndoSource> saved;
};

// A picture of the given size and format in memory, filled with seeded random bytes.
inline std::unique_ptr<px::TPxBitmap> RandomPicture(int w, int h, px::TPxPixelFormat f, uint32_t seed) {
  auto b = MakeIn(w, h, f, px::pxMemory);
  FillRandom(*b, seed);
  if (f == px::px8p)
    for (int i = 0; i < 256; ++i) b->SetPalette(i, px::TRGB{uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)});
  return b;
}

// The bytes of one pixel (one byte 0 or 1 for px1g), read the slow way.
inline std::vector<uint8_t> PixelAt(px::TPxBitmap& b, int x, int y) {
  const uint8_t* row = b.Scanline(y);
  if (b.PixelFormat() == px::px1g) return {static_cast<uint8_t>((row[x >> 3] >> (7 - (x & 7))) & 1)};
  const int size = b.BitCount() / 8;
  return std::vector<uint8_t>(row + static_cast<int64_t>(x) * size, row + static_cast<int64_t>(x + 1) * size);
}

// Every pixel of got equals expected at the place map gives: map(x, y) of got names the
// pixel of expected it must hold.
template <typename Map>
testing::AssertionResult PixelsMapped(px::TPxBitmap& got, px::TPxBitmap& expected, Map map) {
  for (int y = 0; y < got.Height(); ++y) {
    for (int x = 0; x < got.Width(); ++x) {
      const auto [sx, sy] = map(x, y);
      const auto want = PixelAt(expected, sx, sy);
      const auto have = PixelAt(got, x, y);
      if (want != have)
        return testing::AssertionFailure()
               << "pixel (" << x << ", " << y << ") differs from source (" << sx << ", " << sy << ")";
    }
  }
  return testing::AssertionSuccess();
}

}  // namespace pxtest
