#pragma once

#include <QIcon>
#include <QImage>

namespace app {

// The program's own 16 x 16 artwork for the toolbar and the context menu.
enum class TIconKind {
  Open,
  Save,
  Print,
  Copy,
  ZoomIn,
  ZoomOut,
  Zoom100,
  ZoomFit,
  Revert,
  Randomize,
  RotateCW,
  RotateCCW,
  Rotate180,
  FlipHorizontal,
  FlipVertical,
  About,
  Cut
};

QIcon MakeIcon(TIconKind kind);

// The program's icon, a roulette wheel of colour segments (the Randomize button's
// artwork, with a rim and a ball at larger sizes), size x size pixels. Drawn into an
// image, so it needs no application object: the build renders the installed icons
// with it.
QImage RenderApplicationIcon(int size);

}  // namespace app
