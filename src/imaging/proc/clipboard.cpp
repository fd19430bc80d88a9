// Pictures to the clipboard: the bitmap block, the private raw block and the copy and
// cut operations of the processing object.
#include "imaging/proc/clipboard.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <span>

#include "imaging/buffer/settings.h"
#include "imaging/proc/imageproc.h"
#include "imaging/proc/picture_util.h"
#include "platform/byte_order.h"
#include "platform/numeric.h"

namespace px {

namespace {

// The private format's number and the clipboard it was registered on.
struct TRawFormat {
  TPxClipboard* clipboard = nullptr;
  TClipboardFormat format = 0;
};
TRawFormat gRawFormat;

// The header's resolution: pixels per metre for dots per inch.
uint32_t PixelsPerMetre(int dpi) { return static_cast<uint32_t>(static_cast<int32_t>(Trunc(dpi * 39.3700787))); }

// count bits of a 1-bit row starting at bit from (most significant bit first) moved to
// the start of out; the bits after them in the last byte are zero. Reads no byte of row
// beyond the one holding the last of the bits.
void ShiftBitsToStart(const uint8_t* row, int from, int count, uint8_t* out) {
  const int first = from >> 3;
  const int shift = from & 7;
  const int last = (from + count - 1) >> 3;
  const int bytes = (count + 7) / 8;
  for (int i = 0; i < bytes; ++i) {
    unsigned v = static_cast<unsigned>(row[first + i]) << shift;
    if (shift != 0 && first + i + 1 <= last) v |= row[first + i + 1] >> (8 - shift);
    out[i] = static_cast<uint8_t>(v);
  }
  if (count % 8 != 0) out[bytes - 1] &= static_cast<uint8_t>(0xFF00u >> (count % 8));
}

std::vector<uint8_t> BuildBlockFrom(TPxBitmap& picture, int x1, int y1, int x2, int y2, int dpiX, int dpiY) {
  const TPxPixelFormat format = picture.PixelFormat();
  const int bits = format == px1g ? 1 : (format == px8p || format == px8g) ? 8 : 24;
  const int width = x2 - x1;
  const int height = y2 - y1;
  const int64_t stride = (static_cast<int64_t>(width) * bits + 31) / 32 * 4;
  const int tableBytes = bits == 1 ? 8 : bits == 8 ? 1024 : 0;
  const auto size = CheckedAdd(CheckedMul(stride, height), kDIBHeaderSize + tableBytes + kDIBTailSize);
  if (!size) return {};
  std::vector<uint8_t> block(*size);  // zero: the header's unset fields, row padding and tail
  uint8_t* header = block.data();
  StoreLE32(header, static_cast<uint32_t>(kDIBHeaderSize));
  StoreLE32(header + 4, static_cast<uint32_t>(static_cast<uint32_t>(width)));
  StoreLE32(header + 8, static_cast<uint32_t>(static_cast<uint32_t>(height)));  // positive: rows bottom-up
  StoreLE16(header + 12, static_cast<uint16_t>(1));                             // planes
  StoreLE16(header + 14, static_cast<uint16_t>(static_cast<uint32_t>(bits)));
  // compression 0 (none) and image size 0 stay
  StoreLE32(header + 24, static_cast<uint32_t>(PixelsPerMetre(dpiX)));
  StoreLE32(header + 28, static_cast<uint32_t>(PixelsPerMetre(dpiY)));
  // colours used and important 0 stay
  uint8_t* table = header + kDIBHeaderSize;
  if (bits == 1) {
    std::memset(table + 4, 255, 4);  // black, then white (the fourth byte too)
  } else if (format == px8p) {
    for (int i = 0; i < 256; ++i) {
      const TRGB c = picture.Palette(i);
      table[4 * i] = c.b, table[4 * i + 1] = c.g, table[4 * i + 2] = c.r;
    }
  } else if (format == px8g) {
    for (int i = 0; i < 256; ++i) std::memset(table + 4 * i, i, 3);
  }
  uint8_t* out = table + tableBytes;
  const int bytesPerPixel = bits / 8;
  const TPxRowReader rows = picture.ReadRows();
  for (int y = y2 - 1; y >= y1; --y, out += stride) {
    const uint8_t* row = rows.Row(y);
    if (!row) return {};
    if (bits == 1)
      ShiftBitsToStart(row, x1, width, out);
    else
      std::memcpy(out, row + static_cast<int64_t>(x1) * bytesPerPixel, static_cast<size_t>(width) * bytesPerPixel);
  }
  return block;
}

// The area of picture as a new picture holding only the pixels mask selects, the others
// set to background. Its alpha channel is the picture's (opaque without one) scaled by
// the mask, so that unselected pixels are transparent. nullptr without memory.
std::unique_ptr<TPxBitmap> SelectedPixels(TPxBitmap& picture, int x, int y, int width, int height, const TPxMask& mask,
                                          TColor background) {
  auto part = NewPictureLike(picture);
  if (!part->Allocate(width, height, picture.PixelFormat())) return nullptr;
  picture.CopyPaletteTo(*part);
  part->Fill(background);
  CopyThroughMask(picture, x, y, *part, 0, 0, mask, x, y, width, height);
  TPxBitmap* alpha = part->AlphaChannel();
  if (picture.HasAlphaChannel()) picture.AlphaChannel()->CopyRectTo(*alpha, x, y, 0, 0, width, height);
  const int selected = mask.BitsPerPixel() == 1 ? 1 : 255;
  const TPxRowWriter alphaRows = alpha->UpdateRows();
  for (int row = 0; row < height; ++row) {
    uint8_t* a = alphaRows.Row(row);
    for (int col = 0; col < width; ++col) {
      const int mx = x + col, my = y + row;
      const int m = mx < mask.Width() && my < mask.Height() ? mask.Pixel(mx, my) : 0;
      a[col] = static_cast<uint8_t>((a[col] * m + selected / 2) / selected);
    }
  }
  alpha->SyncFull();
  return part;
}

// Opens the process's clipboard and closes it again on every way out.
class TClipboardAccess {
 public:
  TClipboardAccess() : fClipboard(PxClipboard()) {
    if (fClipboard && !fClipboard->Open()) fClipboard = nullptr;
  }
  ~TClipboardAccess() {
    if (fClipboard) fClipboard->Close();
  }
  TClipboardAccess(const TClipboardAccess&) = delete;
  TClipboardAccess& operator=(const TClipboardAccess&) = delete;

  bool IsOpen() const { return fClipboard != nullptr; }
  TPxClipboard* operator->() const { return fClipboard; }

  // The private block; a failure to build or place it is not a failure of the copy.
  void PutRaw(TPxBitmap& picture) {
    const TClipboardFormat format = PxBitmapRawFormat();
    if (format == 0) return;
    std::vector<uint8_t> block = BuildRawBlock(picture);
    if (!block.empty()) fClipboard->SetData(format, std::move(block));
  }

 private:
  TPxClipboard* fClipboard;
};

}  // namespace

void InstallClipboard(TPxClipboard* clipboard) {
  SetPxClipboard(clipboard);
  gRawFormat = {clipboard, clipboard ? clipboard->RegisterFormat(kPxBitmapRawFormatName) : 0};
}

TClipboardFormat PxBitmapRawFormat() {
  TPxClipboard* clipboard = PxClipboard();
  if (!clipboard) return 0;
  if (gRawFormat.clipboard != clipboard) gRawFormat = {clipboard, clipboard->RegisterFormat(kPxBitmapRawFormatName)};
  return gRawFormat.format;
}

std::vector<uint8_t> BuildDIBBlock(TPxBitmap& picture, int x1, int y1, int x2, int y2, int dpiX, int dpiY) {
  if (picture.IsEmpty()) return {};
  if (x2 == 0) x2 = picture.Width();
  if (y2 == 0) y2 = picture.Height();
  if (x1 < 0 || y1 < 0 || x2 > picture.Width() || y2 > picture.Height() || x2 <= x1 || y2 <= y1) return {};
  try {
    const TPxPixelFormat format = picture.PixelFormat();
    if (format == px1g || format == px8p || format == px8g || format == px24RGB)
      return BuildBlockFrom(picture, x1, y1, x2, y2, dpiX, dpiY);
    // Other formats go through a 24-bit copy; the picture keeps its own.
    auto copy = NewPictureLike(picture);
    copy->AssignImage(picture);
    copy->SetPixelFormat(px24RGB);
    if (copy->PixelFormat() != px24RGB || copy->Width() != picture.Width() || copy->Height() != picture.Height())
      return {};
    return BuildBlockFrom(*copy, x1, y1, x2, y2, dpiX, dpiY);
  } catch (const std::exception&) {
    return {};  // no memory for the block or the copy
  }
}

std::vector<uint8_t> BuildRawBlock(TPxBitmap& picture) {
  try {
    const int64_t size = picture.CalcRAWSize();
    if (size <= 0) return {};
    std::vector<uint8_t> block(static_cast<size_t>(size));
    picture.SaveRAWToBufferOrStream(std::span<uint8_t>(block), nullptr);
    return block;
  } catch (const std::exception&) {
    return {};
  }
}

// ---- the operations ----

bool TImageProc::CopyToClipboard(bool useInternalFormat) {
  if (!AdmitFormat({})) return false;
  TClipboardAccess clipboard;
  if (!clipboard.IsOpen()) return false;
  clipboard->Empty();
  const int dpiX = fImageView ? fImageView->DpiX() : DefaultDpiX();
  const int dpiY = fImageView ? fImageView->DpiY() : DefaultDpiY();
  std::vector<uint8_t> block = BuildDIBBlock(*fPxBitmap, 0, 0, 0, 0, dpiX, dpiY);
  if (block.empty() || !clipboard->SetData(CF_DIB, std::move(block))) return false;
  if (useInternalFormat) clipboard.PutRaw(*fPxBitmap);
  return true;
}

bool TImageProc::SelCopyToClip(bool useInternalFormat) {
  if (!AdmitFormat({})) return false;
  int x1, y1, x2, y2;
  std::span<const TPoint> polySel;
  TPxMask* mask = nullptr;
  if (!GetReSel(x1, y1, x2, y2, polySel, mask)) return CopyToClipboard(useInternalFormat);
  return PutSelectionOnClipboard(useInternalFormat, x1, y1, x2, y2, mask);
}

bool TImageProc::PutSelectionOnClipboard(bool useInternalFormat, int x1, int y1, int x2, int y2, TPxMask* mask) {
  TClipboardAccess clipboard;
  if (!clipboard.IsOpen()) return false;
  clipboard->Empty();
  TPxBitmap& picture = *fPxBitmap;
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, picture.Width());
  y2 = std::min(y2, picture.Height());
  if (x2 <= x1 || y2 <= y1) return false;  // nothing of the selection lies on the picture
  const int dpiX = fImageView ? fImageView->DpiX() : DefaultDpiX();
  const int dpiY = fImageView ? fImageView->DpiY() : DefaultDpiY();
  std::unique_ptr<TPxBitmap> selected;
  if (mask && !mask->IsEmpty()) {
    try {
      selected = SelectedPixels(picture, x1, y1, x2 - x1, y2 - y1, *mask, Background());
    } catch (const std::exception&) {}
    if (!selected) return false;
  }
  std::vector<uint8_t> block =
      selected ? BuildDIBBlock(*selected, 0, 0, 0, 0, dpiX, dpiY) : BuildDIBBlock(picture, x1, y1, x2, y2, dpiX, dpiY);
  if (block.empty() || !clipboard->SetData(CF_DIB, std::move(block))) return false;
  if (useInternalFormat) {
    if (!selected) {
      try {
        selected = CopyOfArea(picture, x1, y1, x2 - x1, y2 - y1);
      } catch (const std::exception&) {}
    }
    if (selected) clipboard.PutRaw(*selected);
  }
  return true;
}

bool TImageProc::SelCutToClip(bool useInternalFormat) {
  if (!AdmitFormat({})) return false;
  int x1, y1, x2, y2;
  std::span<const TPoint> polySel;
  TPxMask* mask = nullptr;
  if (!GetReSel(x1, y1, x2, y2, polySel, mask)) return false;
  if (!PutSelectionOnClipboard(useInternalFormat, x1, y1, x2, y2, mask)) return false;
  // The snapshot follows the clipboard's acceptance: a cut that fails leaves the undo
  // store as it was instead of pushing out its oldest entry for an unchanged picture.
  if (fAutoUndo) SaveUndoCaptioned("SelCutToClip", pxuImage);
  TPxBitmap& picture = *fPxBitmap;
  const TColor background = Background();
  if (mask && !mask->IsEmpty()) {
    // The selected pixels take the background from a one-row picture of it.
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, picture.Width());
    y2 = std::min(y2, picture.Height());
    auto filler = NewPictureLike(picture);
    if (filler->Allocate(x2 - x1, 1, picture.PixelFormat())) {
      picture.CopyPaletteTo(*filler);
      filler->Fill(background);
      for (int y = y1; y < y2; ++y) CopyThroughMask(*filler, 0, 0, picture, x1, y, *mask, x1, y, x2 - x1, 1);
    }
  } else {
    picture.FillRect(x1, y1, x2 - 1, y2 - 1, background);
  }
  Update();
  return true;
}

}  // namespace px
