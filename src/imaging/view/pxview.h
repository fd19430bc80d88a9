#pragma once

#include <functional>
#include <map>
#include <utility>

#include "imaging/buffer/pxbitmap.h"
#include "platform/color.h"
#include "platform/object.h"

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
