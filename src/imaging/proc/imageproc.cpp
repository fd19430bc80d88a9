// The processing object's binding to its bitmap and the frame every pixel operation runs in.
#include "imaging/proc/imageproc.h"

#include <algorithm>
#include <array>
#include <initializer_list>

#include "imaging/proc/picture_util.h"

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
  fBitmap = nullptr;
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

void TImageProc::SetAttachedBitmap(TPlatformBitmap* bitmap) {
  DetachView();
  UseOwnBitmap();
  if (!bitmap) return;
  fBitmap = bitmap;
  fOwnBitmap->EncapsulateTBitmap(bitmap, false);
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
  // A snapshot whose rows the operation copies itself holds them only once they are
  // copied: a conversion first, or the work on a selection copy, needs them all now.
  if (fPendingSnapshot && !allowed.Empty() && !allowed.Contains(fPxBitmap->PixelFormat())) FinishPendingSnapshot();
  if (!AdmitFormat(allowed)) {
    FinishPendingSnapshot();
    return false;
  }
  std::span<const TPoint> polySel;
  GetReSel(x1, y1, x2, y2, polySel, mask);
  procBitmap = fPxBitmap;
  if (!mask || mask->IsEmpty()) {
    mask = nullptr;
    return true;
  }
  FinishPendingSnapshot();
  // A selection: work on a copy of its bounding box, clipped to the picture.
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, fPxBitmap->Width());
  y2 = std::min(y2, fPxBitmap->Height());
  auto copy = x2 > x1 && y2 > y1 ? CopyOfArea(*fPxBitmap, x1, y1, x2 - x1, y2 - y1) : nullptr;
  if (!copy) {
    // Nothing selected inside the picture, or no room for the copy: the operation stops.
    procBitmap = nullptr;
    mask = nullptr;
    return false;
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

void TImageProc::EndImageProcessing(TPxBitmap* procBitmap, TPxMask* mask) {
  FinishPendingSnapshot();
  if (procBitmap && procBitmap == fSelectionCopy.get() && fPxBitmap) {
    if (mask) {
      // Only the selected pixels of the copy go back.
      auto writeBack = [&](TPxBitmap& part, TPxBitmap& picture) {
        CopyThroughMask(part, 0, 0, picture, fSelectionX, fSelectionY, *mask, fSelectionX, fSelectionY, part.Width(),
                        part.Height());
      };
      writeBack(*procBitmap, *fPxBitmap);
      if (procBitmap->HasAlphaChannel() && !procBitmap->AlphaChannel()->Full())
        writeBack(*procBitmap->AlphaChannel(), *fPxBitmap->AlphaChannel());
      if (fPxBitmap->HasAlphaChannel()) fPxBitmap->AlphaChannel()->SetFull(false);
    }
    fSelectionCopy.reset();
  }
  Update();
}

void TImageProc::Update() {
  if (fImageView) {
    fImageView->Update();
    fImageView->ImageChange();
  } else if (fBitmap) {
    // A platform bitmap holds no alpha: it goes, and the bitmap's displayers learn of the change.
    fPxBitmap->RemoveAlphaChannel(false, fBackground);
    fBitmap->SetModified(true);
  }
}

void TImageProc::NotifyFinishWork() {
  Progress(100);
  if (OnFinishWork) OnFinishWork(this);
}

}  // namespace px
