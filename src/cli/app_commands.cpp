/*
 * Helpers that the window's commands and the command line both use: drawing the visible view's
 * layers onto a hidden view, saving that hidden picture, the message for a failed save, the zoom
 * chosen on opening, and the status line text. FlattenIntoHiddenView must run before
 * SaveFlattened, because the save writes whatever the hidden view holds.
 */
#include "cli/app_commands.h"

#include <cmath>

#include "imaging/io/imageio.h"
#include "imaging/proc/imageproc.h"

namespace app {

void FlattenIntoHiddenView(px::TImageView& visible, px::TImageView& hidden) {
  hidden.Clear();
  visible.SetBackground(px::clWhite);
  visible.LayersDrawTo(*hidden.PxBitmap());
  visible.SetBackground(px::clSilver);  // the visible view's own background
  hidden.Update();
}

bool SaveFlattened(px::TImageView& hidden, const std::filesystem::path& fileName) {
  px::TImageIO& io = *hidden.IO();
  io.Params().ResetInfo();
  io.Params().UpdateEXIFThumbnail();
  io.SaveToFile(fileName);
  // An exception from SaveToFile is not caught here, so it reaches the caller.
  return !io.Aborting();
}

std::string SaveFailedMessage(const std::string& fileName) {
  return "Cannot save file \"" + fileName + "\". The picture could not be written in this format; no file was changed.";
}

void ApplyOpeningZoom(px::TImageView& view) {
  const px::TPxBitmap& picture = *view.PxBitmap();
  if (picture.Width() > view.OuterWidth() || picture.Height() > view.OuterHeight())
    view.Fit();
  else
    view.SetZoom(100);
}

std::string StatusLineText(const std::string& fileName, int width, int height, int dpi, double zoom,
                           bool buttonPrefix) {
  std::string text = buttonPrefix ? "  " : "";
  // std::round takes a zoom of 62.5 to 63, so the text ends in "63%".
  text += fileName + " : " + std::to_string(width) + " x " + std::to_string(height) +
          " pixels : " + std::to_string(dpi) + " dpi : " + std::to_string(static_cast<long long>(std::round(zoom))) +
          "%";
  return text;
}

}  // namespace app
