// Rotate: exact quarter and half turns for whole multiples of 90 degrees, the
// nearest-neighbour turn for any other angle. The alpha channel turns with the picture.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "imaging/proc/imageproc.h"
#include "imaging/proc/picture_util.h"
#include "platform/numeric.h"

namespace px {

namespace {

using TRowProgress = std::function<void(int per)>;

// Source rows a quarter turn holds at once when they come from a file.
constexpr int64_t kQuarterTurnBand = int64_t{64} << 20;

bool GetBit(const uint8_t* row, int x) { return (row[x >> 3] & (0x80 >> (x & 7))) != 0; }

void PutBit(uint8_t* row, int x, bool value) {
  const uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
  row[x >> 3] = value ? static_cast<uint8_t>(row[x >> 3] | bit) : static_cast<uint8_t>(row[x >> 3] & ~bit);
}

// Bytes of one pixel; 0 for the packed px1g.
int PixelSize(const TPxBitmap& b) { return b.BitCount() / 8; }

// Zeroes what follows the pixel bytes of a row, so a turned picture holds no stale bytes.
void ClearPadding(uint8_t* row, const TPxBitmap& b) {
  const int64_t used = (static_cast<int64_t>(b.Width()) * b.BitCount() + 7) / 8;
  std::memset(row + used, 0, static_cast<size_t>(b.RowLen() - used));
}

// The quarter and half turns of a whole multiple of 90 degrees, as 0, 90 (counter-
// clockwise), 180 or 270 (clockwise); false for any other angle.
bool ExactTurn(double angle, int& k) {
  if (std::trunc(angle) != angle) return false;
  const int64_t n = Round(angle);
  if (n % 90 != 0) return false;
  k = static_cast<int>(n % 360);  // keeps the sign of the angle
  if (k < 0) k += 360;
  return true;
}

// Result rows a quarter turn fills together from each source row, when the result is in
// memory (a file-backed result has one working row, so it is filled row by row).
constexpr int kQuarterTurnBlock = 16;

// Copies into result rows out[0 .. count - 1] (result rows r0 .. r0 + count - 1) their
// pixels from the source rows y0 .. y0 + rows.size() - 1. A result row is a source column:
// counter-clockwise, result (c, r) comes from source (W - 1 - r, c); clockwise, from
// source (r, H - 1 - c).
template <int Size>
void QuarterBlock(const std::vector<const uint8_t*>& rows, int y0, int h, int w, bool ccw, uint8_t* const* out, int r0,
                  int count) {
  for (size_t i = 0; i < rows.size(); ++i) {
    const int y = y0 + static_cast<int>(i);
    const int64_t column = static_cast<int64_t>(ccw ? y : h - 1 - y);
    const uint8_t* s = rows[i];
    for (int k = 0; k < count; ++k) {
      const int x = ccw ? w - 1 - (r0 + k) : r0 + k;
      if constexpr (Size == 0)
        PutBit(out[k], static_cast<int>(column), GetBit(s, x));
      else
        std::memcpy(out[k] + column * Size, s + static_cast<int64_t>(x) * Size, Size);
    }
  }
}

using TQuarterBlock = void (*)(const std::vector<const uint8_t*>&, int, int, int, bool, uint8_t* const*, int, int);

TQuarterBlock QuarterBlockFor(int size) {
  switch (size) {
    case 1: return &QuarterBlock<1>;
    case 2: return &QuarterBlock<2>;
    case 3: return &QuarterBlock<3>;
    case 4: return &QuarterBlock<4>;
    case 6: return &QuarterBlock<6>;
    default: return &QuarterBlock<0>;
  }
}

// Quarter turn into dst (H x W): counter-clockwise moves source (x, y) to (y, W - 1 - x),
// clockwise to (H - 1 - y, x). Source rows of a file-backed picture are held in bands, so
// a huge picture never needs to be in memory whole.
bool QuarterTurn(TPxBitmap& src, TPxBitmap& dst, bool ccw) {
  const int w = src.Width(), h = src.Height(), size = PixelSize(src);
  const TQuarterBlock copy = QuarterBlockFor(size);
  const int band =
      src.Location() == pxFile ? static_cast<int>(std::clamp<int64_t>(kQuarterTurnBand / src.RowLen(), 1, h)) : h;
  const int block = dst.Location() == pxFile ? 1 : kQuarterTurnBlock;
  std::vector<const uint8_t*> rows;
  uint8_t* out[kQuarterTurnBlock];
  // Rows written in an earlier band are read again (and a block of memory rows is held).
  const TPxRowWriter dstRows = dst.UpdateRows();
  for (int y0 = 0; y0 < h; y0 += band) {
    const int y1 = std::min(h, y0 + band);
    TStableRows stable(src);
    rows.clear();
    for (int y = y0; y < y1; ++y) {
      rows.push_back(stable.Row(y));
      if (!rows.back()) return false;
    }
    for (int r0 = 0; r0 < w; r0 += block) {
      const int count = std::min(block, w - r0);
      for (int k = 0; k < count; ++k) {
        out[k] = dstRows.Row(r0 + k);
        if (!out[k]) return false;
        if (y0 > 0) continue;
        // New rows: a px1g row is cleared before its bits are set, others lose padding.
        if (size == 0)
          std::memset(out[k], 0, static_cast<size_t>(dst.RowLen()));
        else
          ClearPadding(out[k], dst);
      }
      copy(rows, y0, h, w, ccw, out, r0, count);
    }
  }
  return true;
}

// Any other angle, nearest neighbour: result pixel (x, y) takes source (sx, sy) with
//   sx = Round((x - cx') cos a + cx) - Round((y - cy') sin a)
//   sy = Round((x - cx') sin a + cy) + Round((y - cy') cos a)
// when that lies inside the source, and keeps the background otherwise. The column terms
// are computed once per result column, the row terms once per result row.
bool FreeTurn(TPxBitmap& src, TPxBitmap& dst, double a, const TRowProgress& progress) {
  const int w = src.Width(), h = src.Height(), w2 = dst.Width(), h2 = dst.Height(), size = PixelSize(src);
  const double c = std::cos(a), s = std::sin(a);
  const double cx = (w - 1) / 2.0, cy = (h - 1) / 2.0, cx2 = (w2 - 1) / 2.0, cy2 = (h2 - 1) / 2.0;
  std::vector<int64_t> colX(static_cast<size_t>(w2)), colY(static_cast<size_t>(w2));
  for (int x = 0; x < w2; ++x) {
    colX[static_cast<size_t>(x)] = Round((x - cx2) * c + cx);
    colY[static_cast<size_t>(x)] = Round((x - cx2) * s + cy);
  }
  TStableRows rows(src);
  const TPxRowWriter dstRows = dst.UpdateRows();  // pixels outside the source keep the background
  for (int y = 0; y < h2; ++y) {
    const int64_t rowX = Round((y - cy2) * s), rowY = Round((y - cy2) * c);
    uint8_t* d = dstRows.Row(y);
    if (!d) return false;
    for (int x = 0; x < w2; ++x) {
      const int64_t sx = colX[static_cast<size_t>(x)] - rowX, sy = colY[static_cast<size_t>(x)] + rowY;
      if (sx < 0 || sx >= w || sy < 0 || sy >= h) continue;
      const uint8_t* srow = rows.Row(static_cast<int>(sy));
      if (!srow) return false;
      if (size == 0)
        PutBit(d, x, GetBit(srow, static_cast<int>(sx)));
      else
        std::memcpy(d + static_cast<int64_t>(x) * size, srow + sx * size, static_cast<size_t>(size));
    }
    if (progress) progress(static_cast<int>(Trunc(static_cast<double>(y) * 100 / h2)));
  }
  return true;
}

// The plain rotation of a non-empty picture by angle, whole multiples of 180 excepted: a
// new picture of the same format, or nullptr when there is no room for it.
std::unique_ptr<TPxBitmap> PlainRotate(TPxBitmap& p, double angle, double background, const TRowProgress& progress) {
  const int w = p.Width(), h = p.Height();
  auto result = NewPictureLike(p);
  int k;
  if (ExactTurn(angle, k)) {
    if (!result->Allocate(h, w, p.PixelFormat())) return nullptr;
    p.CopyPaletteTo(*result);
    return QuarterTurn(p, *result, k == 90) ? std::move(result) : nullptr;
  }
  const double a = angle * std::numbers::pi / 180;
  const double ac = std::fabs(std::cos(a)), as = std::fabs(std::sin(a));
  const int64_t w2 = Round(ac * w + as * h), h2 = Round(as * w + ac * h);
  if (w2 > std::numeric_limits<int>::max() || h2 > std::numeric_limits<int>::max()) return nullptr;
  if (!result->Allocate(static_cast<int>(w2), static_cast<int>(h2), p.PixelFormat())) return nullptr;
  p.CopyPaletteTo(*result);
  result->Fill(p.PixelFormat() == px1g ? 0 : background);
  if (!FreeTurn(p, *result, a, progress)) return nullptr;
  return result;
}

// "Rotate %f" with two decimals and a dot, whatever the process's locale.
std::string RotateCaption(double angle) {
  char number[400];
  const auto r = std::to_chars(number, number + sizeof number, angle, std::chars_format::fixed, 2);
  return "Rotate " + std::string(number, r.ec == std::errc{} ? r.ptr : number);
}

}  // namespace

void TImageProc::Rotate(double angle, bool /*antialias*/, TPxAntialiasMode /*mode*/, TColor background) {
  if (angle == 0) return;
  if (!AdmitFormat({})) return;
  if (fAutoUndo) SaveUndoCaptioned(RotateCaption(angle), pxuImage);
  if (background == TColor(-1)) background = Background();
  TPxBitmap& picture = *fPxBitmap;
  int k = 0;
  const bool exact = ExactTurn(angle, k);
  if (picture.IsEmpty()) {
    // No pixels to turn.
  } else if (exact && k == 0) {
    // A whole number of full turns leaves every pixel where it is.
    picture.SetFull(false);
  } else if (exact && k == 180) {
    // A half turn keeps the size: pixels change places where they are.
    MirrorInPlace(picture, true, true);
    if (picture.HasAlphaChannel() && !picture.AlphaChannel()->IsEmpty())
      MirrorInPlace(*picture.AlphaChannel(), true, true);
    picture.SetFull(false);
  } else {
    const TRowProgress progress = [this](int per) { Progress(per); };
    auto turned = PlainRotate(picture, angle, static_cast<int32_t>(background), progress);
    std::unique_ptr<TPxBitmap> alpha;
    if (turned && picture.HasAlphaChannel()) {
      TPxBitmap& own = *picture.AlphaChannel();
      if (!own.IsEmpty()) alpha = PlainRotate(own, angle, 0, progress);
      // A fully opaque channel must stay marked as such, or the picture would no longer
      // be drawn as a plain copy: exact turns keep the values, other angles add corners.
      if (alpha) {
        if (exact)
          alpha->SetFull(own.Full());
        else
          alpha->SyncFull();
      }
    }
    // Without room for the turned picture or its alpha channel, the picture stays as it was.
    if (turned && (alpha || !picture.HasAlphaChannel() || picture.AlphaChannel()->IsEmpty()))
      ReplacePixels(picture, *turned, std::move(alpha), false);
  }
  Update();
  NotifyFinishWork();
}

}  // namespace px
