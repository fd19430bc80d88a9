// Construction, storage allocation and row access of TPxBitmap.
#include "imaging/buffer/pxbitmap.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <optional>

#include "imaging/buffer/bitmap_canvas.h"
#include "imaging/buffer/pxmemory.h"
#include "imaging/buffer/settings.h"
#include "platform/numeric.h"
#include "platform/system.h"

namespace px {

namespace {

// Fragment minimum in bytes, used by AllocateFragments.
constexpr int64_t kFragmentMinBytes = 10485760;  // fragments beyond four stay at least 10 MiB
// Contiguous blocks get twice this many bytes of slack so the pixel pointer can be rounded up to a
// multiple of it.
constexpr int kBlockAlignment = 64;

// Depth of the platform bitmap for a format; 0 marks formats AllocatePlatformBitmap refuses. px16g
// gets 8 because it is stored there as px8g.
int PlatformDepth(TPxPixelFormat format) {
  switch (format) {
    case px1g: return 1;
    case px8p:
    case px8g:
    case px16g: return 8;
    case px24RGB: return 24;
    case px32RGB: return 32;
    default: return 0;
  }
}

}  // namespace

// Size in bytes above which AllocateStorage puts a picture in a file. A configured value other
// than -1 wins; otherwise it derives from physical memory, e.g. 13 GB gives 10 GB, with a fixed
// fallback when physical memory reads as 0.
int64_t InitialMinFileSize() {
  const int64_t configured = PxBitmapSettings().DefaultMinFileSize;
  if (configured != -1) return configured;
  const uint64_t physical = PhysicalMemory();
  if (physical == 0) return 33554432;
  return static_cast<int64_t>(static_cast<double>(physical) / 1.3);
}

// ---- construction ----

TPxBitmap::TPxBitmap() : fMinFileSize(InitialMinFileSize()) {}

TPxBitmap::TPxBitmap(int width, int height, TPxPixelFormat format) : TPxBitmap() { Allocate(width, height, format); }

TPxBitmap::TPxBitmap(TPxBitmap& image) : TPxBitmap() { Assign(image); }

// Frees the alpha channel as well as all storage.
TPxBitmap::~TPxBitmap() { FreeImage(true); }

// An alpha channel is always 8-bit grey and never lives in a platform bitmap, so pxTBitmap becomes
// pxMemory.
std::unique_ptr<TPxBitmap> TPxBitmap::CreateAsAlphaChannel(int width, int height, TPxLocation location) {
  auto alpha = std::make_unique<TPxBitmap>();
  alpha->fIsAlpha = true;
  alpha->fLocation = location == pxTBitmap ? pxMemory : location;
  alpha->Allocate(width, height, px8g);
  alpha->Fill(255);
  return alpha;
}

// Unlike CreateAsAlphaChannel, this copies the owner's size threshold and allocator and does not
// fill the pixels.
std::unique_ptr<TPxBitmap> TPxBitmap::NewAlphaBitmap(int width, int height) const {
  auto alpha = std::make_unique<TPxBitmap>();
  alpha->fIsAlpha = true;
  alpha->fLocation = fLocation == pxTBitmap ? pxMemory : fLocation;
  alpha->fMinFileSize = fMinFileSize;
  alpha->fMemoryAllocator = fMemoryAllocator;
  alpha->Allocate(width, height, px8g);
  return alpha;
}

// Copies storage policy only, never pixels; a platform-bitmap location becomes memory.
void TPxBitmap::ConfigureLike(TPxBitmap& other) const {
  other.fLocation = fLocation == pxTBitmap ? pxMemory : fLocation;
  other.fMinFileSize = fMinFileSize;
  other.fMemoryAllocator = fMemoryAllocator;
}

// ---- palette ----

TRGB TPxBitmap::Palette(int index) const {
  // Out-of-range indexes read as a default TRGB.
  if (index < 0 || index >= fRGBPaletteLen) return TRGB{};
  return fRGBPalette[index];
}

void TPxBitmap::SetPalette(int index, TRGB value) {
  if (index < 0 || index >= fRGBPaletteLen) return;
  fRGBPalette[index] = value;
  // The platform bitmap's palette may be shorter, so only the indexes it has are mirrored.
  if (fBitmap && index < static_cast<int>(fBitmap->Palette().size())) fBitmap->Palette()[index] = value;
}

// Replaces the palette with a copy of entries; if that copy cannot be allocated the palette is
// left empty, while fPaletteUsed is still set.
void TPxBitmap::AdoptPalette(std::span<const TRGB> entries, int paletteUsed) {
  fRGBPalette.reset();
  fRGBPaletteLen = 0;
  if (!entries.empty()) {
    fRGBPalette.reset(new (std::nothrow) TRGB[entries.size()]);
    if (fRGBPalette) {
      std::copy(entries.begin(), entries.end(), fRGBPalette.get());
      fRGBPaletteLen = static_cast<int>(entries.size());
    }
  }
  fPaletteUsed = paletteUsed;
  PushPaletteToBitmap();
}

void TPxBitmap::CopyPaletteTo(TPxBaseBitmap& dest) const {
  // AdoptPalette resets the palette before copying, so copying onto itself would read freed
  // entries.
  if (&dest == this) return;
  dest.AdoptPalette(std::span<const TRGB>(fRGBPalette.get(), static_cast<size_t>(fRGBPaletteLen)), fPaletteUsed);
}

void TPxBitmap::PushPaletteToBitmap() {
  if (!fBitmap || fRGBPaletteLen == 0) return;
  auto& pal = fBitmap->Palette();
  // Copies the shorter length, e.g. 256 entries into a 16-entry palette copies 16.
  const size_t n = std::min(pal.size(), static_cast<size_t>(fRGBPaletteLen));
  std::copy_n(fRGBPalette.get(), n, pal.begin());
}

// ---- storage ----

bool TPxBitmap::IsEmpty() const { return fWidth == 0 || fHeight == 0 || fRowLen == 0 || fBitCount == 0; }

// Returns at once for unchanged geometry unless fFullReallocate forces a rebuild. Otherwise it
// parks reusable storage as spare, frees the rest, sets the new geometry and lets AllocateStorage
// choose storage. The spare is released whether taken or not; on failure width, height and row
// length become 0 while the requested format stays.
bool TPxBitmap::Allocate(int width, int height, TPxPixelFormat format) {
  if (!fFullReallocate && width == fWidth && height == fHeight && format == fPixelFormat) return true;
  // Our own contiguous block may serve again when the new picture needs as many bytes:
  // fresh pages cost more than the copy that usually follows.
  // -1 when the size is invalid or does not fit: then no block can serve again.
  const std::optional<size_t> checkedSize = IsValidPixelFormat(format) && width > 0 && height > 0
                                                ? CheckedMul(PxRowLen(width, PxBitCount(format), fBitAlignment), height)
                                                : std::nullopt;
  const int64_t newSize = checkedSize && *checkedSize <= static_cast<size_t>(std::numeric_limits<int64_t>::max())
                              ? static_cast<int64_t>(*checkedSize)
                              : -1;
  // Only an owned contiguous block of exactly the new size is parked. Example at 32-bit alignment:
  // 100x50 px24RGB is 300 bytes a row, 15000 in all, so resizing to 50x100 (152 a row, 15200)
  // cannot reuse it.
  if (fLocation == pxMemory && fRealMemory && !fEncapsulatedFromMemory && fFragmentsCount == 0 &&
      newSize == fMemorySize) {
    fSpareBlock = fRealMemory;
    fSpareSize = fMemorySize;
    fRealMemory = nullptr;
    fMemory = nullptr;
  } else if (IsFileBacked() && fScanlinesToUnMapPtr.empty() && fmemmap.Stream()->Size() == newSize) {
    DropWorkingRow();
    fSpareFile.Swap(fmemmap);
  }
  if (fEncapsulatedFromTBitmap) {
    // The caller's bitmap is kept and resized below; only what is ours goes.
    DropWorkingRow();
    fAlphaChannel.reset();
    fRGBPalette.reset();
    fRGBPaletteLen = 0;
  } else {
    FreeImage(true);
  }
  fWidth = width;
  fHeight = height;
  fPixelFormat = format;
  const bool ok = AllocateStorage();
  // Whatever spare AllocateContiguous or CreateFileStorage did not take is released here.
  if (fSpareBlock) PxFree(fSpareBlock);
  fSpareBlock = nullptr;
  fSpareFile.Free();
  if (!ok) {
    FreeStorage();
    fWidth = fHeight = 0;
    fRowLen = 0;
  }
  fFullReallocate = false;
  return ok;
}

// Derives row length and size from the geometry, then picks storage: the size threshold may switch
// between memory and file, memory may fall back to fragments and then, if settings allow, to file.
// A px8p picture first gets a value-initialized 256-entry palette.
bool TPxBitmap::AllocateStorage() {
  if (fWidth <= 0 || fHeight <= 0 || fPixelFormat == pxnull || !IsValidPixelFormat(fPixelFormat)) return false;
  if (fPixelFormat == px8p) {
    fRGBPalette.reset(new (std::nothrow) TRGB[256]());
    if (!fRGBPalette) return false;
    fRGBPaletteLen = 256;
  }
  fBitCount = PxBitCount(fPixelFormat);
  fChannelCount = PxChannelCount(fPixelFormat);
  const int64_t rowLen = PxRowLen(fWidth, fBitCount, fBitAlignment);
  // fRowLen is an int; with both factors below 2^31 the size fits int64.
  if (rowLen <= 0 || rowLen > std::numeric_limits<int>::max()) return false;
  fRowLen = static_cast<int>(rowLen);
  const std::optional<size_t> checkedSize = CheckedMul(rowLen, fHeight);
  if (!checkedSize) return false;
  const int64_t size = static_cast<int64_t>(*checkedSize);  // below 2^62: both factors are below 2^31

  // A file smaller than fMinFileSize becomes memory and memory larger than it becomes file; an
  // equal size keeps the choice. Example: threshold 64 MiB, a 100 MiB picture asked in memory goes
  // to file.
  if (fLocation == pxFile && fMinFileSize > size) fLocation = pxMemory;
  if (fLocation == pxMemory && fMinFileSize < size) fLocation = pxFile;

  // A file that cannot be created falls back to memory; if memory also fails, a file is tried
  // again only with MemoryFallbackToFile set.
  if (fLocation == pxFile && !CreateFileStorage(size)) fLocation = pxMemory;
  if (fLocation == pxMemory && !AllocateContiguous(size)) {
    if (!(PxBitmapSettings().AllowFragmentedMemory && AllocateFragments())) {
      if (!PxBitmapSettings().MemoryFallbackToFile) return false;
      fLocation = pxFile;
      if (!CreateFileStorage(size)) return false;
    }
  }
  // pxTBitmap is left alone by the threshold and has no fallback.
  if (fLocation == pxTBitmap && !AllocatePlatformBitmap(size)) return false;
  fFull = false;
  return true;
}

// Takes the parked spare only when its size matches exactly. fRealMemory keeps the block for
// freeing, fMemory the aligned start: a block at 4112 gives fMemory 4160.
bool TPxBitmap::AllocateContiguous(int64_t size) {
  void* block = nullptr;
  if (fSpareBlock && fSpareSize == size) {
    block = fSpareBlock;
    fSpareBlock = nullptr;
  } else {
    block = PxAllocate(static_cast<size_t>(size) + 2 * kBlockAlignment, fMemoryAllocator);
  }
  if (!block) return false;
  fRealMemory = block;
  fMemorySize = size;
  const auto addr = reinterpret_cast<uintptr_t>(block);
  fMemory = reinterpret_cast<uint8_t*>((addr + kBlockAlignment - 1) / kBlockAlignment * kBlockAlignment);
  return true;
}

// Rows are split evenly, rounding up, into zeroed fragments; if any allocation fails that
// attempt's blocks are freed and the count doubles. Example: 1000 rows of 40000 bytes tries 4
// fragments of 250 rows (10,000,000 bytes); then 8 fragments would be 5,000,000 bytes, below the
// minimum, so it gives up.
bool TPxBitmap::AllocateFragments() {
  // Four fragments are always tried; doubling stops once there would be a fragment per row.
  for (int count = 4;; count *= 2) {
    if (count > 4 && count >= fHeight) return false;
    const int rowsPerFragment = (fHeight + count - 1) / count;
    const int64_t bytes = static_cast<int64_t>(rowsPerFragment) * fRowLen;
    if (bytes < kFragmentMinBytes && count > 4) return false;
    std::vector<void*> blocks;
    blocks.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
      void* block = PxAllocateZeroed(static_cast<size_t>(bytes));
      if (!block) break;
      blocks.push_back(block);
    }
    if (static_cast<int>(blocks.size()) == count) {
      fFragments = std::move(blocks);
      fFragmentsCount = count;
      fRowsPerFragment = rowsPerFragment;
      return true;
    }
    for (void* b : blocks) PxFree(b);
  }
}

// Reuses the parked file only when its size matches. fWorkingMap is the one-row buffer through
// which RowFor serves file rows.
bool TPxBitmap::CreateFileStorage(int64_t size) {
  if (fSpareFile.IsAllocated() && fSpareFile.Stream()->Size() == size)
    fmemmap.Swap(fSpareFile);
  else if (!fmemmap.Create(size, PxBitmapSettings().TempDirectory, "IMG", true))
    return false;
  fWorkingMap.assign(static_cast<size_t>(fRowLen), 0);
  fWorkingRow = -1;
  return true;
}

// Refuses pictures larger than known physical memory and formats with no platform depth. The
// bitmap is set to 1x1 before its depth changes. px16g becomes px8g with a new row length, e.g.
// width 100 at 32-bit alignment goes from 200 to 100 bytes.
bool TPxBitmap::AllocatePlatformBitmap(int64_t size) {
  const uint64_t physical = PhysicalMemory();
  if (physical != 0 && physical < static_cast<uint64_t>(size)) return false;
  const int depth = PlatformDepth(fPixelFormat);
  // Floating point, CMYK, 48-bit and Lab pictures have no platform counterpart.
  if (depth == 0) return false;
  if (!fBitmap) {
    fOwnedBitmap = std::make_unique<TPlatformBitmap>();
    fBitmap = fOwnedBitmap.get();
  }
  if (!fBitmap->SetSize(1, 1) || !fBitmap->SetDepth(depth)) return false;
  if (fPixelFormat == px16g) {
    fPixelFormat = px8g;
    fBitCount = 8;
    fChannelCount = 1;
    fRowLen = static_cast<int>(PxRowLen(fWidth, fBitCount, fBitAlignment));
  }
  if (!fBitmap->SetSize(fWidth, fHeight, fRowLen)) return false;
  // A grey picture gets a ramp palette, entry i being (i, i, i).
  if (fPixelFormat == px8g) {
    auto& pal = fBitmap->Palette();
    for (size_t i = 0; i < pal.size(); ++i) pal[i] = TRGB{uint8_t(i), uint8_t(i), uint8_t(i)};
  }
  PushPaletteToBitmap();
  RebuildScanlineTable();
  return true;
}

// RowFor serves pxTBitmap rows from this table, so it is rebuilt after every resize or bitmap
// change.
void TPxBitmap::RebuildScanlineTable() {
  fBitmapScanlines.clear();
  if (!fBitmap) return;
  fBitmapScanlines.reserve(static_cast<size_t>(fBitmap->Height()));
  for (int r = 0; r < fBitmap->Height(); ++r) fBitmapScanlines.push_back(fBitmap->Scanline(r));
}

// Releases every kind of storage and the palette but leaves geometry to ResetToEmpty. Encapsulated
// memory is not freed and a caller's platform bitmap is only forgotten; the working row is dropped
// unflushed.
void TPxBitmap::FreeStorage() {
  DropWorkingRow();
  UnmapAllRows();
  fmemmap.Free();
  fWorkingMap.clear();
  fWorkingMap.shrink_to_fit();
  if (fRealMemory && !fEncapsulatedFromMemory) PxFree(fRealMemory);
  fRealMemory = nullptr;
  fMemory = nullptr;
  fMemorySize = 0;
  fEncapsulatedFromMemory = false;
  for (void* b : fFragments) PxFree(b);
  fFragments.clear();
  fFragmentsCount = 0;
  fRowsPerFragment = 0;
  fBitmapScanlines.clear();
  fOwnedBitmap.reset();
  fBitmap = nullptr;
  fEncapsulatedFromTBitmap = false;
  fRGBPalette.reset();
  fRGBPaletteLen = 0;
}

void TPxBitmap::ResetToEmpty() {
  fWidth = fHeight = 0;
  fBitCount = fChannelCount = fRowLen = 0;
  fPixelFormat = pxnull;
  fFull = false;
}

void TPxBitmap::FreeImage(bool freeAlpha) {
  FreeStorage();
  ResetToEmpty();
  if (freeAlpha) fAlphaChannel.reset();
}

// Wraps caller memory without copying; FreeStorage will not free it. Invalid arguments leave an
// empty picture holding only what doFreeImage preserved. fFullReallocate makes the next Allocate
// build owned storage even for the same geometry.
void TPxBitmap::EncapsulateMemory(void* memory, int width, int height, TPxPixelFormat format, bool doFreeImage,
                                  TPxBitmapOrigin origin) {
  // Our own storage always goes; the palette and alpha channel stay unless asked.
  std::unique_ptr<TRGB[]> palette;
  int paletteLen = 0;
  std::unique_ptr<TPxBitmap> alpha;
  if (!doFreeImage) {
    palette = std::move(fRGBPalette);
    paletteLen = fRGBPaletteLen;
    alpha = std::move(fAlphaChannel);
  }
  FreeImage(true);
  fAlphaChannel = std::move(alpha);
  fRGBPalette = std::move(palette);
  fRGBPaletteLen = fRGBPalette ? paletteLen : 0;
  if (!memory || width <= 0 || height <= 0 || !IsValidPixelFormat(format) || format == pxnull) return;
  fLocation = pxMemory;
  fMemory = static_cast<uint8_t*>(memory);
  fRealMemory = memory;
  fEncapsulatedFromMemory = true;
  fOrigin = origin;
  fWidth = width;
  fHeight = height;
  fPixelFormat = format;
  fBitCount = PxBitCount(format);
  fChannelCount = PxChannelCount(format);
  fRowLen = static_cast<int>(PxRowLen(width, fBitCount, fBitAlignment));
  // px8p needs 256 entries: a shorter kept palette is copied to the front of a value-initialized
  // 256-entry one.
  if (format == px8p && fRGBPaletteLen < 256) {
    TPxRGBPalette fresh{};
    std::copy_n(fRGBPalette.get(), fRGBPaletteLen, fresh.begin());
    fRGBPalette.reset(new TRGB[256]);
    std::copy(fresh.begin(), fresh.end(), fRGBPalette.get());
    fRGBPaletteLen = 256;
  }
  fFullReallocate = true;
}

// The bitmap's depth chooses the format, and its rows are then read in place through the scanline
// table. For px8p up to 256 of the bitmap's palette entries are copied.
void TPxBitmap::EncapsulateTBitmap(TPlatformBitmap* bitmap, bool doFreeImage) {
  if (!bitmap) return;
  TPxPixelFormat format = fPixelFormat;
  switch (bitmap->Depth()) {
    case 1: format = px1g; break;
    case 24: format = px24RGB; break;
    case 32: format = px32RGB; break;
    default:
      // An 8-bit bitmap keeps a grey picture grey; anything else reads its rows as indexes.
      format = fPixelFormat == px8g ? px8g : px8p;
      break;
  }
  // Same bitmap with unchanged size and format: nothing to rebuild.
  if (fBitmap == bitmap && fWidth == bitmap->Width() && fHeight == bitmap->Height() && fPixelFormat == format) return;
  std::unique_ptr<TPxBitmap> alpha = doFreeImage ? nullptr : std::move(fAlphaChannel);
  FreeImage(true);
  fAlphaChannel = std::move(alpha);
  fLocation = pxTBitmap;
  fBitmap = bitmap;
  fEncapsulatedFromTBitmap = true;
  fWidth = bitmap->Width();
  fHeight = bitmap->Height();
  fPixelFormat = format;
  fBitCount = PxBitCount(format);
  fChannelCount = PxChannelCount(format);
  fRowLen = static_cast<int>(PxRowLen(fWidth, fBitCount, fBitAlignment));
  if (fRowLen > bitmap->Stride()) {
    // Rows longer than the bitmap's own would run past its pixels.
    FreeImage(true);
    return;
  }
  if (format == px8p) {
    fRGBPalette.reset(new TRGB[256]());
    fRGBPaletteLen = 256;
    std::copy_n(bitmap->Palette().begin(), std::min<size_t>(bitmap->Palette().size(), 256), fRGBPalette.get());
  }
  RebuildScanlineTable();
  fFullReallocate = true;
}

// Allocates, then copies each row, reversing row order for a bottom-left source: with 3 rows,
// destination row 0 comes from source row 2. Each row gets min(sourceRowLen, fRowLen) bytes.
bool TPxBitmap::CopyFromMemory(const void* source, int width, int height, TPxPixelFormat format, TPxBitmapOrigin origin,
                               int64_t sourceRowLen) {
  if (!source || !Allocate(width, height, format)) return false;
  const auto* src = static_cast<const uint8_t*>(source);
  const size_t bytes = static_cast<size_t>(std::min<int64_t>(sourceRowLen, fRowLen));
  const TPxRowWriter rows = UpdateRows();  // a shorter source row leaves the rest
  for (int r = 0; r < height; ++r) {
    const int physical = origin == pxboTOPLEFT ? r : height - 1 - r;
    std::memcpy(rows.Row(r), src + static_cast<int64_t>(physical) * sourceRowLen, bytes);
  }
  return true;
}

// Moves storage, palette, alpha and settings into target after flushing the working row and
// unmapping rows, so the file holds current pixels. The fields whose ownership moved are cleared
// before FreeImage, so it cannot free target's block, fragments or bitmap. The setters use this to
// set the old picture aside and to restore it.
void TPxBitmap::SwitchTo(TPxBitmap& target) {
  if (&target == this) return;
  FlushWorkingRow();
  UnmapAllRows();
  target.FreeImage(true);
  target.fWidth = fWidth;
  target.fHeight = fHeight;
  target.fBitCount = fBitCount;
  target.fChannelCount = fChannelCount;
  target.fRowLen = fRowLen;
  target.fPixelFormat = fPixelFormat;
  target.fFull = fFull;
  target.fRGBPalette = std::move(fRGBPalette);
  target.fRGBPaletteLen = fRGBPaletteLen;
  target.fPaletteUsed = fPaletteUsed;
  target.fAlphaChannel = std::move(fAlphaChannel);
  target.fLocation = fLocation;
  target.fmemmap.Swap(fmemmap);
  target.fWorkingMap.swap(fWorkingMap);
  target.fWorkingRow = -1;
  target.fMemory = fMemory;
  target.fRealMemory = fRealMemory;
  target.fMemorySize = fMemorySize;
  target.fEncapsulatedFromMemory = fEncapsulatedFromMemory;
  target.fOwnedBitmap = std::move(fOwnedBitmap);
  target.fBitmap = fBitmap;
  target.fEncapsulatedFromTBitmap = fEncapsulatedFromTBitmap;
  target.fBitmapScanlines.swap(fBitmapScanlines);
  target.fFragments.swap(fFragments);
  target.fFragmentsCount = fFragmentsCount;
  target.fRowsPerFragment = fRowsPerFragment;
  target.fOrigin = fOrigin;
  target.fDefaultDitherMethod = fDefaultDitherMethod;
  target.fBitAlignment = fBitAlignment;
  target.fMemoryAllocator = fMemoryAllocator;
  target.fFullReallocate = false;

  // Everything moved; what is left here is an empty picture with fresh file storage.
  fRGBPaletteLen = 0;
  fMemory = nullptr;
  fRealMemory = nullptr;
  fEncapsulatedFromMemory = false;
  fBitmap = nullptr;
  fEncapsulatedFromTBitmap = false;
  fFragmentsCount = 0;
  fRowsPerFragment = 0;
  FreeImage(true);
  fOrigin = pxboBOTTOMLEFT;
  fFullReallocate = true;
}

// ---- rows ----

uint8_t* TPxBitmap::Scanline(int row) { return RowFor(row, fAccess); }

// File rows share one buffer: a different row or access flushes the previous row if writable and
// reads the new one only for read access, so a returned pointer lasts until the next call. A
// bottom-left block stores row 0 last: with 10 rows, row 2 sits at 7 * fRowLen.
uint8_t* TPxBitmap::RowFor(int row, TPxDataAccess access) const {
  switch (fLocation) {
    case pxMemory:
      if (fFragmentsCount > 0)
        return static_cast<uint8_t*>(fFragments[row / fRowsPerFragment]) +
               static_cast<int64_t>(row % fRowsPerFragment) * fRowLen;
      if (!fMemory) return nullptr;
      if (fOrigin == pxboTOPLEFT) return fMemory + static_cast<int64_t>(row) * fRowLen;
      return fMemory + static_cast<int64_t>(fHeight - row - 1) * fRowLen;
    case pxFile:
      if (!fmemmap.IsAllocated()) return nullptr;
      if (row != fWorkingRow || fWorkingAccess != access) {
        FlushWorkingRow();
        if (access.Contains(pxdRead)) fmemmap.ReadAt(static_cast<int64_t>(row) * fRowLen, fWorkingMap.data(), fRowLen);
        fWorkingRow = row;
        fWorkingAccess = access;
      }
      return fWorkingMap.data();
    case pxTBitmap: return fBitmapScanlines.empty() ? nullptr : fBitmapScanlines[row];
  }
  return nullptr;
}

// Writes back only a row fetched with write access; either way the buffer is marked empty.
void TPxBitmap::FlushWorkingRow() const {
  if (fWorkingRow >= 0 && fWorkingAccess.Contains(pxdWrite) && fmemmap.IsAllocated())
    fmemmap.WriteAt(static_cast<int64_t>(fWorkingRow) * fRowLen, fWorkingMap.data(), fRowLen);
  fWorkingRow = -1;
}

void TPxBitmap::DropWorkingRow() const { fWorkingRow = -1; }

uint8_t* TPxBitmap::GetRow(int row) { return GetRow(row, fAccess); }

// Unlike RowFor, each file row gets its own mapped copy, valid until FreeRow or UnmapAllRows, so
// several rows can be held at once.
uint8_t* TPxBitmap::GetRow(int row, TPxDataAccess access) {
  switch (fLocation) {
    case pxFile: {
      if (!fmemmap.IsAllocated()) return nullptr;
      // The working row may hold newer bytes than the file.
      FlushWorkingRow();
      uint8_t* p = fmemmap.Map(static_cast<int64_t>(row) * fRowLen, fRowLen, access);
      if (p) {
        fScanlinesToUnMapPtr.push_back(p);
        fScanlinesToUnMapRow.push_back(row);
      }
      return p;
    }
    case pxMemory:
      if (fFragmentsCount > 0 || !fMemory) return RowFor(row, access);
      return fMemory + static_cast<int64_t>(fHeight - row - 1) * fRowLen;
    case pxTBitmap: return RowFor(row, access);
  }
  return nullptr;
}

// Searches from the newest mapping, so a row mapped twice releases its latest copy first.
void TPxBitmap::FreeRow(int row) {
  if (fLocation != pxFile) return;
  for (size_t i = fScanlinesToUnMapRow.size(); i-- > 0;) {
    if (fScanlinesToUnMapRow[i] != row) continue;
    // A working row of the same index would otherwise overwrite what is written back.
    if (fWorkingRow == row) DropWorkingRow();
    fmemmap.UnMap(fScanlinesToUnMapPtr[i]);
    fScanlinesToUnMapPtr.erase(fScanlinesToUnMapPtr.begin() + static_cast<std::ptrdiff_t>(i));
    fScanlinesToUnMapRow.erase(fScanlinesToUnMapRow.begin() + static_cast<std::ptrdiff_t>(i));
    return;
  }
}

// Writes back every writable mapped row; needed before storage moves or is freed.
void TPxBitmap::UnmapAllRows() {
  for (uint8_t* p : fScanlinesToUnMapPtr) fmemmap.UnMap(p);
  fScanlinesToUnMapPtr.clear();
  fScanlinesToUnMapRow.clear();
}

// ---- properties that move storage ----

void TPxBitmap::CopyRowsFrom(const TPxBitmap& source) {
  if (IsEmpty() || source.IsEmpty()) return;
  const TPxRowReader from = source.ReadRows();
  // A row copied only in part keeps the rest of what the destination holds.
  const TPxRowWriter to = fRowLen <= source.fRowLen ? WriteRows() : UpdateRows();
  const int rows = std::min(fHeight, source.fHeight);
  if (source.fPixelFormat == px16g && fPixelFormat == px8g) {
    // A platform bitmap has no 16-bit grey: keep the high byte of each value.
    const int cols = std::min(fWidth, source.fWidth);
    for (int r = 0; r < rows; ++r) {
      const uint16_t* s = from.RowAs<uint16_t>(r);
      uint8_t* d = to.Row(r);
      for (int x = 0; x < cols; ++x) d[x] = static_cast<uint8_t>(s[x] >> 8);
    }
  } else {
    const size_t bytes = static_cast<size_t>(std::min(fRowLen, source.fRowLen));
    for (int r = 0; r < rows; ++r) std::memcpy(to.Row(r), from.Row(r), bytes);
  }
}

// A platform bitmap is resized in place. Otherwise the pixels are set aside with SwitchTo, new
// storage is allocated and the overlap, palette and alpha are copied back; if allocation fails the
// old picture is moved back unchanged.
void TPxBitmap::SetSize(int width, int height) {
  if (fLocation == pxTBitmap && fBitmap) {
    if (!fBitmap->SetSize(width, height, PxRowLen(width, fBitCount, fBitAlignment))) return;
    fWidth = fBitmap->Width();
    fHeight = fBitmap->Height();
    fRowLen = static_cast<int>(PxRowLen(fWidth, fBitCount, fBitAlignment));
    RebuildScanlineTable();
    fFull = false;
    return;
  }
  // Without a format or with the other dimension at 0 there are no pixels: only the numbers change.
  const int otherDimension = width != fWidth ? fHeight : fWidth;
  // Example: a 10x0 picture set to 20x0 only records the numbers, with no allocation.
  if (fPixelFormat == pxnull || otherDimension <= 0) {
    fWidth = std::max(width, 0);
    fHeight = std::max(height, 0);
    return;
  }
  // A zero or negative size frees the pixels but keeps the format and alpha channel; width and
  // height end at 0.
  if (width <= 0 || height <= 0) {
    const TPxPixelFormat format = fPixelFormat;
    FreeImage(false);
    fPixelFormat = format;
    return;
  }
  TPxBitmap old;
  SwitchTo(old);
  fFullReallocate = true;
  if (!Allocate(width, height, old.fPixelFormat)) {
    old.SwitchTo(*this);
    return;
  }
  CopyRowsFrom(old);
  old.CopyPaletteTo(*this);
  fAlphaChannel = std::move(old.fAlphaChannel);
  fFull = false;
}

// The alpha channel is resized too, so it keeps the picture's dimensions.
void TPxBitmap::SetWidth(int value) {
  if (value == fWidth) return;
  if (fAlphaChannel) fAlphaChannel->SetWidth(value);
  SetSize(value, fHeight);
}

void TPxBitmap::SetHeight(int value) {
  if (value == fHeight) return;
  if (fAlphaChannel) fAlphaChannel->SetHeight(value);
  SetSize(fWidth, value);
}

// An empty picture only records the new location. Otherwise the pixels are copied into storage of
// the new kind, unless the size threshold turned it back into the old kind.
void TPxBitmap::SetLocation(TPxLocation value) {
  if (value == fLocation) return;
  if (IsEmpty()) {
    fLocation = value;
    return;
  }
  TPxBitmap old;
  SwitchTo(old);
  fLocation = value;
  fFullReallocate = true;
  if (!Allocate(old.fWidth, old.fHeight, old.fPixelFormat) || fLocation == old.fLocation) {
    // No storage of the new kind (or the size policy sent it back): keep the pixels where they were.
    old.SwitchTo(*this);
    return;
  }
  CopyRowsFrom(old);
  old.CopyPaletteTo(*this);
  fAlphaChannel = std::move(old.fAlphaChannel);
  fFull = old.fFull;
}

// Values that are not a positive multiple of 8 are ignored. Only a non-empty memory picture is
// rebuilt now; for others the setting is recorded and fFullReallocate forces the next Allocate to
// rebuild.
void TPxBitmap::SetBitAlignment(int value) {
  if (value <= 0 || value % 8 != 0 || value == fBitAlignment) return;
  if (fLocation != pxMemory || IsEmpty()) {
    fBitAlignment = value;
    fFullReallocate = true;
    return;
  }
  TPxBitmap old;
  SwitchTo(old);
  fBitAlignment = value;
  fFullReallocate = true;
  if (!Allocate(old.fWidth, old.fHeight, old.fPixelFormat)) {
    old.SwitchTo(*this);
    return;
  }
  CopyRowsFrom(old);
  old.CopyPaletteTo(*this);
  fAlphaChannel = std::move(old.fAlphaChannel);
  fFull = old.fFull;
}

void TPxBitmap::SetOrigin(TPxBitmapOrigin value) {
  if (value == fOrigin) return;
  // Only a contiguous block has a physical row order; flipping it keeps the picture as seen.
  if (fLocation == pxMemory && fMemory && fFragmentsCount == 0 && fRowLen > 0) {
    std::vector<uint8_t> tmp(static_cast<size_t>(fRowLen));
    // Swaps rows from the ends inward; the middle row of an odd height stays put.
    for (int top = 0, bottom = fHeight - 1; top < bottom; ++top, --bottom) {
      uint8_t* a = fMemory + static_cast<int64_t>(top) * fRowLen;
      uint8_t* b = fMemory + static_cast<int64_t>(bottom) * fRowLen;
      std::memcpy(tmp.data(), a, tmp.size());
      std::memcpy(a, b, tmp.size());
      std::memcpy(b, tmp.data(), tmp.size());
    }
  }
  fOrigin = value;
}

// Moves the picture into a platform bitmap; nullptr when that fails, e.g. for px32f, which has no
// platform depth.
TPlatformBitmap* TPxBitmap::VclBitmap() {
  SetLocation(pxTBitmap);
  if (fLocation != pxTBitmap) return nullptr;
  if (!fBitmap) {
    fOwnedBitmap = std::make_unique<TPlatformBitmap>();
    fBitmap = fOwnedBitmap.get();
  }
  return fBitmap;
}

TPxCanvas* TPxBitmap::Canvas() {
  VclBitmap();
  // The canvas is created once, bound to this picture.
  if (!fCanvas) fCanvas = std::make_unique<TPxBitmapCanvas>(*this);
  return fCanvas.get();
}

}  // namespace px
