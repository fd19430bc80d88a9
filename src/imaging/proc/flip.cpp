// Flip: mirrors the picture and its alpha channel left to right or top to bottom.
#include "imaging/proc/imageproc.h"
#include "imaging/proc/picture_util.h"

namespace px {

void TImageProc::Flip(TFlipDir dir) {
  if (!AdmitFormat({})) return;
  if (fAutoUndo) SaveUndoCaptioned("Flip", pxuImage);
  // The mirror image has the picture's size and format: rows and pixels change places
  // where they are, and the palette and a fully opaque alpha channel's Full mark stay.
  TPxBitmap& picture = *fPxBitmap;
  const bool horizontal = dir == fdHorizontal;
  if (!picture.IsEmpty()) {
    MirrorInPlace(picture, horizontal, !horizontal);
    if (picture.HasAlphaChannel() && !picture.AlphaChannel()->IsEmpty())
      MirrorInPlace(*picture.AlphaChannel(), horizontal, !horizontal);
  }
  Update();
  NotifyFinishWork();
}

}  // namespace px
