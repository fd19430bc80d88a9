#pragma once

// Recognising a picture format by content.

#include <filesystem>

#include "platform/stream.h"

namespace px {

// The file type code of the picture at the stream's position, or 0. Tests run in a fixed
// order, strong signatures first and weak ones (TGA, a JPEG start somewhere in the first
// 150 bytes, the added formats' detectors) last. Reads at most a few hundred bytes (plus
// the first TIFF directory), restores the position after every test and never raises.
int DetectStreamFormat(TPxStream& stream);

// The code of an existing file by content and extension. The extension decides for an
// application-added format and turns TIFF content into camera raw. With verifyExtension
// the content must agree with the extension (icons and cursors excepted), else 0.
int DetectFileFormat(const std::filesystem::path& fileName, bool verifyExtension);

// The single tests, for the loaders and the tests.
// A TIFF header whose first directory holds the width and height tags. rawOut (when
// given) tells whether that directory looks like a camera's raw file.
bool IsTIFFHeader(TPxStream& stream, bool* rawOut = nullptr);
// An 18-byte TGA header with plausible type, depth, colour-map type and size.
bool IsTGAHeader(TPxStream& stream);

}  // namespace px
