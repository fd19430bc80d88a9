// The parameters form's pages and its provider; TImageIO::DoPreviews.
#include "imaging/io/previews.h"

#include "imaging/io/imageio.h"

namespace px {

// Maps each file type that has a page on the parameters form to that page; JP2 and J2K share the
// JPEG 2000 page, and every other code gives an empty set.
TPreviewParams PreviewPageOf(int fileType) {
  switch (fileType) {
    case ioTIFF: return {ppTIFF};
    case ioGIF: return {ppGIF};
    case ioJPEG: return {ppJPEG};
    case ioPCX: return {ppPCX};
    case ioBMP: return {ppBMP};
    case ioPNG: return {ppPNG};
    case ioTGA: return {ppTGA};
    case ioJP2:
    case ioJ2K: return {ppJ2000};
    default: return {};
  }
}

TPreviewParams ResolvePreviewPages(TPreviewParams xpp, int fileType) {
  // ppAUTO is swapped for the file type's own page, and the other pages are kept; for example
  // {ppAUTO, ppGIF} with a JPEG file type becomes {ppGIF, ppJPEG}.
  if (xpp.Contains(ppAUTO)) xpp = (xpp - TPreviewParams{ppAUTO}) + PreviewPageOf(fileType);
  return xpp;
}

TPreviewsProvider& PreviewsProvider() {
  static TPreviewsProvider provider;
  return provider;
}

bool TImageIO::DoPreviews(TPreviewParams pp) {
  if (OnDoPreviews) {
    bool handled = false;
    OnDoPreviews(this, handled);
    // A handler that sets handled skips the form and also the pixel-format change below.
    if (handled) return true;
  }
  // The form shows and encodes 24-bit or bilevel pictures only.
  const TPxPixelFormat format = fPxBitmap->PixelFormat();
  // Any other format is converted in place to 24-bit before the form sees it, and the object's
  // bitmap stays converted even if the user then cancels.
  if (!fPxBitmap->IsEmpty() && format != px24RGB && format != px1g) fPxBitmap->SetPixelFormat(px24RGB);
  const TPreviewsProvider& provider = PreviewsProvider();
  // With no provider installed, the form is not shown and the call answers false, as for a cancel.
  return provider ? provider(*this, pp) : false;
}

}  // namespace px
