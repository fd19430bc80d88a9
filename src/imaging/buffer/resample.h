#pragma once

// Resampling of a picture rectangle to a new size with the kernels of TResampleFilter:
// scaled drawing with a filter, thumbnails, printing and resolution changes use it.

#include <memory>

#include "imaging/buffer/pxbitmap.h"
#include "platform/geometry.h"

namespace px {

// Resamples the rectangle area of source (clipped to the picture) into a new picture of
// width x height pixels.
//
// Sources are px24RGB or px1g. A px24RGB source gives px24RGB. A px1g source gives px1g
// with rfProjectBW / rfProjectWB and a px24RGB picture of grey levels with any other
// filter (its bits read as 0 and 255).
//
// Filters, all separable (rows, then columns), edges replicated:
//  - rfTriangle and rfLinear (the triangle), rfHermite, rfBell, rfBSpline, rfLanczos3,
//    rfMitchell (B = C = 1/3) and rfBicubic (Keys, a = -0.5): the kernel is widened by
//    the reduction factor when shrinking, so every source pixel contributes.
//  - rfNearest (rfNone too): the source pixel under each destination pixel's centre.
//  - rfBilinear and rfFastLinear: interpolation between the two nearest source pixels in
//    each direction, never widened (cheap, but aliases when shrinking a lot).
//  - rfProjectBW / rfProjectWB: each destination pixel covers a footprint of source
//    pixels and becomes black (BW) or white (WB) when any pixel of the footprint is; on
//    24-bit colour, the per-channel minimum or maximum.
// Interpolating kernels (triangle, Hermite, Lanczos3, bicubic, nearest and the linear
// ones) reproduce the source exactly at the same size.
//
// With carryAlpha and an alpha channel of the source's size, the result gets an alpha
// channel resampled the same way (projection filters keep the largest alpha).
//
// Rows are read one at a time, so file-backed sources work. The source's row access is
// read-only for the call. Returns nullptr for other formats, an empty area or size, or
// when no storage can be had.
std::unique_ptr<TPxBitmap> ResampleRect(TPxBitmap& source, const TRect& area, int width, int height,
                                        TResampleFilter filter, bool carryAlpha);

// The whole picture resampled to width x height, alpha channel included.
std::unique_ptr<TPxBitmap> Resample(TPxBitmap& source, int width, int height, TResampleFilter filter);

}  // namespace px
