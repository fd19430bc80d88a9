#pragma once

// Recognising a picture format by content.

#include <filesystem>

#include "platform/stream.h"

namespace px {

// The file type code of the picture at the stream's position, or 0. Tests run in the
// codec table's order: the stream headers, then the signatures, then the weak tests (TGA,
// a JPEG start somewhere in the first 150 bytes), then the added formats' detectors. Reads at most a few hundred bytes (plus
// the first TIFF directory), restores the position after every test and never raises.
int DetectStreamFormat(TPxStream& stream);

// The code of an existing file by content and extension. The extension decides for an
// application-added format and turns TIFF content into camera raw. With verifyExtension
// the content must agree with the extension (icons and cursors excepted), else 0.
int DetectFileFormat(const std::filesystem::path& fileName, bool verifyExtension);

}  // namespace px
