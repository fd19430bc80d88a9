// Geometry, update and painting of TImageView.
#include "imaging/view/imageview.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/numeric.h"

namespace px {

namespace {

// Client size reported while the view has no host, so geometry still has a non-zero area to work
// with.
constexpr int kHiddenClientSize = 50;
// Highest scroll-bar position: every scroll bar runs from 0 to this, whatever the zoomed picture's
// size, and fRXScroll/fRYScroll convert between units and zoomed pixels.
constexpr int kScrollRange = 65535;
// Scroll-bar units: positions 0..kScrollRange, so the whole extent spans kScrollRange + 1.
constexpr double kScrollUnits = kScrollRange + 1.0;

}  // namespace

// Layer 0 owns a new empty bitmap while fPxBitmap only points at it; its box is hidden and it is
// locked. fTBitmap is the back buffer that PaintRect sizes to the client area.
TImageView::TImageView(TImageViewHost* host) : fHost(host) {
  auto bitmap = std::make_unique<TPxBitmap>();
  fPxBitmap = bitmap.get();
  auto layer0 = std::make_unique<TPxLayer>(this, std::move(bitmap));
  layer0->VisibleBox = false;
  layer0->Locked = true;
  fLayers.push_back(std::move(layer0));
  fTBitmap = std::make_unique<TPxBitmap>();
  fTBitmap->SetLocation(pxTBitmap);
}

TImageView::~TImageView() = default;

// ---- processing object ----

TImageProc* TImageView::Proc() {
  // Created on first use. The current progress and finish handlers are copied in here, and the
  // setters below keep them current afterwards; OnSaveUndo is copied only at this point.
  if (!fImageProc) {
    fImageProc = std::make_unique<TImageProc>(this);
    fImageProc->SetAttachedImageView(this);
    fImageProc->OnProgress = fOnProgress;
    fImageProc->OnFinishWork = fOnFinishWork;
    fImageProc->OnSaveUndo = OnSaveUndo;
  }
  return fImageProc.get();
}

// Stores the handler and passes it to whichever of the processing and I/O objects already exist;
// either one created later receives it in Proc or IO.
void TImageView::SetOnProgress(TPxProgressEvent handler) {
  fOnProgress = std::move(handler);
  if (fImageProc) fImageProc->OnProgress = fOnProgress;
  if (fIO) fIO->OnProgress = fOnProgress;
}

void TImageView::SetOnFinishWork(TNotifyEvent handler) {
  fOnFinishWork = std::move(handler);
  if (fImageProc) fImageProc->OnFinishWork = fOnFinishWork;
  if (fIO) fIO->OnFinishWork = fOnFinishWork;
}

// ---- input/output object ----

TImageIO* TImageView::IO() {
  if (!fIO) {
    fIO = std::make_unique<TImageIO>();
    fIO->SetAttachedImageView(this);
    fIO->OnProgress = fOnProgress;
    fIO->OnFinishWork = fOnFinishWork;
  }
  return fIO.get();
}

// ---- layers for the undo store ----

TPxBitmap* TImageView::LayerBitmap(int index) {
  // The current layer's bitmap is fPxBitmap itself, because the layer's Bitmap field is brought up
  // to date only when layers are synchronized; an index out of range gives null.
  if (index < 0 || index >= LayersCount()) return nullptr;
  return index == fLayersCurrent ? fPxBitmap : fLayers[index]->Bitmap;
}

bool TImageView::SaveLayersInfo(TPxStream& stream, bool currentBitmap) {
  // Brings the current layer's Bitmap up to date before saving, so every layer's info refers to
  // its live bitmap. Only the current layer gets the currentBitmap flag. This always returns true.
  CurrentLayer()->Bitmap = fPxBitmap;
  for (int i = 0; i < LayersCount(); ++i) fLayers[i]->SaveInfo(stream, currentBitmap && i == fLayersCurrent);
  return true;
}

bool TImageView::LoadLayerInfo(const std::array<uint8_t, 16>& guid, TPxStream& stream) {
  // Only the first layer with a matching GUID loads; false when no layer has that GUID.
  for (auto& layer : fLayers) {
    if (layer->GUID != guid) continue;
    layer->LoadInfo(stream);
    return true;
  }
  return false;
}

// ---- the window ----

void TImageView::SetHost(TImageViewHost* host) {
  // A null host is accepted; Update then recomputes everything against the hidden 50 x 50 client
  // area.
  fHost = host;
  Update();
}

int TImageView::ClientWidth() const { return fHost ? fHost->ClientWidth() : kHiddenClientSize; }
int TImageView::ClientHeight() const { return fHost ? fHost->ClientHeight() : kHiddenClientSize; }
bool TImageView::HasPaintTarget() const { return fHost && fHost->HasPaintTarget(); }
// With no host, the outer size is whatever SetBounds last stored.
int TImageView::OuterWidth() const { return fHost ? fHost->OuterWidth() : fOuterWidth; }
int TImageView::OuterHeight() const { return fHost ? fHost->OuterHeight() : fOuterHeight; }

// The stored size is read only while there is no host; Resized runs a full Update in either case.
void TImageView::SetBounds(int width, int height) {
  fOuterWidth = width;
  fOuterHeight = height;
  Resized();
}

bool TImageView::IsEmpty() const {
  // A picture counts as empty only when both sides are below fMinBitmapSize; a picture with one
  // side at or above it is not empty.
  return !fPxBitmap || (fPxBitmap->Width() < fMinBitmapSize && fPxBitmap->Height() < fMinBitmapSize);
}

void TImageView::NotifyViewChanged(int change) {
  if (OnViewChange) OnViewChange(this, change);
}

void TImageView::NotifyViewChanging(int what, double value) {
  if (OnViewChanging) OnViewChanging(this, what, value);
}

// ---- geometry ----

void TImageView::ComputePlacement() {
  // Zoomed size, shown extent and centring offset. Example: a 200-pixel-wide picture at 150% gives
  // fZZWW 300; in a 400-pixel client fExtX is 300 and, when centred, fOffX is (400 - 300) / 2 =
  // 50.
  const int cw = ClientWidth(), ch = ClientHeight();
  fZZWW = static_cast<int>(Round(fMaxLayerWidth * fZoomD100X));
  fZZHH = static_cast<int>(Round(fMaxLayerHeight * fZoomD100Y));
  fExtX = std::min(fZZWW, cw);
  fExtY = std::min(fZZHH, ch);
  fOffX = fOffY = 0;
  if (fCenter) {
    if (fExtX < cw) fOffX = (cw - fExtX) / 2;
    if (fExtY < ch) fOffY = (ch - fExtY) / 2;
  }
}

// Largest scroll offsets in zoomed pixels. Example at equal zooms of 200%: a 1000-pixel picture
// gives a = 2000; in an 800-pixel client with scroll bars it grows to trunc(1001 x 2) = 2002, so
// mx = 1202.
void TImageView::GetMaxViewXY(int& mx, int& my) {
  const int cw = ClientWidth(), ch = ClientHeight();
  const double w = fMaxLayerWidth, h = fMaxLayerHeight;
  int64_t a = Trunc(w * fZoomD100X), b = Trunc(h * fZoomD100Y);
  bool fitsX, fitsY;
  if (fZoomX == fZoomY) {
    // One extra picture pixel of room lets the last column and row scroll fully into view.
    if ((cw + 10 < a || ch + 10 < b) && fScrollBars != ssNone) {
      a = Trunc((w + 1) * fZoomD100X);
      b = Trunc((h + 1) * fZoomD100Y);
    }
    // A picture that zooms to nothing on either side cannot scroll at all.
    if (a < 1 || b < 1) {
      mx = my = 0;
      return;
    }
    // Fitting is tested against the outer size, scroll-bar room included, so a picture that fits
    // once the bars are gone does not scroll.
    fitsX = fitsY = a <= OuterWidth() && b <= OuterHeight();
  } else {
    // With unequal zooms the extra picture pixel is always added, and each direction is tested for
    // fitting on its own.
    a = Trunc((w + 1) * fZoomD100X);
    b = Trunc((h + 1) * fZoomD100Y);
    fitsX = a <= OuterWidth();
    fitsY = b <= OuterHeight();
  }
  mx = static_cast<int>(std::clamp<int64_t>(a - cw, 0, INT32_MAX));
  my = static_cast<int>(std::clamp<int64_t>(b - ch, 0, INT32_MAX));
  // An offset that still maps to picture column or row 0 shows nothing new, so it is dropped.
  if (mx > 0 && XScr2Bmp(mx) == 0) mx = 0;
  if (my > 0 && YScr2Bmp(my) == 0) my = 0;
  if (fitsX) mx = 0;
  if (fitsY) my = 0;
}

// Moves the offset back to the first zoomed pixel of the picture column shown there, so the left
// column is never cut. Example at 300%: offset 7 shows column 2, whose first pixel is 6, so the
// answer is 6. When the tables do not cover the offset, it is used unchanged.
int TImageView::SnappedViewX() const {
  const int v = std::max(fViewX, 0);
  if (v < fZZWW && v < static_cast<int>(fGXScr2Bmp.size())) {
    const int t = fGXScr2Bmp[v];
    if (t >= 0 && t < static_cast<int>(fGXBmp2Scr.size())) return fGXBmp2Scr[t];
  }
  return v;
}

int TImageView::SnappedViewY() const {
  const int v = std::max(fViewY, 0);
  if (v < fZZHH && v < static_cast<int>(fGYScr2Bmp.size())) {
    const int t = fGYScr2Bmp[v];
    if (t >= 0 && t < static_cast<int>(fGYBmp2Scr.size())) return fGYBmp2Scr[t];
  }
  return v;
}

// Per direction: o1 is the first picture column shown, o2 the number of columns, r the width drawn
// in client pixels. Example: 100 columns at 300% (zz 300), ext 199, snapped 60 gives o1 20 and o2
// round(66.33) = 66, so r = 198 < 199; one more column fits (87 <= 100), giving o2 67 and r 201.
void TImageView::ComputeSourceArea() {
  auto one = [](int snapped, int size, int zz, int ext, double zoom, double z, int& o1, int& o2, int& r) {
    if (zz == 0) {
      o1 = o2 = r = 0;
      return;
    }
    o1 = static_cast<int>(Round(static_cast<double>(snapped) * size / zz));
    o2 = static_cast<int>(Round(static_cast<double>(ext) * size / zz));
    // Rounding can reach one column past the picture's end.
    if (o1 + o2 > size) --o2;
    if (zoom > 100) {
      r = static_cast<int>(Trunc(o2 * z));
      if (r < ext && o1 + o2 + 1 <= size) {
        ++o2;
        r = static_cast<int>(Trunc(o2 * z));
      }
    } else {
      // At 100% or below, the drawn width is exactly the shown extent.
      r = ext;
    }
  };
  one(SnappedViewX(), fMaxLayerWidth, fZZWW, fExtX, fZoomX, fZoomD100X, fo1x, fo2x, frx);
  one(SnappedViewY(), fMaxLayerHeight, fZZHH, fExtY, fZoomY, fZoomD100Y, fo1y, fo2y, fry);
}

namespace {

// The global tables of one direction: for every zoomed position the picture position
// shown there, and for every picture position a zoomed position showing it.
void BuildGlobalTables(int zz, int r, int size, double zoom, double z, double iz, std::vector<int32_t>& scr2bmp,
                       std::vector<int32_t>& bmp2scr) {
  // Tables run to zz + r plus two entries, so positions scrolled to the end and one past it are
  // still inside them.
  const int64_t j0 = static_cast<int64_t>(zz) + r;
  const int64_t k0 = Trunc((j0 + 1) * iz);
  scr2bmp.assign(static_cast<size_t>(j0 + 2), 0);
  bmp2scr.assign(static_cast<size_t>(k0 + 2), 0);
  const int last = std::max(size - 1, 0);
  // Walking downward, each picture position keeps the smallest zoomed position that shows it.
  // Zoomed positions past the last column map to that column.
  if (zoom > 100) {
    for (int64_t j = j0; j >= 0; --j) {
      const int64_t t = Trunc(j * iz);
      bmp2scr[t] = static_cast<int32_t>(j);
      scr2bmp[j] = static_cast<int32_t>(std::min<int64_t>(t, last));
    }
  } else {
    // At 100% or below, several picture positions land on one zoomed position, and the lowest one
    // is kept. Example at 50%: k 3 and k 2 both give t 1, so zoomed position 1 shows column 2.
    for (int64_t k = k0; k >= 0; --k) {
      const int64_t t = Trunc(k * z);
      bmp2scr[k] = static_cast<int32_t>(t);
      if (t < static_cast<int64_t>(scr2bmp.size())) scr2bmp[t] = static_cast<int32_t>(std::min<int64_t>(k, last));
    }
  }
}

// The view's slice of a global table, clipped to what the table holds.
void Slice(const std::vector<int32_t>& global, int64_t start, int64_t count, std::vector<int32_t>& out) {
  // Example: a 10-entry table with start 8 and count 5 copies entries 8 and 9, then repeats entry
  // 9 three times.
  out.clear();
  if (count <= 0 || global.empty()) return;
  start = std::clamp<int64_t>(start, 0, static_cast<int64_t>(global.size()));
  const int64_t end = std::min<int64_t>(start + count, static_cast<int64_t>(global.size()));
  out.assign(global.begin() + start, global.begin() + end);
  // Positions past the table repeat its last entry.
  if (static_cast<int64_t>(out.size()) < count) out.resize(static_cast<size_t>(count), global.back());
}

}  // namespace

// The global tables depend only on zooms, drawn sizes and the largest layer's size, so they are
// rebuilt only when one of these changes. The view's slices depend on the snapped offset and are
// rebuilt on every call.
void TImageView::BuildCoordinateTables() {
  const bool keyChanged = fLutLastZoomX != fZoomX || fLutLastZoomY != fZoomY || fLutLastFRX != frx ||
                          fLutLastFRY != fry || fLutLastMaxLayerWidth != fMaxLayerWidth ||
                          fLutLastMaxLayerHeight != fMaxLayerHeight;
  if (keyChanged) {
    fGXScr2Bmp.clear(), fGYScr2Bmp.clear(), fGXBmp2Scr.clear(), fGYBmp2Scr.clear();
    fXScr2Bmp.clear(), fYScr2Bmp.clear(), fXBmp2Scr.clear(), fYBmp2Scr.clear();
    // The key is stored before the zero-size return, so an empty picture does not rebuild on every
    // paint, and the converters use their formulas while the tables are empty.
    fLutLastZoomX = fZoomX, fLutLastZoomY = fZoomY, fLutLastFRX = frx, fLutLastFRY = fry;
    fLutLastMaxLayerWidth = fMaxLayerWidth, fLutLastMaxLayerHeight = fMaxLayerHeight;
    if (frx == 0 || fry == 0 || fMaxLayerWidth == 0 || fMaxLayerHeight == 0) return;
    BuildGlobalTables(fZZWW, frx, fMaxLayerWidth, fZoomX, fZoomD100X, f100DZoomX, fGXScr2Bmp, fGXBmp2Scr);
    BuildGlobalTables(fZZHH, fry, fMaxLayerHeight, fZoomY, fZoomD100Y, f100DZoomY, fGYScr2Bmp, fGYBmp2Scr);
  }
  if (fGXScr2Bmp.empty() || fGYScr2Bmp.empty()) return;
  const int ax = SnappedViewX(), ay = SnappedViewY();
  Slice(fGXScr2Bmp, ax, frx, fXScr2Bmp);
  Slice(fGYScr2Bmp, ay, fry, fYScr2Bmp);
  // Each start is the picture column or row at the snapped offset less fo1x or fo1y, never below
  // 0. Each slice is as long as frx or fry screen pixels are in picture pixels.
  const int64_t bx = std::max<int64_t>(0, fGXScr2Bmp[std::min<size_t>(ax, fGXScr2Bmp.size() - 1)] - fo1x);
  const int64_t by = std::max<int64_t>(0, fGYScr2Bmp[std::min<size_t>(ay, fGYScr2Bmp.size() - 1)] - fo1y);
  Slice(fGXBmp2Scr, bx, Trunc(frx * f100DZoomX), fXBmp2Scr);
  Slice(fGYBmp2Scr, by, Trunc(fry * f100DZoomY), fYBmp2Scr);
}

// Client x to picture column: from the table within the drawn width, otherwise by formula. Example
// at 200% with fo1x 10: i = 300 gives trunc(150 + 10) = 160.
int TImageView::XScr2Bmp(int x) const {
  const int i = x - fOffX;
  if (i >= 0 && i < frx && i < static_cast<int>(fXScr2Bmp.size())) return fXScr2Bmp[i];
  return static_cast<int>(Trunc(i * f100DZoomX + fo1x));
}

int TImageView::YScr2Bmp(int y) const {
  const int i = y - fOffY;
  if (i >= 0 && i < fry && i < static_cast<int>(fYScr2Bmp.size())) return fYScr2Bmp[i];
  return static_cast<int>(Trunc(i * f100DZoomY + fo1y));
}

// Picture column to client x, from the table when the column has an entry; otherwise the snapped
// offset is converted to picture units, subtracted, and the difference is zoomed back.
int TImageView::XBmp2Scr(int x) const {
  const int i = x - fo1x;
  if (i >= 0 && i < static_cast<int>(fXBmp2Scr.size())) return fXBmp2Scr[i] + fOffX;
  const int64_t a = SnappedViewX();
  return static_cast<int>(Round((x - Round(a * f100DZoomX)) * fZoomD100X + fOffX));
}

int TImageView::YBmp2Scr(int y) const {
  const int i = y - fo1y;
  if (i >= 0 && i < static_cast<int>(fYBmp2Scr.size())) return fYBmp2Scr[i] + fOffY;
  const int64_t a = SnappedViewY();
  return static_cast<int>(Round((y - Round(a * f100DZoomY)) * fZoomD100Y + fOffY));
}

// ---- zoom ----

void TImageView::SetZoomNoUpdate(double value) {
  // Keeps the picture point at the client centre centred. It is measured with the old zoom before
  // the fields change. Example: client 800 (cx 400), offset 0, zoom 100 gives bx 400; at 200% nx =
  // 800 - 400 = 400, then clamped with the new zoom's limits.
  const int cx = ClientWidth() / 2, cy = ClientHeight() / 2;
  const int64_t bx = Round((cx + fViewX - fOffX) * f100DZoomX);
  const int64_t by = Round((cy + fViewY - fOffY) * f100DZoomY);
  const int64_t nx = Trunc(bx * value / 100 - cx);
  const int64_t ny = Trunc(by * value / 100 - cy);
  fZoomX = fZoomY = value;
  fZoomD100X = fZoomD100Y = value / 100;
  f100DZoomX = f100DZoomY = 100 / value;
  int mx, my;
  GetMaxViewXY(mx, my);
  fViewX = static_cast<int>(std::clamp<int64_t>(nx, 0, mx));
  fViewY = static_cast<int>(std::clamp<int64_t>(ny, 0, my));
}

void TImageView::SetZoom(double value) {
  NotifyViewChanging(pxvcgZoom, value);
  // Listeners hear of the request even when it is rejected: zero, negative or equal to both
  // current zooms.
  if (value <= 0 || (value == fZoomX && value == fZoomY)) return;
  LockPaint();
  SetZoomNoUpdate(value);
  fUpdateReason = pxurZoomed;
  Update();
  // Update resets fUpdateReason to pxurDefault, so the reason is set again for the second pass,
  // which sees the scroll bars and client size left by the first.
  fUpdateReason = pxurZoomed;
  Update();
  ComputeSourceArea();
  BuildCoordinateTables();
  NPUnLockPaint();
  Paint();
  NotifyViewChanged(pxvcZoomed);
}

// Changes only the horizontal zoom. The offset is not re-centred; Update only pulls it back inside
// the new maximum.
void TImageView::SetZoomX(double value) {
  NotifyViewChanging(pxvcgZoom, value);
  if (value <= 0 || value == fZoomX) return;
  fZoomX = value;
  fZoomD100X = value / 100;
  f100DZoomX = 100 / value;
  fUpdateReason = pxurZoomed;
  Update();
  NotifyViewChanged(pxvcZoomed);
}

void TImageView::SetZoomY(double value) {
  NotifyViewChanging(pxvcgZoom, value);
  if (value <= 0 || value == fZoomY) return;
  fZoomY = value;
  fZoomD100Y = value / 100;
  f100DZoomY = 100 / value;
  fUpdateReason = pxurZoomed;
  Update();
  NotifyViewChanged(pxvcZoomed);
}

// Zoom percentage at which the largest layer fits the outer size less a margin on each side.
// Example: outer 820 x 620, margins 10, picture 400 x 600 gives zx = 800 / 4 = 200 and zy = 600 /
// 6 = 100, so 100.
double TImageView::GetFitValue() const {
  int mx = 0, my = 0;
  switch (fBackgroundStyle) {
    case pxbsCropped: {
      const TPoint e = fHost ? fHost->EdgeMetrics3D() : kDefaultEdge3D;
      mx = e.X, my = e.Y;
      break;
    }
    // Shadow styles keep fixed margins of 5 or 9 pixels.
    case pxbsCropShadow: mx = my = 5; break;
    case pxbsSoftShadow: mx = my = 9; break;
    default:
      if (fBorderStyle != bsNone) {
        const TPoint e = fCtl3D ? (fHost ? fHost->EdgeMetrics3D() : kDefaultEdge3D)
                                : (fHost ? fHost->BorderMetrics() : kDefaultBorder);
        mx = e.X, my = e.Y;
      }
      break;
  }
  const double zx = (OuterWidth() - 2.0 * mx) / (fMaxLayerWidth / 100.0);
  const double zy = (OuterHeight() - 2.0 * my) / (fMaxLayerHeight / 100.0);
  return std::min(zx, zy);
}

void TImageView::Fit() {
  SynchronizeLayers();
  // A picture of zero size leaves the zoom and the scroll bars as they are.
  if (fMaxLayerWidth == 0 || fMaxLayerHeight == 0) return;
  if (fHost) {
    if (fHScrollBarVisible) fHost->ShowScrollBar(pxsbHorizontal, false);
    if (fVScrollBarVisible) fHost->ShowScrollBar(pxsbVertical, false);
  }
  // The bars are hidden and their flags cleared before zooming, so the fit is not made against an
  // area reduced by bars.
  fHScrollBarVisible = fVScrollBarVisible = false;
  SetZoom(GetFitValue());
}

// ---- offsets and scroll bars ----

// Repaints after an offset change and moves the scroll bars that show the changed offsets.
void TImageView::ViewOffsetChanged(bool horizontal, bool vertical) {
  // Marks the whole back buffer for redrawing and repaints it straight away.
  fDBToDraw = true;
  fFullUpdateRequest = true;
  Paint();
  // The back buffer is new: the window must show it.
  if (HasPaintTarget() && !fBlockPaint) fHost->Invalidate();
  NotifyViewChanged(pxvcScrolled);
  if (!fHost) return;
  if (horizontal && (fScrollBars == ssHorizontal || fScrollBars == ssBoth))
    fHost->SetScrollBarPosition(pxsbHorizontal, static_cast<int>(Trunc(fViewX / fRXScroll)));
  if (vertical && (fScrollBars == ssVertical || fScrollBars == ssBoth))
    fHost->SetScrollBarPosition(pxsbVertical, static_cast<int>(Trunc(fViewY / fRYScroll)));
}

void TImageView::SetViewX(int value) {
  // Listeners hear the request before it is clamped or found unchanged.
  NotifyViewChanging(pxvcgOffsetX, value);
  if (value == fViewX) return;
  int mx, my;
  GetMaxViewXY(mx, my);
  // Clamping can turn a different request into the current offset, hence the second check.
  value = std::clamp(value, 0, mx);
  if (value == fViewX) return;
  fViewX = value;
  ViewOffsetChanged(true, false);
}

void TImageView::SetViewY(int value) {
  NotifyViewChanging(pxvcgOffsetY, value);
  if (value == fViewY) return;
  int mx, my;
  GetMaxViewXY(mx, my);
  value = std::clamp(value, 0, my);
  if (value == fViewY) return;
  fViewY = value;
  ViewOffsetChanged(false, true);
}

// Both offsets change under one repaint, and each one is clamped on its own axis.
void TImageView::SetViewXY(int x, int y) {
  NotifyViewChanging(pxvcgOffsetX, x);
  NotifyViewChanging(pxvcgOffsetY, y);
  int mx, my;
  GetMaxViewXY(mx, my);
  x = std::clamp(x, 0, mx);
  y = std::clamp(y, 0, my);
  if (x == fViewX && y == fViewY) return;
  fViewX = x;
  fViewY = y;
  ViewOffsetChanged(true, true);
}

// ratio is zoomed pixels per scroll unit and the page is the client in units. Example: client 800
// and max 1200 give ratio 2000 / 65536, page trunc(800 x 65536 / 2000) = 26214. It needs a host,
// and UpdateScrollBars checks for one.
void TImageView::SetOneScrollBar(TPxScrollBarKind bar, bool allowed, int max, int clientSize, int offset, double& ratio,
                                 bool& visible) {
  if (!allowed) {
    if (visible) fHost->ShowScrollBar(bar, false);
    visible = false;
    return;
  }
  if (max > 0) {
    if (!visible) fHost->ShowScrollBar(bar, true);
    visible = true;
    ratio = (static_cast<double>(clientSize) + max) / kScrollUnits;
    fHost->SetScrollBarRange(bar, 0, kScrollRange, static_cast<int>(Trunc(clientSize / ratio)));
    fHost->SetScrollBarPosition(bar, static_cast<int>(Trunc(offset / ratio)));
    fHost->EnableScrollBar(bar, true);
  } else if (fScrollBarsAlwaysVisible) {
    if (!visible) fHost->ShowScrollBar(bar, true);
    visible = true;
    fHost->EnableScrollBar(bar, false);
  } else {
    if (visible) fHost->ShowScrollBar(bar, false);
    visible = false;
  }
}

void TImageView::UpdateScrollBars(int mx, int my) {
  // Without a host there are no bars, and the ratios keep their last values.
  if (!fHost) return;
  const bool h = fScrollBars == ssHorizontal || fScrollBars == ssBoth;
  const bool v = fScrollBars == ssVertical || fScrollBars == ssBoth;
  SetOneScrollBar(pxsbHorizontal, h, mx, ClientWidth(), fViewX, fRXScroll, fHScrollBarVisible);
  SetOneScrollBar(pxsbVertical, v, my, ClientHeight(), fViewY, fRYScroll, fVScrollBarVisible);
}

void TImageView::SetScrollBars(TScrollStyle value) {
  fScrollBars = value;
  if (fHost) {
    // Bars the new style does not allow are hidden at once; Update then sets up the ones it
    // allows.
    if (fHScrollBarVisible && value != ssHorizontal && value != ssBoth) {
      fHost->ShowScrollBar(pxsbHorizontal, false);
      fHScrollBarVisible = false;
    }
    if (fVScrollBarVisible && value != ssVertical && value != ssBoth) {
      fHost->ShowScrollBar(pxsbVertical, false);
      fVScrollBarVisible = false;
    }
  }
  fUpdateReason = pxurComponentStuffChanged;
  Update();
}

void TImageView::Scroll(TPxScrollBarKind bar, TPxScrollCode code, int position) {
  const bool horizontal = bar == pxsbHorizontal;
  const TPxScrollBarParams& params = horizontal ? fHScrollBarParams : fVScrollBarParams;
  const int offset = horizontal ? fViewX : fViewY;
  const int client = horizontal ? ClientWidth() : ClientHeight();
  const double ratio = horizontal ? fRXScroll : fRYScroll;
  // Steps grow with whole zoom factors. Example: at 400% with LineStep 5 a line is 4 x 5 = 20
  // zoomed pixels; a PageStep of -1 makes a page one client width.
  const int s = std::max(static_cast<int>(Trunc((horizontal ? fZoomX : fZoomY) / 100)), 1);
  const int line = params.LineStep != -1 ? s * params.LineStep : s;
  const int page = params.PageStep != -1 ? s * params.PageStep : client;
  int target = offset;
  switch (code) {
    case pxscLineUp: target = offset - line; break;
    case pxscLineDown: target = offset + line; break;
    case pxscPageUp: target = offset - page; break;
    case pxscPageDown: target = offset + page; break;
    case pxscThumbTrack:
      if (!params.Tracking) return;
      // Thumb positions are converted back to zoomed pixels by the ratio set with the bar's range.
      // Tracking moves are ignored unless Tracking is on.
      target = static_cast<int>(Round(position * ratio));
      break;
    case pxscThumbPosition: target = static_cast<int>(Round(position * ratio)); break;
    case pxscTop: target = 0; break;
    case pxscBottom: {
      int mx, my;
      GetMaxViewXY(mx, my);
      target = horizontal ? mx : my;
      break;
    }
    case pxscEndScroll: return;
  }
  fUpdateReason = pxurScrolled;
  if (horizontal)
    SetViewX(target);
  else
    SetViewY(target);
}

// Positive delta scrolls up or zooms out. Returns false only when the wheel has no action or the
// delta is 0.
bool TImageView::MouseWheel(int delta, TPoint mousePos, bool ctrlDown) {
  if (fMouseWheelParams.Action == pxmwNone || delta == 0) return false;
  int d = delta > 0 ? -1 : 1;
  if (fMouseWheelParams.InvertDirection) d = -d;
  const double zoom = fZoomX;
  if (fMouseWheelParams.Action == pxmwZoom) {
    // A relative step is Value percent of the current zoom, at least 1. Example: Value 10 at 250%
    // zooms out to 225. A result of zero or below is rejected by SetZoom.
    const double step = fMouseWheelParams.Variation == pxmwAbsolute
                            ? fMouseWheelParams.Value
                            : std::max<double>(Round(fMouseWheelParams.Value * zoom / 100), 1);
    double next = zoom + d * step;
    // The handlers receive the proposed zoom before it is applied.
    if (next > zoom && OnZoomIn) OnZoomIn(this, next);
    if (next < zoom && OnZoomOut) OnZoomOut(this, next);
    if (fMouseWheelParams.ZoomPosition == pxmwMouse && next > 0) {
      // The picture point under the mouse stays under it.
      const double bx = (mousePos.X - fOffX + fViewX) * f100DZoomX;
      const double by = (mousePos.Y - fOffY + fViewY) * f100DZoomY;
      SetZoom(next);
      SetViewXY(static_cast<int>(Round(bx * fZoomD100X - (mousePos.X - fOffX))),
                static_cast<int>(Round(by * fZoomD100Y - (mousePos.Y - fOffY))));
    } else {
      SetZoom(next);
    }
  } else {
    // Horizontally with Ctrl down, or when only horizontal scrolling is possible.
    int mx, my;
    GetMaxViewXY(mx, my);
    const bool horizontal = ctrlDown || (my <= 0 && mx > 0);
    // An absolute step is Value times the whole zoom factor (at least 1); a relative one is Value
    // percent of the client width or height.
    const int step = fMouseWheelParams.Variation == pxmwAbsolute
                         ? fMouseWheelParams.Value * std::max(static_cast<int>(Trunc(zoom / 100)), 1)
                         : fMouseWheelParams.Value * (horizontal ? ClientWidth() : ClientHeight()) / 100;
    if (horizontal)
      SetViewX(fViewX + d * step);
    else
      SetViewY(fViewY + d * step);
  }
  return true;
}

// ---- update ----

void TImageView::SynchronizeLayers() {
  // The largest size starts from layer 0 alone. Only with fLayersSync and more than one layer do
  // other layers widen it, and smaller layers are then padded with the background colour, anchored
  // top left.
  CurrentLayer()->Bitmap = fPxBitmap;
  fMaxLayerWidth = fLayers[0]->Bitmap ? fLayers[0]->Bitmap->Width() : 0;
  fMaxLayerHeight = fLayers[0]->Bitmap ? fLayers[0]->Bitmap->Height() : 0;
  if (fLayersSync && fLayers.size() > 1) {
    for (auto& layer : fLayers) {
      if (!layer->Bitmap) continue;
      fMaxLayerWidth = std::max(fMaxLayerWidth, layer->Bitmap->Width());
      fMaxLayerHeight = std::max(fMaxLayerHeight, layer->Bitmap->Height());
    }
    for (auto& layer : fLayers) {
      TPxBitmap* b = layer->Bitmap;
      if (b && (b->Width() < fMaxLayerWidth || b->Height() < fMaxLayerHeight))
        b->Resize(fMaxLayerWidth, fMaxLayerHeight, ColorToRGB(fBackGround), 255, pxhLeft, pxvTop);
    }
  }
}

void TImageView::Update() {
  // While updates are locked nothing at all is recomputed.
  if (fUpdateLocked > 0) return;
  const bool nested = fInsideUpdate;
  fInsideUpdate = true;
  // Cached layer masks are cleared on every update.
  for (auto& layer : fLayers) layer->fCachedLayerMask.reset();
  SynchronizeLayers();

  if (fPxBitmap->Width() != fBitmapWidth || fPxBitmap->Height() != fBitmapHeight) {
    fBitmapWidth = fPxBitmap->Width();
    fBitmapHeight = fPxBitmap->Height();
    // A size change reallocates the selection mask and clears it, and replaces an alpha channel of
    // the old size with an opaque one.
    if (fSelectionMask.Width() != fBitmapWidth || fSelectionMask.Height() != fBitmapHeight) {
      if (fSelectionMask.AllocateBits(fBitmapWidth, fBitmapHeight, fSelectionMaskDepth)) fSelectionMask.Fill(0);
    }
    if (fPxBitmap->HasAlphaChannel()) {
      TPxBitmap* alpha = fPxBitmap->AlphaChannel();
      if (alpha->Width() != fBitmapWidth || alpha->Height() != fBitmapHeight) {
        fPxBitmap->SetAlphaChannel(nullptr);
        fPxBitmap->AlphaChannel();  // re-created fully opaque at the picture's size
      }
    }
  }

  // Offsets are pulled back and scroll bars are changed only when there is something to paint on.
  if (HasPaintTarget()) {
    int mx, my;
    GetMaxViewXY(mx, my);
    bool changed = false;
    if (fViewX > mx) {
      NotifyViewChanging(pxvcgOffsetX, mx);
      fViewX = mx;
      changed = true;
    }
    if (fViewY > my) {
      NotifyViewChanging(pxvcgOffsetY, my);
      fViewY = my;
      changed = true;
    }
    if (changed) NotifyViewChanged(pxvcScrolled);
    const int cw = ClientWidth(), ch = ClientHeight();
    UpdateScrollBars(mx, my);
    // Showing or hiding a bar changes the client size, so one nested Update recomputes with the
    // new size; the nested flag stops any deeper recursion.
    if ((cw != ClientWidth() || ch != ClientHeight()) && !nested) {
      fUpdateInsideUpdate = true;
      Update();
      fUpdateInsideUpdate = false;
    }
  }

  ComputePlacement();
  fDBToDraw = true;
  fFullUpdateRequest = true;
  // UpdateNoPaint clears fUpdateInvalidate, so the window is not invalidated.
  if (HasPaintTarget() && !fBlockPaint && fUpdateInvalidate) fHost->Invalidate();
  fUpdateReason = pxurDefault;
  fInsideUpdate = nested;
}

void TImageView::UpdateNoPaint() {
  const bool saved = fUpdateInvalidate;
  fUpdateInvalidate = false;
  Update();
  fUpdateInvalidate = saved;
}

void TImageView::UnLockPaint() {
  // The count never goes below zero, and Update also runs when the count was already zero.
  if (fLockPaint > 0) --fLockPaint;
  if (fLockPaint == 0) Update();
}

void TImageView::Resized() {
  fUpdateReason = pxurComponentStuffChanged;
  Update();
}

void TImageView::SetBackground(TColor value) {
  fBackGround = value;
  fUpdateReason = pxurComponentStuffChanged;
  Update();
  ImageChange();
}

void TImageView::SetBackgroundStyle(TPxBackgroundStyle value) {
  fBackgroundStyle = value;
  if (HasPaintTarget()) fHost->Invalidate();
  fUpdateReason = pxurComponentStuffChanged;
  Update();
}

void TImageView::SetCenter(bool value) {
  fCenter = value;
  Update();
}

void TImageView::SetEnableAlphaChannel(bool value) {
  fEnableAlphaChannel = value;
  Update();
}

void TImageView::Clear() {
  // An empty bitmap is not filled, but its alpha channel is still removed.
  if (!fPxBitmap->IsEmpty()) fPxBitmap->Fill(ColorToRGB(fBackGround));
  fPxBitmap->RemoveAlphaChannel(false, fBackGround);
  Update();
}

// ---- paint ----

void TImageView::Paint(const TRect* clip) {
  // Without a host nothing is painted and OnPaint is not called.
  if (!fHost) return;
  const TRect all{0, 0, ClientWidth(), ClientHeight()};
  if (all.IsEmpty()) return;
  if (fLockPaint == 0) {
    try {
      // A full-update request or a missing or empty clip repaints the whole client.
      TRect area = fFullUpdateRequest || !clip || clip->IsEmpty() ? all : *clip;
      PaintRect(area);
      if (OnDrawCanvas) OnDrawCanvas(this);
    } catch (...) {
      // A failed paint keeps the previous look.
    }
  }
  // The full-update request is cleared and OnPaint fires even while painting is locked.
  fFullUpdateRequest = false;
  if (OnPaint) OnPaint(this);
}

void TImageView::PaintRect(const TRect& area) {
  const int cw = ClientWidth(), ch = ClientHeight();
  // The back buffer follows the client size and is always 24-bit. A new one drops the cached row
  // pointers and must be drawn.
  if (fTBitmap->Width() != cw || fTBitmap->Height() != ch || fTBitmap->PixelFormat() != px24RGB) {
    fTBitmap->Allocate(cw, ch, px24RGB);
    fTBitmapRows.clear();
    fDBToDraw = true;
  }
  if (fTBitmapRows.size() != static_cast<size_t>(fTBitmap->Height())) {
    fTBitmapRows.clear();
    const TPxRowWriter rows = fTBitmap->UpdateRows();  // a back buffer in memory: the pointers stay
    for (int y = 0; y < fTBitmap->Height(); ++y) fTBitmapRows.push_back(rows.Row(y));
  }
  // Only a buffer marked for drawing is redrawn; otherwise the existing back buffer is kept as
  // drawn.
  if (fDBToDraw) {
    PaintToEx(*fTBitmap, &fTBitmapRows, &area, true, true);
    if (OnDrawBackBuffer) OnDrawBackBuffer(this);
    fDBToDraw = false;
  }
}

void TImageView::DrawBackground(TPxBitmap& dest, const TRect* updRect) {
  // The picture's rectangle on the client. A handler returning true replaces the default
  // background.
  const TRect r{fOffX, fOffY, fOffX + frx, fOffY + fry};
  if (OnDrawBackground && OnDrawBackground(this, dest, r)) return;
  const TPoint edge = fHost ? fHost->EdgeMetrics3D() : kDefaultEdge3D;
  DrawViewBackground(dest, fBackgroundStyle, fBackGround, fGradientEndColor, r, updRect, edge);
}

void TImageView::DrawLayer(TPxLayer& layer, bool first, TPxBitmap& aBitmap, std::vector<uint8_t*>* aBitmapScanline,
                           const TRect* updRect) {
  TPxBitmap& b = *layer.Bitmap;
  const bool solid = fBackgroundStyle == pxbsSolid && first;
  std::vector<uint8_t*> noRows;
  std::vector<uint8_t*>& rows = aBitmapScanline ? *aBitmapScanline : noRows;
  // A single layer at the origin with no resizing, and no layer sync, uses the view's own source
  // area and coordinate tables.
  if (!fLayersSync && fLayers.size() == 1 && layer.PosX == 0 && layer.PosY == 0 && layer.ResizedWidth == 0 &&
      layer.ResizedHeight == 0) {
    b.RenderToTPxBitmap(aBitmap, rows, fXScr2Bmp, fYScr2Bmp, updRect, fOffX, fOffY, frx, fry, fo1x, fo1y, fo2x, fo2y,
                        fEnableAlphaChannel, solid, layer.Transparency, rfNone, false, layer.Operation);
    layer.DrawingInfo = TPxDrawingInfo{fOffX, fOffY, frx, fry, fo1x, fo1y, fo2x, fo2y, {}};
    return;
  }
  // Any other layer: its own rectangle in client pixels, sampled by tables of its own.
  const int64_t ax = SnappedViewX(), ay = SnappedViewY();
  // Other layers are placed from their position, zoomed, relative to the snapped offset. Example:
  // PosX 50 at 200% with snapped offset 40 and fOffX 0 gives xDst 60.
  const int xDst = static_cast<int>(Round(layer.PosX * fZoomD100X) - ax + fOffX);
  const int yDst = static_cast<int>(Round(layer.PosY * fZoomD100Y) - ay + fOffY);
  const int dx = static_cast<int>(Round(layer.Width() * fZoomD100X));
  const int dy = static_cast<int>(Round(layer.Height() * fZoomD100Y));
  TRect limit = updRect ? *updRect : TRect{0, 0, aBitmap.Width(), aBitmap.Height()};
  if (layer.Cropped) {
    // A cropped layer stays inside layer 0's area.
    limit.Left = std::max(limit.Left, fOffX);
    limit.Top = std::max(limit.Top, fOffY);
    limit.Right = std::min(limit.Right, fOffX + frx);
    limit.Bottom = std::min(limit.Bottom, fOffY + fry);
    if (limit.IsEmpty()) return;
  }
  std::vector<int32_t> xLut, yLut;
  // Empty tables and the true flag let the bitmap sample the layer by itself over its whole size.
  b.RenderToTPxBitmap(aBitmap, rows, xLut, yLut, &limit, xDst, yDst, dx, dy, 0, 0, b.Width(), b.Height(),
                      fEnableAlphaChannel, solid, layer.Transparency, rfNone, true, layer.Operation);
  layer.DrawingInfo = TPxDrawingInfo{xDst, yDst, dx, dy, 0, 0, b.Width(), b.Height(), {}};
  layer.ClientAreaBox = TRect{xDst, yDst, xDst + dx, yDst + dy};
}

// The source area needs the synchronized layer size, and the tables need the source area, so these
// three steps keep this order.
void TImageView::PaintToEx(TPxBitmap& aBitmap, std::vector<uint8_t*>* aBitmapScanline, const TRect* updRect,
                           bool drawBackground, bool /*drawGadgets*/) {
  SynchronizeLayers();
  ComputeSourceArea();
  BuildCoordinateTables();
  if (fPxBitmap->Width() == 0 || fPxBitmap->Height() == 0) {
    // No picture yet: the view shows its background.
    if (drawBackground) DrawBackground(aBitmap, updRect);
    return;
  }
  if (fPxBitmap->HasAlphaChannel()) {
    TPxBitmap* alpha = fPxBitmap->AlphaChannel();
    // An alpha channel of another size draws nothing, not even the background.
    if (alpha->Width() != fPxBitmap->Width() || alpha->Height() != fPxBitmap->Height()) return;
  }
  bool first = true;
  for (auto& layerPtr : fLayers) {
    TPxLayer& layer = *layerPtr;
    TPxBitmap* b = layer.Bitmap;
    if (!layer.Visible || !b || frx == 0 || fry == 0) continue;
    if (b->Width() < fMinBitmapSize && b->Height() < fMinBitmapSize) continue;
    if (first && drawBackground) {
      // Nothing of the background shows behind an opaque picture covering the whole target.
      const bool opaque = !fEnableAlphaChannel || !b->HasAlphaChannel() || b->AlphaChannel()->Full();
      // Covered means the picture starts at the client's corner, reaches at least the target's
      // size, is opaque and has full transparency value (255).
      const bool covered = fOffX < 1 && fOffY < 1 && frx >= aBitmap.Width() && fry >= aBitmap.Height() && opaque &&
                           layer.Transparency > 254;
      if (!covered) DrawBackground(aBitmap, updRect);
    }
    // Layers are drawn in list order, so later layers cover earlier ones.
    DrawLayer(layer, first, aBitmap, aBitmapScanline, updRect);
    first = false;
  }
  // If no layer was drawn, the background still is.
  if (first && drawBackground) DrawBackground(aBitmap, updRect);
}

}  // namespace px
