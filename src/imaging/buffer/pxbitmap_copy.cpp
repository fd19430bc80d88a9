// Assigning, rectangle copies and canvas geometry of TPxBitmap.
#include <algorithm>
#include <cstring>

#include "imaging/buffer/pxbitmap.h"

namespace px {

namespace {

// Chunk size for the stream copy used when both pictures are files with equal row lengths: 1 << 20
// bytes, 1 MiB per transfer.
constexpr int64_t kStreamCopyChunk = 1 << 20;

// Bytes per pixel for rectangle copies between equal formats; 0 where bits are packed.
int BytesPerPixel(TPxPixelFormat f) {
  // Only formats whose pixels fill whole bytes get a size. px1g and any other format give 0, so
  // CopyRectTo either takes its bit-wise branches or copies nothing.
  switch (f) {
    case px8p:
    case px8g: return 1;
    case px16g: return 2;
    case px24RGB:
    case pxCIELab: return 3;
    case px32f:
    case pxCMYK:
    case px32RGB: return 4;
    case px48RGB: return 6;
    default: return 0;
  }
}

// A rectangle copy after clipping to both pictures.
struct TClippedRect {
  int srcX, srcY, dstX, dstY, width, height;
  // True when clipping left no width or no height, e.g. when the destination offset is negative by
  // more than the width.
  bool Empty() const { return width <= 0 || height <= 0; }
};

// A negative destination offset moves the source start forward and shortens the span; the size is
// then cut to what both pictures still hold. Example: srcW 100, dstW 50, srcX 10, dstX -5, width
// 60 gives srcX 15, dstX 0, width 55, then min(55, 85, 50) = 50.
TClippedRect ClipRect(int srcW, int srcH, int dstW, int dstH, int srcX, int srcY, int dstX, int dstY, int width,
                      int height) {
  if (dstX < 0) {
    srcX -= dstX;
    width += dstX;
    dstX = 0;
  }
  if (dstY < 0) {
    srcY -= dstY;
    height += dstY;
    dstY = 0;
  }
  dstX = std::min(dstX, dstW - 1);
  dstY = std::min(dstY, dstH - 1);
  // The std::max with 0 keeps clamp's bounds ordered when the source has no columns or rows.
  srcX = std::clamp(srcX, 0, std::max(srcW - 1, 0));
  srcY = std::clamp(srcY, 0, std::max(srcH - 1, 0));
  width = std::min({width, srcW - srcX, dstW - dstX});
  height = std::min({height, srcH - srcY, dstH - dstY});
  return TClippedRect{srcX, srcY, dstX, dstY, width, height};
}

}  // namespace

// ---- assigning ----

void TPxBitmap::CopyAlphaFrom(const TPxBitmap& source) {
  // An alpha picture never gets an alpha channel of its own.
  if (fIsAlpha) return;
  // A source without alpha removes this picture's channel, so both end up alike.
  if (!source.fAlphaChannel) {
    fAlphaChannel.reset();
    return;
  }
  auto alpha = std::make_unique<TPxBitmap>();
  alpha->fIsAlpha = true;
  // The copy takes this picture's location policy and allocator, not the source's.
  ConfigureLike(*alpha);
  alpha->Assign(*source.fAlphaChannel);
  fAlphaChannel = std::move(alpha);
}

// Only TPxBitmap sources are copied; any other TPxBaseBitmap, or this picture itself, leaves it
// unchanged.
void TPxBitmap::Assign(const TPxBaseBitmap& base) {
  if (&base == this) return;
  const auto* sourcePtr = dynamic_cast<const TPxBitmap*>(&base);
  if (!sourcePtr) return;
  AssignFrom(*sourcePtr, true);
}

void TPxBitmap::AssignLayout(TPxBitmap& source) {
  if (&source != this) AssignFrom(source, false);
}

// Different layouts return false before any row is copied. The range is clipped to [0, fHeight).
// For file storage each row goes to the file at r * fRowLen without touching the working row; in
// memory Scanline only yields an address.
bool TPxBitmap::CopyRowsOf(TPxBitmap& source, int first, int last) {
  if (source.fWidth != fWidth || source.fHeight != fHeight || source.fPixelFormat != fPixelFormat ||
      source.fRowLen != fRowLen)
    return false;
  first = std::max(first, 0);
  last = std::min(last, fHeight);
  for (int r = first; r < last; ++r) {
    if (IsFileBacked()) {
      if (!fmemmap.WriteAt(static_cast<int64_t>(r) * fRowLen, source.Scanline(r), fRowLen)) return false;
    } else {
      uint8_t* row = Scanline(r);
      if (!row) return false;
      std::memcpy(row, source.Scanline(r), static_cast<size_t>(fRowLen));
    }
  }
  return true;
}

void TPxBitmap::AssignFrom(const TPxBitmap& source, bool copyRows) {
  fFullReallocate = true;
  // Copied before Allocate, so the new rows take the source's alignment.
  if (source.fBitAlignment != fBitAlignment) fBitAlignment = source.fBitAlignment;
  // When Allocate fails, rows and Full are skipped, but alpha, palette and dither method are still
  // copied below.
  if (!source.IsEmpty() && Allocate(source.fWidth, source.fHeight, source.fPixelFormat)) {
    if (!copyRows) {
      // Layout only: the working row of the old storage is dropped, not written back over the new
      // rows.
      DropWorkingRow();
    } else if (IsFileBacked() && source.IsFileBacked() && fRowLen == source.fRowLen) {
      // Both are files with the same layout: one stream copy.
      source.FlushWorkingRow();
      // The source's pending row is flushed first, so its file holds every row. Ours is dropped
      // because the copy overwrites the whole file.
      DropWorkingRow();
      TPxStream& dst = *fmemmap.Stream();
      TPxStream& src = *source.fmemmap.Stream();
      src.SetPosition(0);
      dst.SetPosition(0);
      // Copies fRowLen * fHeight bytes, e.g. 3000-byte rows × 2000 rows = 6,000,000 bytes in six
      // chunks, the last one partial.
      dst.CopyFrom(src, static_cast<int64_t>(fRowLen) * fHeight, kStreamCopyChunk);
    } else if (IsFileBacked() && !source.IsFileBacked() && fRowLen == source.fRowLen &&
               fPixelFormat == source.fPixelFormat) {
      // A picture in memory into a file (an undo snapshot): each row is written straight
      // from where it lies, without passing through the mapped row.
      DropWorkingRow();
      bool written = true;
      const TPxRowReader in = source.ReadRows();
      for (int r = 0; r < fHeight && written; ++r)
        written = fmemmap.WriteAt(static_cast<int64_t>(r) * fRowLen, in.Row(r), fRowLen);
      // A failed WriteAt ends the loop, and CopyRowsFrom then redoes every row through the usual
      // row path.
      if (!written) CopyRowsFrom(source);
    } else {
      CopyRowsFrom(source);
    }
    fFull = source.fFull;
  } else if (source.IsEmpty()) {
    // An empty source empties this picture, alpha channel included.
    FreeImage(true);
  }
  CopyAlphaFrom(source);
  source.CopyPaletteTo(*this);
  fDefaultDitherMethod = source.fDefaultDitherMethod;
}

// The wrapper uses the platform bitmap without copying it and, as EncapsulateTBitmap says, never
// frees it.
void TPxBitmap::Assign(TPlatformBitmap& source) {
  TPxBitmap wrapper;
  wrapper.EncapsulateTBitmap(&source, true);
  Assign(wrapper);
}

void TPxBitmap::AssignImage(TPxBitmap& source) {
  if (&source == this || source.IsEmpty()) return;
  // Both alpha channels are set aside around Assign, so CopyAlphaFrom sees none. Afterwards each
  // picture gets its own channel back.
  std::unique_ptr<TPxBitmap> ownAlpha = std::move(fAlphaChannel);
  std::unique_ptr<TPxBitmap> sourceAlpha = std::move(source.fAlphaChannel);
  Assign(source);
  source.fAlphaChannel = std::move(sourceAlpha);
  fAlphaChannel = std::move(ownAlpha);
  fFull = false;
}

// ---- rectangles ----

void TPxBitmap::CopyRectTo(TPxBitmap& dest, int srcX, int srcY, int dstX, int dstY, int width, int height) {
  if (IsEmpty() || dest.IsEmpty()) return;
  const TClippedRect r = ClipRect(fWidth, fHeight, dest.fWidth, dest.fHeight, srcX, srcY, dstX, dstY, width, height);
  if (r.Empty()) return;
  // The first call only reads this picture and the second only writes it, so overlapping
  // rectangles are copied as they were before.
  if (&dest == this) {
    // One picture has one working file row: copy through a separate picture.
    TPxBitmap part;
    ConfigureLike(part);
    // When the temporary picture cannot be allocated, nothing is copied.
    if (!part.Allocate(r.width, r.height, fPixelFormat)) return;
    CopyRectTo(part, r.srcX, r.srcY, 0, 0, r.width, r.height);
    part.CopyRectTo(*this, 0, 0, r.dstX, r.dstY, r.width, r.height);
    return;
  }
  const int bpp = BytesPerPixel(fPixelFormat);
  // The rectangle may cover part of a destination row: the rest stays.
  const TPxRowReader from = ReadRows();
  // Reader and writer belong to different pictures, so both row pointers stay valid together even
  // for files.
  const TPxRowWriter to = dest.UpdateRows();
  if (fPixelFormat == dest.fPixelFormat && bpp > 0) {
    // Example: px24RGB, width 10 at dstX 4 copies 30 bytes starting at byte 12 of the row.
    const size_t bytes = static_cast<size_t>(r.width) * bpp;
    for (int y = 0; y < r.height; ++y) {
      std::memcpy(to.Row(r.dstY + y) + static_cast<int64_t>(r.dstX) * bpp,
                  from.Row(r.srcY + y) + static_cast<int64_t>(r.srcX) * bpp, bytes);
    }
  } else if (fPixelFormat == px1g && dest.fPixelFormat == px1g) {
    for (int y = 0; y < r.height; ++y) {
      const uint8_t* s = from.Row(r.srcY + y);
      uint8_t* d = to.Row(r.dstY + y);
      for (int x = 0; x < r.width; ++x) {
        const int sx = r.srcX + x, dx = r.dstX + x;
        // Bits are packed high bit first: pixel 10 is byte 1, mask 0x20. Each bit is set or
        // cleared on its own, so neighbours in the same byte keep their values.
        const uint8_t dmask = static_cast<uint8_t>(0x80 >> (dx & 7));
        if (s[sx >> 3] & (0x80 >> (sx & 7)))
          d[dx >> 3] |= dmask;
        else
          d[dx >> 3] &= ~dmask;
      }
    }
  } else if (fPixelFormat == px1g && dest.fPixelFormat == px24RGB) {
    for (int y = 0; y < r.height; ++y) {
      const uint8_t* s = from.Row(r.srcY + y);
      uint8_t* d = to.Row(r.dstY + y) + static_cast<int64_t>(r.dstX) * 3;
      for (int x = 0; x < r.width; ++x, d += 3) {
        const int sx = r.srcX + x;
        // A set bit becomes white (255, 255, 255), a clear bit black.
        std::memset(d, (s[sx >> 3] & (0x80 >> (sx & 7))) ? 255 : 0, 3);
      }
    }
  } else {
    // Other format pairs copy nothing.
    return;
  }
  dest.FlushWorkingRow();
}

void TPxBitmap::MergeAlphaRectTo(TPxBitmap& dest, int srcX, int srcY, int dstX, int dstY, int width, int height) {
  // AlphaChannel creates an opaque channel when one is missing, so after this call both pictures
  // have alpha.
  TPxBitmap* a = AlphaChannel();
  TPxBitmap* b = dest.AlphaChannel();
  // Nothing happens when both channels are one picture (dest is this) or either channel is not
  // px8g.
  if (!a || !b || a == b || a->fPixelFormat != px8g || b->fPixelFormat != px8g) return;
  if (a->IsEmpty() || b->IsEmpty()) return;
  const TClippedRect r = ClipRect(a->fWidth, a->fHeight, b->fWidth, b->fHeight, srcX, srcY, dstX, dstY, width, height);
  if (r.Empty()) return;
  const TPxRowReader from = a->ReadRows();
  const TPxRowWriter to = b->UpdateRows();
  for (int y = 0; y < r.height; ++y) {
    const uint8_t* s = from.Row(r.srcY + y) + r.srcX;
    uint8_t* d = to.Row(r.dstY + y) + r.dstX;
    // Keeps the larger value, so a pixel opaque in either channel stays opaque: 100 and 180 give
    // 180.
    for (int x = 0; x < r.width; ++x) d[x] = std::max(d[x], s[x]);
  }
  b->FlushWorkingRow();
}

void TPxBitmap::MoveRegion(int x1, int y1, int x2, int y2, int dstX, int dstY, double background, bool fillSource) {
  if (IsEmpty()) return;
  // Clip the source rectangle, moving the target with it, so the saved copy stays small.
  if (x1 < 0) dstX -= x1, x1 = 0;
  if (y1 < 0) dstY -= y1, y1 = 0;
  x2 = std::min(x2, fWidth - 1);
  y2 = std::min(y2, fHeight - 1);
  if (x2 < x1 || y2 < y1) return;
  const int w = x2 - x1 + 1, h = y2 - y1 + 1;
  TPxBitmap saved;
  ConfigureLike(saved);
  // The region is saved before the source is filled, so filling cannot destroy it.
  if (!saved.Allocate(w, h, fPixelFormat)) return;
  CopyPaletteTo(saved);
  CopyRectTo(saved, x1, y1, 0, 0, w, h);
  if (fillSource) FillRect(x1, y1, x2, y2, background);
  // CopyRectTo clips the target, so any part moved outside the picture is lost.
  saved.CopyRectTo(*this, 0, 0, dstX, dstY, w, h);
}

void TPxBitmap::Resize(int newWidth, int newHeight, double background, double alphaValue, TPxHAlign hAlign,
                       TPxVAlign vAlign) {
  const int oldWidth = fWidth, oldHeight = fHeight;
  // Shrinking: bring the kept part to the top-left corner on the old canvas.
  auto shrink = [&](TPxBitmap& b, double fill) {
    if (newWidth < oldWidth && hAlign != pxhLeft) {
      // Example: width 100 to 60, centred: from 20. Columns 20..99 go to 0..79 and 80..99 are
      // filled; SetWidth then keeps old columns 20..79.
      const int from = hAlign == pxhCenter ? (oldWidth - newWidth) / 2 : oldWidth - newWidth;
      b.MoveRegion(from, 0, oldWidth - 1, oldHeight - 1, 0, 0, fill, true);
    }
    if (newHeight < oldHeight && vAlign != pxvTop) {
      const int from = vAlign == pxvCenter ? (oldHeight - newHeight) / 2 : oldHeight - newHeight;
      b.MoveRegion(0, from, oldWidth - 1, oldHeight - 1, 0, 0, fill, true);
    }
  };
  // Growing: fill the new part, then move the old content to its place.
  auto grow = [&](TPxBitmap& b, double fill) {
    if (oldWidth < newWidth) {
      b.FillRect(oldWidth, 0, newWidth - 1, newHeight - 1, fill);
      if (hAlign != pxhLeft) {
        // Example: width 60 to 100, centred: shift 20. Columns 60..99 are filled, then old columns
        // 0..59 move to 20..79, so 0..19 and 80..99 hold the fill.
        const int shift = hAlign == pxhCenter ? (newWidth - oldWidth) / 2 : newWidth - oldWidth;
        b.MoveRegion(0, 0, oldWidth - 1, newHeight - 1, shift, 0, fill, true);
      }
    }
    if (oldHeight < newHeight) {
      b.FillRect(0, oldHeight, newWidth - 1, newHeight - 1, fill);
      if (vAlign != pxvTop) {
        const int shift = vAlign == pxvCenter ? (newHeight - oldHeight) / 2 : newHeight - oldHeight;
        b.MoveRegion(0, 0, newWidth - 1, oldHeight - 1, 0, shift, fill, true);
      }
    }
  };
  if (fAlphaChannel) shrink(*fAlphaChannel, alphaValue);
  shrink(*this, background);
  // Shrinking runs before the size change, while the kept part lies inside the old canvas. Growing
  // runs after, once the new rows and columns exist.
  SetWidth(newWidth);
  SetHeight(newHeight);
  grow(*this, background);
  if (fAlphaChannel) grow(*fAlphaChannel, alphaValue);
}

}  // namespace px
