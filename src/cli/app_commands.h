#pragma once

#include <filesystem>
#include <string>

#include "imaging/view/imageview.h"

namespace app {

// Draws the visible view's layers over white into the hidden view's picture, as Save,
// Copy and Print do, leaving the visible view as it was.
void FlattenIntoHiddenView(px::TImageView& visible, px::TImageView& hidden);

// Saves the hidden view's picture as the Save command does: ResetInfo,
// UpdateEXIFThumbnail, SaveToFile by the name's extension. False when the writer gave up.
bool SaveFlattened(px::TImageView& hidden, const std::filesystem::path& fileName);
// The error shown when Save's writer gave up.
std::string SaveFailedMessage(const std::string& fileName);

// Open's zoom rule: fit a picture larger than the view in either direction, else 100 %.
void ApplyOpeningZoom(px::TImageView& view);

// "photo.jpg : 1024 x 768 pixels : 72 dpi : 63%", with two leading spaces when written
// by a zoom button. The zoom is rounded half away from zero.
std::string StatusLineText(const std::string& fileName, int width, int height, int dpi, double zoom, bool buttonPrefix);

}  // namespace app
