#pragma once

// IPTC-IIM records, as TIFF stores them (tag 33723) and as a Photoshop resource block
// carries them in a JPEG APP13 marker (resource 0x0404), and the Photoshop resolution
// resource (0x03ED) that a JPEG save keeps in step with the picture's DPI.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "imaging/io/exif.h"

namespace px {

// Parses IIM datasets (0x1C, record, dataset, length, data). Zero bytes after the last
// dataset are padding. False when the data holds no dataset, or one runs past the end.
bool ParseIPTCRecords(std::span<const uint8_t> data, std::vector<TIPTCRecord>& records);
std::string BuildIPTCRecords(const std::vector<TIPTCRecord>& records);

// The IPTC records of a Photoshop APP13 block ("Photoshop 3.0" and 8BIM resources).
// False when the block holds no IPTC resource that parses.
bool ParsePhotoshopIPTC(std::span<const uint8_t> app13, std::vector<TIPTCRecord>& records);

// The APP13 block with its IPTC resource replaced by records (added when it had none,
// removed when records is empty); the other resources are kept. block may be empty.
// Empty when no resource remains.
std::string ReplacePhotoshopIPTC(const std::string& block, const std::vector<TIPTCRecord>& records);

// Rewrites the resolution resource of an APP13 block, when it has one of at least 16
// bytes, to dpiX and dpiY dots per inch. False when there was none to rewrite.
bool RewritePhotoshopResolution(std::string& block, int dpiX, int dpiY);

}  // namespace px
