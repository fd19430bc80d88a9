// The processing object's binding to its bitmap and the frame every pixel operation runs in.
#include "imaging/proc/imageproc.h"

#include <algorithm>
#include <array>
#include <initializer_list>

namespace px {

namespace {

// For each current format, the formats a conversion tries first, in order.
const std::array<std::initializer_list<TPxPixelFormat>, kPxPixelFormatCount> kFormatPreference = {{
    /* pxnull   */ {},
    /* px1g     */ {px8g, px16g, px32f, px24RGB},
    /* px8p     */ {px24RGB, pxCMYK, px48RGB, pxCIELab},
    /* px8g     */ {px16g, px32f, px24RGB, pxCMYK, px48RGB},
    /* px16g    */ {px32f, px8g, px48RGB, px24RGB, pxCMYK},
    /* px24RGB  */ {pxCMYK, pxCIELab, px48RGB, px8p, px16g, px8g},
    /* px32f    */ {px16g, px8g, px24RGB, px48RGB, pxCIELab},
    /* pxCMYK   */ {px24RGB, px48RGB, pxCIELab, px8g},
    /* px48RGB  */ {px24RGB, pxCMYK, pxCIELab, px16g},
    /* pxCIELab */ {px24RGB, pxCMYK, px48RGB, px8g},
    /* px32RGB  */ {px24RGB, pxCMYK, px48RGB, px8g},
}};

// The format a picture of format current is converted to for the set allowed.
TPxPixelFormat AdmittedFormat(TPxPixelFormat current, TPxPixelFormatSet allowed) {
  if (IsValidPixelFormat(current))
    for (TPxPixelFormat f : kFormatPreference[current])
      if (allowed.Contains(f)) return f;
  for (int f = px32RGB; f >= pxnull; --f)
    if (allowed.Contains(static_cast<TPxPixelFormat>(f))) return static_cast<TPxPixelFormat>(f);
  return current;
}

}  // namespace

TImageProc::TImageProc(TObject* owner) : fAutoUndo(owner != nullptr) { UseOwnBitmap(); }

TImageProc::~TImageProc() {
  DetachView();
  ClearAllUndo();
  ClearAllRedo();
}

// ---- attachment ----

void TImageProc::DetachView() {
  if (fImageView) fImageView->RemoveBitmapChangeEvent(fImageViewBitmapChangeHandle);
  fImageView = nullptr;
  fImageViewBitmapChangeHandle = 0;
}

void TImageProc::UseOwnBitmap() {
  fOwnBitmap = std::make_unique<TPxBitmap>();
  fPxBitmap = fOwnBitmap.get();
}

void TImageProc::SetAttachedImageView(TPxView* view) {
  DetachView();
  if (!view) {
    UseOwnBitmap();
    return;
  }
  fOwnBitmap.reset();
  fImageView = view;
  fPxBitmap = view->PxBitmap();
  fImageViewBitmapChangeHandle = view->RegisterBitmapChangeEvent([this](TObject*, TPxBitmapChange change) {
    if (change == pxbcBitmapChanged) {
      if (fImageView) fPxBitmap = fImageView->PxBitmap();
    } else {
      // The view and its pictures are going away: nothing of it may be used any more.
      fImageView = nullptr;
      fImageViewBitmapChangeHandle = 0;
      UseOwnBitmap();
    }
  });
}

void TImageProc::SetAttachedPxBitmap(TPxBitmap* bitmap) {
  DetachView();
  fOwnBitmap.reset();
  fPxBitmap = bitmap;
}

// ---- the frame ----

bool TImageProc::AdmitFormat(TPxPixelFormatSet allowed) {
  if (!fPxBitmap) return false;
  const TPxPixelFormat current = fPxBitmap->PixelFormat();
  if (allowed.Empty() || allowed.Contains(current)) return true;
  if (!fAutoConvertFormat) return false;
  fPxBitmap->SetPixelFormat(AdmittedFormat(current, allowed));
  // A conversion that found no room leaves the old format, which the operation cannot read.
  return allowed.Contains(fPxBitmap->PixelFormat());
}

bool TImageProc::GetReSel(int& x1, int& y1, int& x2, int& y2, std::span<const TPoint>& polySel, TPxMask*& mask) {
  x1 = y1 = 0;
  x2 = fPxBitmap ? fPxBitmap->Width() : 0;
  y2 = fPxBitmap ? fPxBitmap->Height() : 0;
  polySel = {};
  mask = nullptr;
  if (!fImageView) return false;
  TPxMask* selection = fImageView->SelectionMask();
  if (!selection || selection->IsEmpty()) return false;
  const TRect& r = selection->Rect();  // right and bottom exclusive: X2 + 1, Y2 + 1
  x1 = r.Left;
  y1 = r.Top;
  x2 = r.Right;
  y2 = r.Bottom;
  polySel = fImageView->SelectionPolygon();
  mask = selection;
  return true;
}

bool TImageProc::BeginImageProcessing(TPxPixelFormatSet allowed, int& x1, int& y1, int& x2, int& y2,
                                      const std::string& opName, TPxBitmap*& procBitmap, TPxMask*& mask) {
  procBitmap = nullptr;
  mask = nullptr;
  // Before any conversion, so undo brings back the format from before the operation.
  if (fAutoUndo) SaveUndoCaptioned(opName, pxuImage);
  if (!AdmitFormat(allowed)) return false;
  std::span<const TPoint> polySel;
  GetReSel(x1, y1, x2, y2, polySel, mask);
  procBitmap = fPxBitmap;
  if (!mask || mask->IsEmpty()) {
    mask = nullptr;
    return true;
  }
  // A selection: work on a copy of its bounding box, clipped to the picture.
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, fPxBitmap->Width());
  y2 = std::min(y2, fPxBitmap->Height());
  auto copy = std::make_unique<TPxBitmap>();
  copy->SetLocation(fPxBitmap->Location() == pxTBitmap ? pxMemory : fPxBitmap->Location());
  copy->SetMinFileSize(fPxBitmap->MinFileSize());
  if (x2 <= x1 || y2 <= y1 || !copy->Allocate(x2 - x1, y2 - y1, fPxBitmap->PixelFormat())) {
    // Nothing selected inside the picture, or no room for the copy: the operation stops.
    procBitmap = nullptr;
    mask = nullptr;
    return false;
  }
  fPxBitmap->CopyPaletteTo(*copy);
  fPxBitmap->CopyRectTo(*copy, x1, y1, 0, 0, x2 - x1, y2 - y1);
  if (fPxBitmap->HasAlphaChannel()) {
    TPxBitmap* alpha = copy->AlphaChannel();
    fPxBitmap->AlphaChannel()->CopyRectTo(*alpha, x1, y1, 0, 0, x2 - x1, y2 - y1);
    alpha->SyncFull();
  }
  fSelectionX = x1;
  fSelectionY = y1;
  x1 = y1 = 0;
  x2 = copy->Width();
  y2 = copy->Height();
  fSelectionCopy = std::move(copy);
  procBitmap = fSelectionCopy.get();
  return true;
}

namespace {

// Copies the pixels of part whose mask value (at part's place in the picture) is not zero.
void WriteThroughMask(TPxBitmap& part, TPxBitmap& picture, const TPxMask& mask, int left, int top) {
  if (part.PixelFormat() != picture.PixelFormat() || part.IsEmpty() || picture.IsEmpty()) return;
  const int width = std::min({part.Width(), picture.Width() - left, mask.Width() - left});
  const int height = std::min({part.Height(), picture.Height() - top, mask.Height() - top});
  const int bits = part.BitCount();
  for (int y = 0; y < height; ++y) {
    const uint8_t* s = part.Scanline(y);
    uint8_t* d = picture.Scanline(top + y);
    for (int x = 0; x < width; ++x) {
      if (!mask.Pixel(left + x, top + y)) continue;
      if (bits == 1) {
        const int dx = left + x;
        const uint8_t bit = static_cast<uint8_t>(0x80 >> (dx & 7));
        if (s[x >> 3] & (0x80 >> (x & 7)))
          d[dx >> 3] |= bit;
        else
          d[dx >> 3] &= static_cast<uint8_t>(~bit);
      } else {
        const int bpp = bits / 8;
        std::copy_n(s + static_cast<int64_t>(x) * bpp, bpp, d + static_cast<int64_t>(left + x) * bpp);
      }
    }
  }
}

}  // namespace

void TImageProc::EndImageProcessing(TPxBitmap* procBitmap, TPxMask* mask) {
  if (procBitmap && procBitmap == fSelectionCopy.get() && fPxBitmap) {
    if (mask) {
      WriteThroughMask(*procBitmap, *fPxBitmap, *mask, fSelectionX, fSelectionY);
      if (procBitmap->HasAlphaChannel() && !procBitmap->AlphaChannel()->Full())
        WriteThroughMask(*procBitmap->AlphaChannel(), *fPxBitmap->AlphaChannel(), *mask, fSelectionX, fSelectionY);
      if (fPxBitmap->HasAlphaChannel()) fPxBitmap->AlphaChannel()->SetFull(false);
    }
    fSelectionCopy.reset();
  }
  Update();
}

void TImageProc::Update() {
  if (!fImageView) return;
  fImageView->Update();
  fImageView->ImageChange();
}

void TImageProc::NotifyFinishWork() {
  Progress(100);
  if (OnFinishWork) OnFinishWork(this);
}

}  // namespace px
