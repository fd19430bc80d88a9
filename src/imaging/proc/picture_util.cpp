/*
 * Supports the geometry operations by making, copying, handing over and mirroring pictures.
 * NewPictureLike makes an empty picture with another picture's storage settings, and CopyOfArea
 * fills one with a rectangle, the palette and any alpha. CopyThroughMask copies same-format pixels
 * only where the mask is set, and handles packed 1-bit rows bit by bit. ReplacePixels moves a
 * finished result into the picture, either by taking over its storage or by copying it.
 * MirrorInPlace maps a file-backed picture's rows a pair at a time, while TStableRows keeps each
 * fetched file row mapped until it is destroyed.
 */
#include "imaging/proc/picture_util.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace px {

std::unique_ptr<TPxBitmap> NewPictureLike(TPxBitmap& picture) {
  auto result = std::make_unique<TPxBitmap>();
  // A pxTBitmap location is not inherited, so the new picture is placed in memory instead.
  result->SetLocation(picture.Location() == pxTBitmap ? pxMemory : picture.Location());
  result->SetMinFileSize(picture.MinFileSize());
  result->SetMemoryAllocator(picture.MemoryAllocator());
  result->SetBitAlignment(picture.BitAlignment());
  result->SetDefaultDitherMethod(picture.DefaultDitherMethod());
  return result;
}

std::unique_ptr<TPxBitmap> CopyOfArea(TPxBitmap& picture, int x, int y, int width, int height) {
  auto copy = NewPictureLike(picture);
  // If allocation fails, nullptr is returned before anything is copied, and the unique_ptr
  // discards the empty copy.
  if (!copy->Allocate(width, height, picture.PixelFormat())) return nullptr;
  picture.CopyPaletteTo(*copy);
  picture.CopyRectTo(*copy, x, y, 0, 0, width, height);
  if (picture.HasAlphaChannel()) {
    TPxBitmap* alpha = copy->AlphaChannel();
    picture.AlphaChannel()->CopyRectTo(*alpha, x, y, 0, 0, width, height);
    alpha->SyncFull();
  }
  return copy;
}

void CopyThroughMask(TPxBitmap& source, int sx, int sy, TPxBitmap& dest, int dx, int dy, const TPxMask& mask, int mx,
                     int my, int width, int height) {
  if (source.PixelFormat() != dest.PixelFormat() || source.IsEmpty() || dest.IsEmpty()) return;
  // Any negative origin cancels the whole copy rather than clipping it.
  if (std::min({sx, sy, dx, dy, mx, my}) < 0) return;
  // Example: width 100, source width 80 at sx 10, dest width 200 at dx 0, mask width 50 at mx 5
  // gives min(100, 70, 200, 45) = 45. A result of zero or less skips the loops.
  width = std::min({width, source.Width() - sx, dest.Width() - dx, mask.Width() - mx});
  height = std::min({height, source.Height() - sy, dest.Height() - dy, mask.Height() - my});
  const int bits = source.BitCount();
  const TPxRowReader from = source.ReadRows();
  const TPxRowWriter to = dest.UpdateRows();
  for (int y = 0; y < height; ++y) {
    const uint8_t* s = from.Row(sy + y);
    uint8_t* d = to.Row(dy + y);
    for (int x = 0; x < width; ++x) {
      if (!mask.Pixel(mx + x, my + y)) continue;
      if (bits == 1) {
        const int from = sx + x, to = dx + x;
        // The leftmost pixel sits in bit 7, so pixel 10 is byte 1 with mask 0x80 >> 2 = 0x20.
        const uint8_t bit = static_cast<uint8_t>(0x80 >> (to & 7));
        if (s[from >> 3] & (0x80 >> (from & 7)))
          d[to >> 3] |= bit;
        else
          d[to >> 3] &= static_cast<uint8_t>(~bit);
      } else {
        const int bpp = bits / 8;
        // The 64-bit product keeps byte offsets of wide rows from overflowing int.
        std::copy_n(s + static_cast<int64_t>(sx + x) * bpp, bpp, d + static_cast<int64_t>(dx + x) * bpp);
      }
    }
  }
}

void ReplacePixels(TPxBitmap& picture, TPxBitmap& result, std::unique_ptr<TPxBitmap> alpha, bool keepFull) {
  // Full is read before the pixels are replaced, because the final flag depends on the old value.
  const bool full = picture.Full();
  picture.CopyPaletteTo(result);
  // A picture that owns plain storage laid out like the result can take the result's
  // storage as it is, which spares copying every row; a caller's block, a platform bitmap
  // or another row order is copied into.
  const bool movable = picture.Location() != pxTBitmap && !picture.EncapsulatedFromMemory() &&
                       !picture.EncapsulatedFromTBitmap() && picture.Origin() == result.Origin() &&
                       (alpha || !picture.HasAlphaChannel());
  if (movable) {
    result.SetAlphaChannel(std::move(alpha));
    // The result's storage is swapped into picture here, so no rows are copied.
    result.SwitchTo(picture);
  } else {
    picture.AssignImage(result);
    if (alpha) picture.SetAlphaChannel(std::move(alpha));
    // The copy path frees the result explicitly, so both paths leave it empty.
    result.FreeImage(true);
  }
  picture.SetFull(keepFull && full);
}

namespace {

// Bit b of i becomes bit 7 - b of entry i, so 0x01 maps to 0x80 and 0x03 maps to 0xC0.
constexpr std::array<uint8_t, 256> MakeBitReversal() {
  std::array<uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) {
    int r = 0;
    for (int b = 0; b < 8; ++b)
      if (i & (1 << b)) r |= 0x80 >> b;
    t[static_cast<size_t>(i)] = static_cast<uint8_t>(r);
  }
  return t;
}
constexpr std::array<uint8_t, 256> kBitReversal = MakeBitReversal();

// A px1g row mirrored: the used bytes in reverse order with their bits reversed, then,
// when the width is not a multiple of 8, shifted left by 8 - (width mod 8) bits so that
// pixel 0 is at bit 0 again; the bits after the last pixel come out zero.
void MirrorBitRow(uint8_t* row, int width, std::vector<uint8_t>& scratch) {
  const int used = (width + 7) / 8;
  scratch.assign(row, row + used);
  for (int i = 0; i < used; ++i) row[i] = kBitReversal[scratch[static_cast<size_t>(used - 1 - i)]];
  // Example: width 10 gives used 2 and shift 6. The reversed bytes begin with six empty bits, so
  // shifting pulls p9..p2 into byte 0 and leaves p1, p0 and zeros in byte 1.
  if (const int shift = (8 - width % 8) % 8; shift != 0) {
    for (int i = 0; i < used; ++i) {
      // row[i + 1] is still unshifted here, because bytes are rewritten in increasing order.
      const int next = i + 1 < used ? row[i + 1] : 0;
      row[i] = static_cast<uint8_t>((row[i] << shift) | (next >> (8 - shift)));
    }
  }
}

// Whole pixels of Size bytes in reverse order.
template <int Size>
void ReversePixels(uint8_t* row, int width) {
  uint8_t* a = row;
  uint8_t* b = row + static_cast<int64_t>(width - 1) * Size;
  // The pointers meet in the middle, so with an odd width the centre pixel stays put.
  for (; a < b; a += Size, b -= Size) {
    uint8_t t[Size];
    std::memcpy(t, a, Size);
    std::memcpy(a, b, Size);
    std::memcpy(b, t, Size);
  }
}

void ReverseRow(uint8_t* row, int width, int bitCount, std::vector<uint8_t>& scratch) {
  switch (bitCount) {
    case 1: MirrorBitRow(row, width, scratch); break;
    case 8: ReversePixels<1>(row, width); break;
    case 16: ReversePixels<2>(row, width); break;
    case 24: ReversePixels<3>(row, width); break;
    case 32: ReversePixels<4>(row, width); break;
    case 48: ReversePixels<6>(row, width); break;
    // Any other bit count leaves the row unchanged.
    default: break;
  }
}

}  // namespace

bool MirrorInPlace(TPxBitmap& picture, bool horizontal, bool vertical) {
  const int w = picture.Width(), h = picture.Height(), bits = picture.BitCount();
  const size_t rowLen = static_cast<size_t>(picture.RowLen());
  std::vector<uint8_t> scratch;
  if (!vertical) {
    const TPxRowWriter rows = picture.UpdateRows();
    for (int y = 0; y < h; ++y) {
      uint8_t* row = rows.Row(y);
      // A missing row stops the walk with false, and rows before it stay reversed.
      if (!row) return false;
      ReverseRow(row, w, bits, scratch);
    }
    return true;
  }
  // Rows y and h - 1 - y change places; a file-backed picture maps both separately.
  const bool file = picture.Location() == pxFile;
  std::vector<uint8_t> swap(rowLen);
  const TPxRowWriter rows = picture.UpdateRows();  // in memory, where pointers stay
  const TPxDataAccess readWrite{pxdRead, pxdWrite};
  // The loop runs ceil(h / 2) times; for h = 5, y goes 0..2, and the middle row (z == y) is only
  // reversed, never swapped.
  for (int y = 0; y < h / 2 + h % 2; ++y) {
    const int z = h - 1 - y;
    uint8_t* a = file ? picture.GetRow(y, readWrite) : rows.Row(y);
    uint8_t* b = z == y ? a : file ? picture.GetRow(z, readWrite) : rows.Row(z);
    if (a && b) {
      if (horizontal) {
        ReverseRow(a, w, bits, scratch);
        if (b != a) ReverseRow(b, w, bits, scratch);
      }
      if (b != a) {
        std::memcpy(swap.data(), a, rowLen);
        std::memcpy(a, b, rowLen);
        std::memcpy(b, swap.data(), rowLen);
      }
    }
    // Both file rows are released after every pair, even a failed one, so at most two are mapped
    // at once.
    if (file) {
      picture.FreeRow(y);
      if (z != y) picture.FreeRow(z);
    }
    if (!a || !b) return false;
  }
  return true;
}

TStableRows::TStableRows(TPxBitmap& picture)
    : fPicture(picture),
      fFile(picture.Location() == pxFile),
      fRows(static_cast<size_t>(std::max(picture.Height(), 0)), nullptr) {}

TStableRows::~TStableRows() {
  // Only file rows that were actually mapped are recorded, so only those are released.
  for (int y : fMapped) fPicture.FreeRow(y);
}

const uint8_t* TStableRows::Fetch(int y) {
  // A memory row is cached as it is; a null pointer is cached too, which makes Row ask again next
  // time.
  if (!fFile) return fRows[static_cast<size_t>(y)] = fPicture.ReadRows().Row(y);
  // Mapped for reading only: releasing the row then writes nothing back.
  const uint8_t* p = fPicture.GetRow(y, TPxDataAccess{pxdRead});
  // A failed file row is not recorded, so a later Row call retries it.
  if (p) {
    fMapped.push_back(y);
    fRows[static_cast<size_t>(y)] = p;
  }
  return p;
}

}  // namespace px
