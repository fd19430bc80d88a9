/*
 * Paints the background of a 24-bit RGB view bitmap around a picture rectangle in one of several
 * styles, writing only inside a clipping area. Each helper bounds its writes by that area, while
 * the patterns are computed from absolute bitmap coordinates. So painting in several clipped
 * pieces gives the same pixels as one full pass. The soft-shadow style darkens pixels by a mask
 * built from Gaussian weights; the same weights drive GaussianBlur8, a separable blur for 8-bit
 * grey masks. DrawViewBackground is the entry point and leaves bitmaps of any other pixel format
 * untouched.
 */
#include "imaging/view/view_background.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/numeric.h"

namespace px {

namespace {

// Sigma of the Gaussian used for the soft-shadow mask.
constexpr double kShadowRadius = 2.5;
// Together with the 6 pixels after the picture, this makes the mask 11 pixels larger than the
// picture in each direction.
constexpr int kShadowBefore = 5;  // mask pixels left of and above the picture

// The clipping area as an exclusive rectangle inside the picture.
TRect ClipArea(const TPxBitmap& d, const TRect* clip) {
  // The clip rectangle is inclusive: clip {10,10,19,19} becomes area {10,10,20,20}, 10 pixels a
  // side, and is then trimmed to the bitmap.
  TRect area{0, 0, d.Width(), d.Height()};
  if (clip) {
    area.Left = std::max(area.Left, clip->Left);
    area.Top = std::max(area.Top, clip->Top);
    area.Right = std::min(area.Right, clip->Right + 1);
    area.Bottom = std::min(area.Bottom, clip->Bottom + 1);
  }
  return area;
}

TRect Intersect(const TRect& a, const TRect& b) {
  // The result may have Right below Left, and loops over it then run zero times.
  return TRect{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
               std::min(a.Bottom, b.Bottom)};
}

void FillRect(TPxBitmap& d, const TRect& rect, const TRect& area, TRGB c) {
  const TPxRowWriter rows = d.UpdateRows();
  const TRect r = Intersect(rect, area);
  if (r.IsEmpty()) return;
  // One row of the colour is built once, then copied into every row of the rectangle, at 3 bytes
  // per pixel in TRGB's byte order.
  std::vector<uint8_t> row(static_cast<size_t>(r.Width()) * 3);
  for (int x = 0; x < r.Width(); ++x) std::memcpy(row.data() + 3 * x, &c, 3);
  for (int y = r.Top; y < r.Bottom; ++y) std::memcpy(rows.Row(y) + 3 * r.Left, row.data(), row.size());
}

void SetPixel(TPxBitmap& d, int x, int y, const TRect& area, TRGB c) {
  const TPxRowWriter rows = d.UpdateRows();
  // Pixels outside the area are dropped, so frames and lines may reach past the bitmap.
  if (x >= area.Left && x < area.Right && y >= area.Top && y < area.Bottom) std::memcpy(rows.Row(y) + 3 * x, &c, 3);
}

// Inverts each channel, so {10, 20, 30} becomes {245, 235, 225}.
TRGB Complement(TRGB c) { return TRGB{uint8_t(~c.b), uint8_t(~c.g), uint8_t(~c.r)}; }

// Squares of 16 pixels alternating two colours, anchored at origin.
void Chessboard(TPxBitmap& d, const TRect& rect, const TRect& area, TPoint origin, TRGB a, TRGB b) {
  const TPxRowWriter rows = d.UpdateRows();
  const TRect r = Intersect(rect, area);
  for (int y = r.Top; y < r.Bottom; ++y) {
    uint8_t* row = rows.Row(y);
    for (int x = r.Left; x < r.Right; ++x) {
      // Cells are 16 pixels measured from origin. For example, x - origin.X = 17 and y - origin.Y
      // = 3 give cells 1 and 0; the sum is odd, so the pixel takes colour b.
      const bool odd = (((x - origin.X) >> 4) + ((y - origin.Y) >> 4)) & 1;
      std::memcpy(row + 3 * x, odd ? &b : &a, 3);
    }
  }
}

// Lines of a hatch pattern every 8 pixels over the whole area.
void Hatch(TPxBitmap& d, const TRect& area, TPxBackgroundStyle style, TRGB line) {
  const TPxRowWriter rows = d.UpdateRows();
  for (int y = area.Top; y < area.Bottom; ++y) {
    uint8_t* row = rows.Row(y);
    for (int x = area.Left; x < area.Right; ++x) {
      // Horizontal lines sit on rows divisible by 8 and vertical lines on such columns. Diagonals
      // fall where x - y or x + y is a multiple of 8, so (9, 1) is on a forward diagonal. Unlisted
      // styles draw nothing.
      const bool h = (y & 7) == 0, v = (x & 7) == 0;
      const bool f = ((x - y) & 7) == 0, b = ((x + y) & 7) == 0;
      bool on = false;
      switch (style) {
        case pxbsHorizontal: on = h; break;
        case pxbsVertical: on = v; break;
        case pxbsFDiagonal: on = f; break;
        case pxbsBDiagonal: on = b; break;
        case pxbsCross: on = h || v; break;
        case pxbsDiagCross: on = f || b; break;
        default: break;
      }
      if (on) std::memcpy(row + 3 * x, &line, 3);
    }
  }
}

void Line(TPxBitmap& d, TPoint a, TPoint b, const TRect& area, TRGB c) {
  // steps is the longer axis span, so consecutive points move at most one pixel along it; a == b
  // gives 0 steps and a single pixel. From (0,0) to (4,2), y runs 0, 0, 1, 1, 2.
  const int steps = std::max(std::abs(b.X - a.X), std::abs(b.Y - a.Y));
  for (int i = 0; i <= steps; ++i) {
    const int x = steps ? a.X + static_cast<int>(static_cast<int64_t>(b.X - a.X) * i / steps) : a.X;
    const int y = steps ? a.Y + static_cast<int>(static_cast<int64_t>(b.Y - a.Y) * i / steps) : a.Y;
    SetPixel(d, x, y, area, c);
  }
}

void Frame(TPxBitmap& d, const TRect& r, const TRect& area, TRGB topLeft, TRGB bottomRight) {
  // The column loop runs last and wins at shared corners: bottom-left ends in topLeft, top-right
  // ends in bottomRight.
  for (int x = r.Left; x < r.Right; ++x) {
    SetPixel(d, x, r.Top, area, topLeft);
    SetPixel(d, x, r.Bottom - 1, area, bottomRight);
  }
  for (int y = r.Top; y < r.Bottom; ++y) {
    SetPixel(d, r.Left, y, area, topLeft);
    SetPixel(d, r.Right - 1, y, area, bottomRight);
  }
}

void Gradient(TPxBitmap& d, const TRect& area, TRGB from, TRGB to) {
  // Interpolates over the whole bitmap height, not the area, so clipped strips agree. For height
  // 101, going from 0 to 200, row 50 gets 200 * 50 / 100 = 100. A height of 1 uses divisor 1.
  const int h = std::max(d.Height() - 1, 1);
  for (int y = area.Top; y < area.Bottom; ++y) {
    auto mix = [&](uint8_t a, uint8_t b) { return static_cast<uint8_t>(a + (b - a) * y / h); };
    FillRect(d, TRect{area.Left, y, area.Right, y + 1}, area,
             TRGB{mix(from.b, to.b), mix(from.g, to.g), mix(from.r, to.r)});
  }
}

void SoftShadow(TPxBitmap& d, const TRect& r, const TRect& area) {
  const TPxRowWriter rows = d.UpdateRows();
  // The mask covers r plus 5 pixels before it and 6 after it on each axis.
  const TSoftShadowMask mask(r.Width(), r.Height());
  const TRect reach = Intersect(TRect{r.Left - kShadowBefore, r.Top - kShadowBefore, r.Right + 6, r.Bottom + 6}, area);
  // Darkening factors by mask value: c := Trunc(c x (1 - m / 255)).
  uint8_t table[256][256];
  // A 256 x 256 table, 64 KB on the stack, is rebuilt on each call. For example, m = 128 and c =
  // 200 give Trunc(200 x 0.498) = 99; m = 0 leaves a channel unchanged and m = 255 makes it black.
  for (int m = 0; m < 256; ++m) {
    const double f = 1 - m / 255.0;
    for (int c = 0; c < 256; ++c) table[m][c] = static_cast<uint8_t>(Trunc(c * f));
  }
  for (int y = reach.Top; y < reach.Bottom; ++y) {
    uint8_t* row = rows.Row(y);
    const bool besideRows = y >= r.Top && y < r.Bottom;
    for (int x = reach.Left; x < reach.Right; ++x) {
      if (besideRows && x >= r.Left && x < r.Right) {
        // After the jump to r.Right - 1, the loop's increment resumes just right of the picture,
        // so the picture's pixels keep their content.
        x = r.Right - 1;  // skip the picture itself
        continue;
      }
      // Indices are shifted so that mask column kShadowBefore lines up with r.Left.
      const uint8_t m = mask(x - r.Left + kShadowBefore, y - r.Top + kShadowBefore);
      uint8_t* p = row + 3 * x;
      p[0] = table[m][p[0]], p[1] = table[m][p[1]], p[2] = table[m][p[2]];
    }
  }
}

}  // namespace

TGaussianWeights GaussianWeights(double radius) {
  // Samples exp(-k²/(2 radius²)) for k from -100 to 100, then scales the samples so that, after
  // rounding, they sum to about 65536.
  double g[201], sum = 0;
  for (int k = -100; k <= 100; ++k) {
    g[k + 100] = std::exp(-((k / radius) * (k / radius)) / 2);
    sum += g[k + 100];
  }
  int full[201];
  for (int i = 0; i < 201; ++i) full[i] = static_cast<int>(Round(g[i] * 65536 / sum));
  // Trims offsets where both tails rounded to 0, keeping a reach of at least 1; the weights run
  // over 2 * reach + 1 offsets centred on 0.
  int reach = 100;
  while (reach > 1 && full[100 + reach] == 0 && full[100 - reach] == 0) --reach;
  TGaussianWeights out;
  out.reach = reach;
  out.w.assign(full + 100 - reach, full + 100 + reach + 1);
  return out;
}

void GaussianBlur8(TPxBitmap& mask, double radius) {
  // Only non-empty 8-bit grey masks are blurred; anything else is returned untouched.
  if (mask.PixelFormat() != px8g || mask.IsEmpty()) return;
  const TGaussianWeights w = GaussianWeights(radius);
  const int width = mask.Width(), height = mask.Height();
  auto blur = [&w](std::vector<uint8_t>& line) {
    const int n = static_cast<int>(line.size());
    // Results go into a separate buffer so that each output reads unblurred neighbours.
    std::vector<uint8_t> out(line.size());
    for (int i = 0; i < n; ++i) {
      // Starting at 32768 makes >> 16 round to nearest. The clamp to 255 covers rounded weights
      // summing slightly above 65536.
      int64_t acc = 32768;
      // Indices past either end clamp to the border pixel, so edges extend outward.
      for (int k = -w.reach; k <= w.reach; ++k) acc += static_cast<int64_t>(w(k)) * line[std::clamp(i + k, 0, n - 1)];
      out[i] = static_cast<uint8_t>(std::min<int64_t>(acc >> 16, 255));
    }
    line.swap(out);
  };
  std::vector<uint8_t> line(static_cast<size_t>(width));
  // Rows are blurred first, then columns, which gives the two-dimensional blur.
  for (int y = 0; y < height; ++y) {
    std::memcpy(line.data(), mask.Scanline(y), line.size());
    blur(line);
    std::memcpy(mask.Scanline(y), line.data(), line.size());
  }
  std::vector<uint8_t> column(static_cast<size_t>(height));
  for (int x = 0; x < width; ++x) {
    for (int y = 0; y < height; ++y) column[y] = mask.Scanline(y)[x];
    blur(column);
    for (int y = 0; y < height; ++y) mask.Scanline(y)[x] = column[y];
  }
}

// The mask is 255 on the picture rectangle widened by 3 to the right and downwards and 0
// elsewhere: a product of a row profile and a column profile, so blurring its rows gives
// one profile P for every row that crosses the rectangle (and 0 for the others), and
// blurring the columns multiplies P by the column's weight sum. No pixel of the big
// constant interior needs to be visited.
TSoftShadowMask::TSoftShadowMask(int w, int h) {
  const TGaussianWeights g = GaussianWeights(kShadowRadius);
  // For each index, sums the weights of the clamped neighbours that fall in [first, last]. A
  // non-zero value scales the sum to 0..value with rounding; value 0 keeps the raw sum in 1/65536
  // units.
  auto profile = [&g](int size, int first, int last, int value) {
    std::vector<int> out(static_cast<size_t>(size));
    for (int i = 0; i < size; ++i) {
      int64_t acc = 0;
      for (int k = -g.reach; k <= g.reach; ++k) {
        const int j = std::clamp(i + k, 0, size - 1);
        if (j >= first && j <= last) acc += g(k);
      }
      out[i] = static_cast<int>(value ? (32768 + acc * value) >> 16 : acc);
    }
    return out;
  };
  // Row profile of 5 + w + 6 entries, with the rectangle on indices 5 to w + 7, that is w + 3
  // wide. For w = 10 there are 21 entries and the 255 region spans 5..17.
  fRow = profile(w + 11, kShadowBefore, w + 7, 255);
  // The column profile keeps raw weight sums so that it can act as the multiplier for the row
  // profile.
  fColumn = profile(h + 11, kShadowBefore, h + 7, 0);
}

void DrawViewBackground(TPxBitmap& d, TPxBackgroundStyle style, TColor background, TColor gradientEnd, const TRect& r,
                        const TRect* clip, TPoint edge3D) {
  // Only non-empty 24-bit RGB bitmaps are painted.
  if (d.PixelFormat() != px24RGB || d.IsEmpty()) return;
  const TRect area = ClipArea(d, clip);
  if (area.IsEmpty()) return;
  // Fills target the whole bitmap and are clipped to the area.
  const TRect all{0, 0, d.Width(), d.Height()};
  const TRGB bg = ColorToTRGB(background);
  switch (style) {
    case pxbsHorizontal:
    case pxbsVertical:
    case pxbsFDiagonal:
    case pxbsBDiagonal:
    case pxbsCross:
    case pxbsDiagCross:
      FillRect(d, all, area, bg);
      Hatch(d, area, style, Complement(bg));
      break;
    case pxbsChessboard: Chessboard(d, all, area, TPoint{0, 0}, bg, Complement(bg)); break;
    case pxbsDiagonals:
      FillRect(d, all, area, bg);
      Line(d, TPoint{0, 0}, TPoint{d.Width() - 1, d.Height() - 1}, area, Complement(bg));
      Line(d, TPoint{d.Width() - 1, 0}, TPoint{0, d.Height() - 1}, area, Complement(bg));
      break;
    case pxbsCropped:
      FillRect(d, all, area, ColorToTRGB(clBtnFace));
      if (r.Width() >= 2 && r.Height() >= 2) {
        // A sunken edge: dark above and left, light below and right.
        for (int i = 1; i <= std::max(edge3D.X, 1); ++i) {
          const bool outer = i == 1;
          Frame(d, TRect{r.Left - i, r.Top - i, r.Right + i, r.Bottom + i}, area,
                ColorToTRGB(outer ? clBtnShadow : clSystemColor | 21),
                ColorToTRGB(outer ? clBtnHighlight : clSystemColor | 22));
        }
      }
      break;
    case pxbsCropShadow: {
      FillRect(d, all, area, bg);
      // Halves each background channel, so {200, 100, 50} gives {100, 50, 25}. Strips 4 pixels
      // wide, offset 4 down and 4 right, form the shadow.
      const TRGB shadow{uint8_t(bg.b / 2), uint8_t(bg.g / 2), uint8_t(bg.r / 2)};
      FillRect(d, TRect{r.Right, r.Top + 4, r.Right + 4, r.Bottom + 4}, area, shadow);
      FillRect(d, TRect{r.Left + 4, r.Bottom, r.Right, r.Bottom + 4}, area, shadow);
      break;
    }
    case pxbsGradient: Gradient(d, area, bg, ColorToTRGB(gradientEnd)); break;
    case pxbsSoftShadow:
      FillRect(d, all, area, bg);
      // The shadow needs a picture of at least 2 x 2 pixels.
      if (r.Width() > 1 && r.Height() > 1) SoftShadow(d, r, area);
      break;
    case pxbsPhotoLike:
      // A grey fill, then a black one-pixel frame around r, then a checkerboard inside r anchored
      // at r's top-left so that the squares follow the picture wherever it sits.
      FillRect(d, all, area, TRGB{176, 176, 176});
      Frame(d, TRect{r.Left - 1, r.Top - 1, r.Right + 1, r.Bottom + 1}, area, TRGB{}, TRGB{});
      Chessboard(d, r, area, TPoint{r.Left, r.Top}, TRGB{255, 255, 255}, TRGB{204, 204, 204});
      break;
    case pxbsSolid:
    // Solid and any unknown style fill with the background colour.
    default: FillRect(d, all, area, bg); break;
  }
}

}  // namespace px
