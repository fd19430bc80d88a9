#pragma once

// Small helpers the window tests share.

#include <QString>

#include "app/form1.h"
#include "imaging/buffer/pxbitmap.h"

namespace windowtest {

// Same size and the same colour at every pixel.
inline bool SamePixels(px::TPxBitmap& a, px::TPxBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x)
      if (!(a.PixelAsRGB(x, y) == b.PixelAsRGB(x, y))) return false;
  return true;
}

// The open dialog answers path the next time it runs, as a user choosing it would.
inline void AnswerOpenDialog(app::TForm1& form, const QString& path) {
  form.OpenImageDialog1->ExecuteHook = [path](QString& name) {
    name = path;
    return true;
  };
}

}  // namespace windowtest
