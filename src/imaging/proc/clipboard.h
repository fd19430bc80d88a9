#pragma once

// Pictures on the desktop clipboard: the device-independent bitmap block every program
// pastes and the private format that carries the raw picture stream, alpha included.
// The copy operations themselves are members of TImageProc.

#include <cstdint>
#include <vector>

#include "imaging/buffer/pxbitmap.h"
#include "platform/clipboard.h"

namespace px {

// The registered name of the private format.
inline constexpr char kPxBitmapRawFormatName[] = "PXBITMAP RAW FORMAT";

// Makes clipboard the process's clipboard and registers the private format on it; the
// program does this once at start-up. nullptr leaves the process without a clipboard.
void InstallClipboard(TPxClipboard* clipboard);
// The private format's number on the process's clipboard (registered there on first
// use); 0 without a clipboard.
TClipboardFormat PxBitmapRawFormat();

// Layout of the bitmap block: the info header, then the colour table, the rows bottom-up
// (each padded to 32 bits) and an unused tail.
inline constexpr int kDIBHeaderSize = 40;
inline constexpr int kDIBTailSize = 4;

// The bitmap block of the area (x1, y1)-(x2, y2) of picture, x2 and y2 exclusive, 0
// meaning the picture's width or height, with the resolution given in dots per inch.
// px1g gives 1 bit per pixel (1 white), px8p 8 bits with the palette, px8g 8 bits with a
// grey table, px24RGB 24 bits; any other format is converted to px24RGB on a copy, the
// picture keeps its own. The alpha channel is left out. Row padding and the tail are
// zero. Empty (no block) for an empty picture, an area not inside the picture, or when
// there is no memory for it.
std::vector<uint8_t> BuildDIBBlock(TPxBitmap& picture, int x1, int y1, int x2, int y2, int dpiX, int dpiY);

// The picture's raw stream in a block of CalcRAWSize bytes; empty when there is no
// memory for it.
std::vector<uint8_t> BuildRawBlock(TPxBitmap& picture);

}  // namespace px
