#pragma once

// Shared pieces of the picture buffer tests: a fixture that gives every test its own
// temporary folder and clean storage settings, and helpers that fill and compare rows.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "imaging/buffer/pxbitmap.h"
#include "imaging/buffer/pxmemory.h"
#include "imaging/buffer/settings.h"
#include "temp_folder.h"

namespace px {
// Readable names in test output instead of raw enumeration bytes.
inline void PrintTo(TPxPixelFormat f, std::ostream* os) {
  static const char* const names[] = {"pxnull", "px1g",   "px8p",    "px8g",     "px16g",  "px24RGB",
                                      "px32f",  "pxCMYK", "px48RGB", "pxCIELab", "px32RGB"};
  *os << (IsValidPixelFormat(f) ? names[f] : "invalid");
}
inline void PrintTo(TPxLocation l, std::ostream* os) {
  *os << (l == pxMemory ? "pxMemory" : l == pxFile ? "pxFile" : "pxTBitmap");
}
}  // namespace px

namespace pxtest {

using Rows = std::vector<std::vector<uint8_t>>;

inline const char* LocationName(px::TPxLocation l) {
  return l == px::pxMemory ? "Memory" : l == px::pxFile ? "File" : "TBitmap";
}

inline const char* FormatName(px::TPxPixelFormat f) {
  static const char* const names[] = {"pxnull", "px1g",   "px8p",    "px8g",     "px16g",  "px24RGB",
                                      "px32f",  "pxCMYK", "px48RGB", "pxCIELab", "px32RGB"};
  return px::IsValidPixelFormat(f) ? names[f] : "invalid";
}

// Bytes of a row that hold pixels; the rest of RowLen is padding.
inline int64_t PixelBytes(const px::TPxBitmap& b) { return (int64_t{b.Width()} * b.BitCount() + 7) / 8; }

// Seeded random bytes in every row, padding included.
inline void FillRandom(px::TPxBitmap& b, uint32_t seed) {
  std::mt19937 gen(seed);
  for (int y = 0; y < b.Height(); ++y) {
    uint8_t* row = b.Scanline(y);
    for (int i = 0; i < b.RowLen(); ++i) row[i] = static_cast<uint8_t>(gen());
  }
}

// Copies of every row as the row accessor gives them: the pixel bytes, or the whole stride.
inline Rows CopyRows(px::TPxBitmap& b, bool withPadding = false) {
  const int64_t n = withPadding ? b.RowLen() : PixelBytes(b);
  Rows rows;
  for (int y = 0; y < b.Height(); ++y) {
    const uint8_t* row = b.Scanline(y);
    rows.emplace_back(row, row + n);
  }
  return rows;
}

// The picture's rows start with the given bytes (each expected row may be shorter than a row).
inline testing::AssertionResult RowsStartWith(px::TPxBitmap& b, const Rows& expected) {
  if (b.Height() != static_cast<int>(expected.size()))
    return testing::AssertionFailure() << "height " << b.Height() << ", expected " << expected.size();
  for (int y = 0; y < b.Height(); ++y) {
    const auto& want = expected[y];
    if (static_cast<int64_t>(want.size()) > b.RowLen())
      return testing::AssertionFailure() << "row " << y << " is shorter than expected";
    const uint8_t* row = b.Scanline(y);
    for (size_t i = 0; i < want.size(); ++i)
      if (row[i] != want[i])
        return testing::AssertionFailure()
               << "row " << y << " byte " << i << " is " << int(row[i]) << ", expected " << int(want[i]);
  }
  return testing::AssertionSuccess();
}

// Same size, format and pixel bytes (and padding too when asked).
inline testing::AssertionResult SamePixels(px::TPxBitmap& a, px::TPxBitmap& b, bool withPadding = false) {
  if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat())
    return testing::AssertionFailure() << a.Width() << "x" << a.Height() << " " << FormatName(a.PixelFormat()) << " vs "
                                       << b.Width() << "x" << b.Height() << " " << FormatName(b.PixelFormat());
  return RowsStartWith(b, CopyRows(a, withPadding));
}

// An allocated picture in the given storage (pxMemory or pxFile).
inline std::unique_ptr<px::TPxBitmap> MakeIn(int w, int h, px::TPxPixelFormat f, px::TPxLocation location) {
  auto b = std::make_unique<px::TPxBitmap>();
  b->SetMinFileSize(location == px::pxFile ? 1 : std::numeric_limits<int64_t>::max());
  EXPECT_TRUE(b->Allocate(w, h, f));
  EXPECT_EQ(b->Location(), location);
  return b;
}

// Every test gets a temporary folder of its own for file-backed pictures, and leaves the
// storage settings and the allocation hook as it found them. Temporary files are unlinked
// as soon as they are created, so the folder must be empty at the end.
class BufferTest : public testing::Test {
 protected:
  void SetUp() override {
    fSavedSettings = px::PxBitmapSettings();
    px::PxBitmapSettings().TempDirectory = fTemp.Path();
  }
  void TearDown() override {
    px::SetPxAllocationFailureHook({});
    px::PxBitmapSettings() = fSavedSettings;
    EXPECT_TRUE(fTemp.Entries().empty()) << "temporary files left in " << fTemp.Path();
  }

  // Pictures created from now on (including those the operations make along the way) go
  // to the given storage: a threshold of 1 byte sends everything to a file.
  void UseLocation(px::TPxLocation location) {
    px::PxBitmapSettings().DefaultMinFileSize = location == px::pxFile ? 1 : std::numeric_limits<int64_t>::max();
  }

  static std::unique_ptr<px::TPxBitmap> Make(int w, int h, px::TPxPixelFormat f, px::TPxLocation location) {
    return MakeIn(w, h, f, location);
  }

  TempFolder fTemp;
  px::TPxBitmapSettings fSavedSettings;
};

}  // namespace pxtest
