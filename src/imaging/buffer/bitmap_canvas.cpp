// TPxBitmapCanvas. Rows are taken one at a time through the row accessor, so the picture
// may live in a temporary file.
#include "imaging/buffer/bitmap_canvas.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace px {

// Only the picture reference and the resolutions are stored; the pixel format is not checked here,
// so each call asks Usable.
TPxBitmapCanvas::TPxBitmapCanvas(TPxBitmap& bitmap, int pixelsPerInchX, int pixelsPerInchY)
    : fBitmap(bitmap), fPixelsPerInchX(pixelsPerInchX), fPixelsPerInchY(pixelsPerInchY) {}

void TPxBitmapCanvas::StretchDraw24(const TRect& dest, const uint8_t* pixels, int width, int height, int64_t stride) {
  if (!Usable() || !pixels || width <= 0 || height <= 0 || dest.IsEmpty()) return;
  // The destination rectangle is clipped to the picture, and a rectangle wholly outside it draws
  // nothing.
  const int x0 = std::max(dest.Left, 0), x1 = std::min(dest.Right, fBitmap.Width());
  const int y0 = std::max(dest.Top, 0), y1 = std::min(dest.Bottom, fBitmap.Height());
  if (x0 >= x1 || y0 >= y1) return;
  const int64_t dw = dest.Width(), dh = dest.Height();
  // Each column's source byte offset is worked out once and reused for every row. Example: dest
  // Left 10 and dest width 8 with a source 4 wide gives column 13 the source pixel (3 x 4) div 8 =
  // 1, byte offset 3.
  std::vector<int64_t> columns(static_cast<size_t>(x1 - x0));
  for (int x = x0; x < x1; ++x) columns[x - x0] = 3 * ((x - int64_t{dest.Left}) * width / dw);
  const TPxRowWriter rows = fBitmap.UpdateRows();
  for (int y = y0; y < y1; ++y) {
    // The row uses the same nearest-neighbour division, in 64 bits so that (y - Top) x height
    // cannot overflow on large pictures.
    const uint8_t* s = pixels + (y - int64_t{dest.Top}) * height / dh * stride;
    uint8_t* d = rows.Row(y);
    // A row the accessor cannot give is skipped and left unchanged.
    if (!d) continue;
    d += 3 * int64_t{x0};
    for (const int64_t c : columns) {
      std::memcpy(d, s + c, 3);
      d += 3;
    }
  }
}

bool TPxBitmapCanvas::Read24(const TRect& area, uint8_t* pixels, int64_t stride) {
  if (!Usable() || !pixels) return false;
  const int x0 = std::max(area.Left, 0), x1 = std::min(area.Right, fBitmap.Width());
  const int y0 = std::max(area.Top, 0), y1 = std::min(area.Bottom, fBitmap.Height());
  const TPxRowReader rows = fBitmap.ReadRows();
  // The x0 < x1 test stops an area lying wholly left or right of the picture from copying
  // anything, yet the call still returns true.
  for (int y = y0; y < y1 && x0 < x1; ++y) {
    const uint8_t* s = rows.Row(y);
    // A missing row stops the copy and returns false, after the earlier rows have already been
    // written.
    if (!s) return false;
    // The offset is measured from the area's top-left corner, so pixels outside the picture keep
    // their bytes. Area Left -2 gives x0 = 0, and writing starts at byte 6 of each row.
    std::memcpy(pixels + (y - int64_t{area.Top}) * stride + 3 * (int64_t{x0} - area.Left), s + 3 * int64_t{x0},
                static_cast<size_t>(x1 - x0) * 3);
  }
  return true;
}

void TPxBitmapCanvas::DashedInvertRect(const TRect& rect) {
  if (!Usable() || rect.IsEmpty()) return;
  // The outline clockwise from the top-left corner, each pixel once.
  std::vector<TPoint> outline;
  // r and b are the last column and row, both inclusive.
  const int l = rect.Left, t = rect.Top, r = rect.Right - 1, b = rect.Bottom - 1;
  for (int x = l; x <= r; ++x) outline.push_back({x, t});
  for (int y = t + 1; y <= b; ++y) outline.push_back({r, y});
  // These guards stop a rectangle one row tall or one column wide from listing its pixels twice;
  // one 3 wide and 1 tall lists 3 pixels.
  if (b > t)
    for (int x = r - 1; x >= l; --x) outline.push_back({x, b});
  if (r > l)
    for (int y = b - 1; y > t; --y) outline.push_back({l, y});
  const TPxRowWriter rows = fBitmap.UpdateRows();
  for (size_t i = 0; i < outline.size(); ++i) {
    // Positions 0 to 3 of every six are inverted and 4 to 5 are skipped, and the count runs on
    // round the corners.
    if (i % 6 >= 4) continue;
    const TPoint p = outline[i];
    // Points off the picture are skipped but still count in the dash pattern.
    if (p.X < 0 || p.Y < 0 || p.X >= fBitmap.Width() || p.Y >= fBitmap.Height()) continue;
    uint8_t* d = rows.Row(p.Y);
    if (!d) continue;
    d += 3 * int64_t{p.X};
    d[0] = static_cast<uint8_t>(255 - d[0]);
    d[1] = static_cast<uint8_t>(255 - d[1]);
    d[2] = static_cast<uint8_t>(255 - d[2]);
  }
}

}  // namespace px
