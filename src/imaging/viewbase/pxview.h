#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <utility>

#include "imaging/buffer/pxbitmap.h"
#include "imaging/buffer/pxmask.h"
#include "platform/color.h"
#include "platform/geometry.h"
#include "platform/object.h"
#include "platform/stream.h"

namespace px {

// What a bitmap-change listener is told.
enum TPxBitmapChange : uint8_t {
  pxbcBitmapChanged,  // the view's current picture is another object now
  pxbcDestroying,     // the view is going away; forget it
};

// The base of every picture view: what processing and input/output objects attach to.
// It tells listeners when its picture changes, carries the resolution and background,
// and offers update and paint locks.
class TPxView : public TObject {
 public:
  using TBitmapChangeEvent = std::function<void(TObject* sender, TPxBitmapChange change)>;

  ~TPxView() override {
    // Listeners hear about the end once; a listener may remove itself while being told.
    auto listeners = std::move(fBmpChange);
    fBmpChange.clear();
    for (auto& [handle, listener] : listeners)
      if (listener) listener(this, pxbcDestroying);
  }

  // Adds a listener; the handle removes it again.
  int RegisterBitmapChangeEvent(TBitmapChangeEvent listener) {
    fBmpChange.emplace(++fLastHandle, std::move(listener));
    return fLastHandle;
  }
  void RemoveBitmapChangeEvent(int handle) { fBmpChange.erase(handle); }
  virtual void CallBitmapChangeEvents() {
    auto listeners = fBmpChange;  // a listener may register or remove others
    for (auto& [handle, listener] : listeners)
      if (listener) listener(this, pxbcBitmapChanged);
  }

  TColor Background() const { return fBackGround; }
  virtual void SetBackground(TColor value) { fBackGround = value; }

  // The picture the view shows and its processing works on.
  virtual TPxBitmap* PxBitmap() = 0;
  // The platform bitmap the picture wraps in legacy mode; none here.
  virtual TPlatformBitmap* Bitmap() { return nullptr; }
  virtual TPxBitmap* AlphaChannel() { return PxBitmap() ? PxBitmap()->AlphaChannel() : nullptr; }
  virtual bool HasAlphaChannel() { return PxBitmap() && PxBitmap()->HasAlphaChannel(); }
  virtual void RemoveAlphaChannel(bool merge) {
    if (PxBitmap()) PxBitmap()->RemoveAlphaChannel(merge, fBackGround);
    Update();
  }

  // Paint and update locks are nesting counters.
  virtual void LockPaint() { ++fLockPaint; }
  virtual void UnLockPaint() {
    if (fLockPaint > 0) --fLockPaint;
    if (fLockPaint == 0) Update();
  }
  virtual void NPUnLockPaint() {
    if (fLockPaint > 0) --fLockPaint;
  }
  void LockUpdate() { ++fUpdateLocked; }
  void UnLockUpdate() {
    if (fUpdateLocked > 0) --fUpdateLocked;
    if (fUpdateLocked == 0) Update();
  }
  void UnLockUpdateEx() {
    if (fUpdateLocked > 0) --fUpdateLocked;
  }
  int PaintLocked() const { return fLockPaint; }
  int UpdateLocked() const { return fUpdateLocked; }

  int DpiX() const { return fDPIX; }
  int DpiY() const { return fDPIY; }
  // A resolution of 0 is ignored.
  virtual void SetDPIX(int value) {
    if (value != 0) fDPIX = value;
  }
  virtual void SetDPIY(int value) {
    if (value != 0) fDPIY = value;
  }
  virtual void SetDPI(int x, int y) {
    SetDPIX(x);
    SetDPIY(y);
  }

  // Recomputes what depends on the picture and asks for a repaint.
  virtual void Update() = 0;
  // Fires OnImageChange.
  virtual void ImageChange() {
    if (OnImageChange) OnImageChange(this);
  }

  std::function<void(TObject* sender)> OnImageChange;

  // ---- layers, as the undo store sees them ----
  // A view without layers keeps these defaults: no layer, no current layer (-1).
  virtual int LayersCount() const { return 0; }
  virtual int LayersCurrent() const { return -1; }
  // The bitmap of a layer; nullptr outside 0 .. LayersCount() - 1.
  virtual TPxBitmap* LayerBitmap(int /*index*/) { return nullptr; }
  // Writes one layer information block per layer, in layer order; the current layer's
  // block carries its bitmap when currentBitmap. False when the view has no layers.
  virtual bool SaveLayersInfo(TPxStream& /*stream*/, bool /*currentBitmap*/) { return false; }
  // Lets the layer with this identity read the information block at the stream's
  // position. False when no layer has that identity (the stream is then untouched).
  virtual bool LoadLayerInfo(const std::array<uint8_t, 16>& /*guid*/, TPxStream& /*stream*/) { return false; }
  // All layers in the view's own stream form; false when the view cannot save them.
  virtual bool SaveLayersToStream(TPxStream& /*stream*/) { return false; }
  virtual void LoadLayersFromStream(TPxStream& /*stream*/) {}

  // ---- selection ----
  // The selection mask (the picture's size, non-zero where selected) while the view has
  // a non-empty selection; nullptr otherwise.
  virtual TPxMask* SelectionMask() { return nullptr; }
  // The selection's outline, when it was drawn as a polygon.
  virtual std::span<const TPoint> SelectionPolygon() { return {}; }
  // The selection in the view's own stream form; false when the view cannot save it.
  virtual bool SaveSelectionToStream(TPxStream& /*stream*/) { return false; }
  // Reads a selection written by SaveSelectionToStream, fitting it to the current picture.
  virtual void LoadSelectionFromStream(TPxStream& /*stream*/) {}

 protected:
  TColor fBackGround = clBtnFace;
  int fDPIX = 300;
  int fDPIY = 300;
  int fLockPaint = 0;
  int fUpdateLocked = 0;

 private:
  std::map<int, TBitmapChangeEvent> fBmpChange;
  int fLastHandle = 0;
};

}  // namespace px
