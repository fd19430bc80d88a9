#pragma once

#include <cstdint>

#include "platform/geometry.h"

namespace px {

enum TPxScrollBarKind : uint8_t { pxsbHorizontal, pxsbVertical };

// Edge sizes a host reports unless it knows better, and that a view without a host (the
// hidden view) assumes.
constexpr TPoint kDefaultEdge3D{2, 2};
constexpr TPoint kDefaultBorder{1, 1};

// The window a TImageView lives in. A desktop widget implements it and forwards its
// paint, resize, wheel and scroll events to the view; tests use a fake. A bar that is
// shown takes room from the client area.
class TImageViewHost {
 public:
  virtual ~TImageViewHost() = default;

  // The area the picture is drawn in (without the border and the scroll bars shown).
  virtual int ClientWidth() const = 0;
  virtual int ClientHeight() const = 0;
  // The control's outer size.
  virtual int OuterWidth() const = 0;
  virtual int OuterHeight() const = 0;
  // Whether the window can be painted (it exists and is on screen or on a parent).
  virtual bool HasPaintTarget() const = 0;
  // Asks for a repaint of the client area from the event loop.
  virtual void Invalidate() = 0;

  virtual void ShowScrollBar(TPxScrollBarKind bar, bool show) = 0;
  virtual void EnableScrollBar(TPxScrollBarKind bar, bool enable) = 0;
  virtual void SetScrollBarRange(TPxScrollBarKind bar, int min, int max, int page) = 0;
  virtual void SetScrollBarPosition(TPxScrollBarKind bar, int position) = 0;

  // Sizes of a sunken 3-D edge and of a plain border, in pixels.
  virtual TPoint EdgeMetrics3D() const { return kDefaultEdge3D; }
  virtual TPoint BorderMetrics() const { return kDefaultBorder; }
};

}  // namespace px
