#pragma once

#include <QIcon>

namespace app {

// The program's own 16 x 16 artwork for the toolbar and the context menu.
enum class TIconKind {
  Open, Save, Print, Copy, ZoomIn, ZoomOut, Zoom100, ZoomFit, Revert, Randomize,
  RotateCW, RotateCCW, Rotate180, FlipHorizontal, FlipVertical, About, Cut
};

QIcon MakeIcon(TIconKind kind);

}  // namespace app
