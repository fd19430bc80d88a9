#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "imaging/buffer/colorspace.h"
#include "imaging/buffer/file_buffer.h"
#include "imaging/buffer/pixel_format.h"
#include "imaging/buffer/render_types.h"
#include "platform/canvas.h"
#include "platform/color.h"
#include "platform/geometry.h"
#include "platform/object.h"
#include "platform/platform_bitmap.h"
#include "platform/stream.h"

namespace px {

// One 48-bit pixel as stored: red, green, blue words.
struct TRGB48 {
  uint16_t r = 0, g = 0, b = 0;
  friend bool operator==(const TRGB48&, const TRGB48&) = default;
};

// The 256-entry palette of an px8p picture.
using TPxRGBPalette = std::array<TRGB, 256>;

class TPxBaseBitmap;

// Row access that says what it does: a picture's ReadRows() reads rows (and works on a
// const picture), WriteRows() gives rows that are only written (every byte of a row must
// be written: a file-backed picture does not read the row first), UpdateRows() rows that
// are read and written back. Row(y) is row y, 0 the top row; a row object may be made
// before its picture is allocated, and a row pointer is good only while the picture keeps
// its size and format. A writer's last row reaches the picture when the writer ends (or
// at the next row that any row object of the picture asks for).
//
// Threads and pointers:
// - Pictures in memory (pxMemory, pxTBitmap): Row only computes an address and every
//   pointer stays valid while the picture keeps its size and format. Row objects on
//   several threads may work on one picture at once, each on rows of its own.
// - File-backed pictures (pxFile) keep one mapped row for the whole picture: only the
//   latest pointer that any row object of that picture gave is valid, and only one thread
//   at a time may use the picture's rows.
class TPxRowReader {
 public:
  explicit TPxRowReader(const TPxBaseBitmap& picture) : fPicture(&picture) {}
  const uint8_t* Row(int y) const;
  template <typename T>
  const T* RowAs(int y) const {
    return reinterpret_cast<const T*>(Row(y));
  }
  // Whether earlier rows' pointers stay valid (everywhere but in a temporary file).
  bool RowsStay() const;

 private:
  const TPxBaseBitmap* fPicture;
};

// Rows that are only written (WriteRows) or read and written back (UpdateRows).
class TPxRowWriter {
 public:
  TPxRowWriter(TPxBaseBitmap& picture, bool readsRows) : fPicture(&picture), fReads(readsRows) {}
  ~TPxRowWriter();
  TPxRowWriter(const TPxRowWriter&) = delete;
  TPxRowWriter& operator=(const TPxRowWriter&) = delete;
  TPxRowWriter(TPxRowWriter&& other) noexcept : fPicture(other.fPicture), fReads(other.fReads) {
    other.fPicture = nullptr;
  }
  TPxRowWriter& operator=(TPxRowWriter&&) = delete;

  // Only on a writer that outlives the row's use: a temporary's row would be written
  // after the writer handed it back.
  uint8_t* Row(int y) const&;
  uint8_t* Row(int y) const&& = delete;
  template <typename T>
  T* RowAs(int y) const& {
    return reinterpret_cast<T*>(Row(y));
  }

 private:
  TPxBaseBitmap* fPicture;
  bool fReads;
};

// The accessors every raster picture offers; TPxBitmap is the one implementation.
class TPxBaseBitmap : public TObject {
 public:
  // Row 0 is the top row, read and written as Access says. For file-backed pictures only
  // the latest pointer is valid. Code that only reads or only writes rows uses ReadRows
  // or WriteRows instead.
  virtual uint8_t* Scanline(int row) = 0;
  TPxRowReader ReadRows() const { return TPxRowReader(*this); }
  TPxRowWriter WriteRows() { return TPxRowWriter(*this, false); }
  TPxRowWriter UpdateRows() { return TPxRowWriter(*this, true); }
  virtual int BitCount() const = 0;
  virtual int Height() const = 0;
  virtual int Width() const = 0;
  virtual TPxPixelFormat PixelFormat() const = 0;
  virtual int RowLen() const = 0;
  virtual TRGB* PaletteBuffer() = 0;
  // Out-of-range indexes read black and are ignored on write.
  virtual TRGB Palette(int index) const = 0;
  virtual void SetPalette(int index, TRGB value) = 0;
  virtual int PaletteLength() const = 0;
  virtual bool Allocate(int width, int height, TPxPixelFormat format) = 0;
  virtual void Assign(const TPxBaseBitmap& source) = 0;
  virtual void CopyPaletteTo(TPxBaseBitmap& dest) const = 0;

  // Whether Scanline reads file rows and/or writes them back.
  TPxDataAccess Access() const { return fAccess; }
  void SetAccess(TPxDataAccess access) { fAccess = access; }

 protected:
  friend class TPxBitmap;
  friend class TPxRowReader;
  friend class TPxRowWriter;
  // Row y read and/or written back as access says; const because a file-backed
  // picture's one mapped row is a cache of the file.
  virtual uint8_t* RowFor(int row, TPxDataAccess access) const = 0;
  // Writes a file-backed picture's mapped row back when it was written.
  virtual void FinishRows() const = 0;
  virtual bool MapsOneRow() const = 0;
  // Replaces the palette by a copy of entries; an empty span removes it.
  virtual void AdoptPalette(std::span<const TRGB> entries, int paletteUsed) = 0;

  TPxDataAccess fAccess{pxdRead, pxdWrite};
};

// A raster picture: size, pixel format, rows, palette and an optional alpha channel,
// stored in memory (contiguous or in fragments), in a temporary file or in a platform
// bitmap. Small pictures live in memory and large ones in a file, by MinFileSize.
class TPxBitmap : public TPxBaseBitmap {
 public:
  TPxBitmap();
  TPxBitmap(int width, int height, TPxPixelFormat format);
  explicit TPxBitmap(TPxBitmap& image);
  ~TPxBitmap() override;

  // An alpha bitmap: px8g, filled with 255, marked as an alpha channel. pxTBitmap
  // becomes pxMemory.
  static std::unique_ptr<TPxBitmap> CreateAsAlphaChannel(int width, int height, TPxLocation location);

  // ---- accessors of the base ----
  uint8_t* Scanline(int row) override;
  int BitCount() const override { return fBitCount; }
  int Height() const override { return fHeight; }
  int Width() const override { return fWidth; }
  TPxPixelFormat PixelFormat() const override { return fPixelFormat; }
  int RowLen() const override { return fRowLen; }
  TRGB* PaletteBuffer() override { return fRGBPalette.get(); }
  TRGB Palette(int index) const override;
  void SetPalette(int index, TRGB value) override;
  int PaletteLength() const override { return fRGBPaletteLen; }

  // ---- storage ----
  // New, uninitialised pixels; false (and a 0 x 0 picture) when the size or format is
  // invalid or no storage can be had. Never raises.
  bool Allocate(int width, int height, TPxPixelFormat format) override;
  void FreeImage(bool freeAlpha);
  bool IsEmpty() const;

  // Makes a caller's block the storage without copying; it is never freed here.
  void EncapsulateMemory(void* memory, int width, int height, TPxPixelFormat format, bool doFreeImage,
                         TPxBitmapOrigin origin);
  // Makes a caller's platform bitmap the storage; it is never freed here.
  void EncapsulateTBitmap(TPlatformBitmap* bitmap, bool doFreeImage);
  // Allocates and copies rows from a caller's block of the given layout.
  bool CopyFromMemory(const void* source, int width, int height, TPxPixelFormat format, TPxBitmapOrigin origin,
                      int64_t sourceRowLen);
  // Moves storage and state to target (whose storage is freed first); this becomes empty.
  void SwitchTo(TPxBitmap& target);

  // ---- size, format and storage properties ----
  void SetWidth(int value);
  void SetHeight(int value);
  int ChannelCount() const { return fChannelCount; }
  TPxLocation Location() const { return fLocation; }
  void SetLocation(TPxLocation value);
  // Whether Scanline may be called from several threads at once: true unless the rows
  // live in a temporary file, whose one mapped row Scanline swaps in and out.
  bool ConcurrentRows() const { return !IsFileBacked(); }
  int BitAlignment() const { return fBitAlignment; }
  // Positive multiples of 8 only; other values are ignored.
  void SetBitAlignment(int value);
  TPxBitmapOrigin Origin() const { return fOrigin; }
  void SetOrigin(TPxBitmapOrigin value);
  int64_t MinFileSize() const { return fMinFileSize; }
  void SetMinFileSize(int64_t value) { fMinFileSize = value; }
  TPxMemoryAllocator MemoryAllocator() const { return fMemoryAllocator; }
  void SetMemoryAllocator(TPxMemoryAllocator value) { fMemoryAllocator = value; }
  // Moves the picture to pxTBitmap and returns its platform bitmap.
  TPlatformBitmap* VclBitmap();
  // Moves the picture to pxTBitmap and returns a drawing surface over it (created on
  // first use; it draws on px24RGB pictures, on others it does nothing).
  TPxCanvas* Canvas();
  const std::vector<uint8_t*>& TBitmapScanlines() const { return fBitmapScanlines; }
  int FragmentsCount() const { return fFragmentsCount; }
  bool EncapsulatedFromTBitmap() const { return fEncapsulatedFromTBitmap; }
  bool EncapsulatedFromMemory() const { return fEncapsulatedFromMemory; }
  bool IsAlpha() const { return fIsAlpha; }

  // ---- rows that stay valid until freed ----
  // Ignores Origin. For file-backed pictures each call maps a separate copy of the row.
  uint8_t* GetRow(int row);
  // GetRow with the mapping's access given rather than taken from Access.
  uint8_t* GetRow(int row, TPxDataAccess access);
  void FreeRow(int row);

  // ---- palette ----
  void CopyPaletteTo(TPxBaseBitmap& dest) const override;
  int PaletteUsed() const { return fPaletteUsed; }
  void SetPaletteUsed(int value) { fPaletteUsed = value; }

  // ---- pixels (no bounds checks) ----
  bool Pixel1g(int x, int y) const;
  void SetPixel1g(int x, int y, bool value);
  uint8_t Pixel8(int x, int y) const;
  void SetPixel8(int x, int y, uint8_t value);
  uint16_t Pixel16g(int x, int y) const;
  void SetPixel16g(int x, int y, uint16_t value);
  float Pixel32f(int x, int y) const;
  void SetPixel32f(int x, int y, float value);
  TCMYK PixelCMYK(int x, int y) const;
  void SetPixelCMYK(int x, int y, TCMYK value);
  TRGB Pixel24RGB(int x, int y) const;
  void SetPixel24RGB(int x, int y, TRGB value);
  TCIELab PixelCIELab(int x, int y) const;
  void SetPixelCIELab(int x, int y, TCIELab value);
  TRGB48 Pixel48RGB(int x, int y) const;
  void SetPixel48RGB(int x, int y, TRGB48 value);
  // Any format read as a 24-bit colour.
  TRGB PixelAsRGB(int x, int y) const;
  // The alpha channel at (x, y), created on first use.
  uint8_t Alpha(int x, int y);
  void SetAlpha(int x, int y, uint8_t value);

  // ---- alpha channel ----
  // Created (fully opaque) on first read.
  TPxBitmap* AlphaChannel();
  // The alpha channel when there is one; never makes one.
  const TPxBitmap* ExistingAlphaChannel() const { return fAlphaChannel.get(); }
  void SetAlphaChannel(std::unique_ptr<TPxBitmap> alpha);
  bool HasAlphaChannel() const { return fAlphaChannel != nullptr; }
  // Drops the alpha channel; with merge an px24RGB picture is blended over background.
  void RemoveAlphaChannel(bool merge, TColor background);

  // ---- full flag ----
  bool Full() const { return fFull; }
  void SetFull(bool value) { fFull = value; }
  // Recomputes Full by scanning every stored byte (padding excluded) for 255.
  void SyncFull();
  // Every stored byte (padding excluded) is zero.
  bool IsAllBlack();

  // ---- filling, copying and geometry ----
  void Fill(double value);
  // Inclusive bounds, clipped to the picture. Does not change Full.
  void FillRect(int x1, int y1, int x2, int y2, double value);
  void Assign(const TPxBaseBitmap& source) override;
  // Converts a platform bitmap from its depth: 1 bit px1g, 8 bits px8p, 24 px24RGB, 32 px32RGB.
  void Assign(TPlatformBitmap& source);
  // Like Assign but leaves this picture's alpha channel alone and clears Full.
  void AssignImage(TPxBitmap& source);
  // Assign without the pixel rows (size, format, palette, alpha channel, Full): the rows
  // hold nothing defined until CopyRowsOf has copied them.
  void AssignLayout(TPxBitmap& source);
  // Copies rows [first, last) of source, of this picture's size and format, into this one:
  // straight into its file when it has one. Several threads may copy disjoint rows at once
  // when source.ConcurrentRows(). False when a row could not be written.
  bool CopyRowsOf(TPxBitmap& source, int first, int last);
  // Copies pixels (not alpha) of a rectangle into dest, clipped to both pictures.
  void CopyRectTo(TPxBitmap& dest, int srcX, int srcY, int dstX, int dstY, int width, int height);
  // Merges the alpha channels of the same rectangle, keeping the larger value.
  void MergeAlphaRectTo(TPxBitmap& dest, int srcX, int srcY, int dstX, int dstY, int width, int height);
  void Resize(int newWidth, int newHeight, double background, double alphaValue, TPxHAlign hAlign, TPxVAlign vAlign);
  void MoveRegion(int x1, int y1, int x2, int y2, int dstX, int dstY, double background, bool fillSource);

  // ---- pixel format conversion ----
  // Converts the pixels in place (memory and file storage), keeping the alpha channel.
  void SetPixelFormat(TPxPixelFormat value);
  // Fills this picture, already allocated in its target format at source's size, with
  // source's pixels converted; then copies source's alpha channel.
  void CopyAndConvertFormat(const TPxBitmap& source);
  // px8p: every palette entry grey; px24RGB, px48RGB, px32RGB: every pixel grey; other
  // formats: true.
  bool IsGrayScale() const;

  // ---- scaled drawing into a px24RGB picture ----
  // Draws the source rectangle (xSrc, ySrc, dxSrc, dySrc) of this picture into the
  // destination rectangle of aBitmap. The row table and lookup tables are used when not
  // empty and receive the tables built here unless freeTables. updRect (or nullptr)
  // limits the drawn area.
  void RenderToTPxBitmap(TPxBitmap& aBitmap, std::vector<uint8_t*>& aBitmapScanline, std::vector<int32_t>& xLut,
                         std::vector<int32_t>& yLut, const TRect* updRect, int xDst, int yDst, int dxDst, int dyDst,
                         int xSrc, int ySrc, int dxSrc, int dySrc, bool enableAlpha, bool solidBackground,
                         int transparency, TResampleFilter filter, bool freeTables, TPxRenderOperation renderOperation);
  void RenderToTPxBitmapEx(TPxBitmap& dest, int xDst, int yDst, int dxDst, int dyDst, int xSrc, int ySrc, int dxSrc,
                           int dySrc, int transparency, TResampleFilter filter, TPxRenderOperation renderOperation);
  // The same into a 24-bit platform bitmap, wrapped without copying.
  void RenderToTBitmap(TPlatformBitmap& aBitmap, std::vector<uint8_t*>& aBitmapScanline, std::vector<int32_t>& xLut,
                       std::vector<int32_t>& yLut, const TRect* updRect, int xDst, int yDst, int dxDst, int dyDst,
                       int xSrc, int ySrc, int dxSrc, int dySrc, bool enableAlpha, bool solidBackground,
                       int transparency, TResampleFilter filter, bool freeTables, TPxRenderOperation renderOperation);
  void RenderToTBitmapEx(TPlatformBitmap& dest, int xDst, int yDst, int dxDst, int dyDst, int xSrc, int ySrc, int dxSrc,
                         int dySrc, int transparency, TResampleFilter filter, TPxRenderOperation renderOperation);
  // Blends the picture over what the canvas shows in the destination rectangle.
  void RenderToCanvasWithAlpha(TPxCanvas& canvas, int xDst, int yDst, int dxDst, int dyDst, int xSrc, int ySrc,
                               int dxSrc, int dySrc, int transparency, TResampleFilter filter,
                               TPxRenderOperation renderOperation);
  // Draws the whole picture stretched into the rectangle (as printing does), with an
  // optional resampling filter and gamma correction.
  void RenderToCanvas(TPxCanvas& canvas, int xDst, int yDst, int dxDst, int dyDst, TResampleFilter filter,
                      double gamma);
  // The height of the bands RenderToCanvas sends with a filter for a dxDst x dyDst
  // rectangle: the whole height, or the most rows that hold at most 40 MiB of 24-bit
  // rows (printer drivers take no more in one transfer); at least 1.
  static int RenderToCanvasBandHeight(int dxDst, int dyDst);

  // ---- raw stream ("TPXBITMAPRAW") ----
  int64_t CalcRAWSize();
  // Writes to buffer when it is not empty (it must hold CalcRAWSize bytes), else to stream.
  void SaveRAWToBufferOrStream(std::span<uint8_t> buffer, TPxStream* stream);
  // Reads from buffer when it is not empty, else from stream. False, with the picture
  // unchanged, for anything that is not a complete, valid raw picture.
  bool LoadRAWFromBufferOrStream(std::span<const uint8_t> buffer, TPxStream* stream);

  // ---- display and conversion settings ----
  TPxDitherMethod DefaultDitherMethod() const { return fDefaultDitherMethod; }
  void SetDefaultDitherMethod(TPxDitherMethod value) { fDefaultDitherMethod = value; }
  double BlackValue() const { return fBlackValue; }
  void SetBlackValue(double value) { fBlackValue = value; }
  double WhiteValue() const { return fWhiteValue; }
  void SetWhiteValue(double value) { fWhiteValue = value; }
  int Contrast() const { return fContrast; }
  void SetContrast(int value) { fContrast = value; }
  int ChannelOffset(int channel) const { return fChannelOffset[channel]; }
  void SetChannelOffset(int channel, int value) { fChannelOffset[channel] = value; }
  bool EnableChannelOffset() const { return fEnableChannelOffset; }
  void SetEnableChannelOffset(bool value) { fEnableChannelOffset = value; }
  intptr_t UndoInfo() const { return fUndoInfo; }
  void SetUndoInfo(intptr_t value) { fUndoInfo = value; }
  int CanvasCurrentAlpha() const { return fCanvasCurrentAlpha; }
  void SetCanvasCurrentAlpha(int value) { fCanvasCurrentAlpha = value; }

 protected:
  void AdoptPalette(std::span<const TRGB> entries, int paletteUsed) override;
  uint8_t* RowFor(int row, TPxDataAccess access) const override;
  void FinishRows() const override { FlushWorkingRow(); }
  bool MapsOneRow() const override { return fLocation == pxFile; }

 private:
  bool AllocateStorage();
  bool AllocateContiguous(int64_t size);
  bool AllocateFragments();
  bool CreateFileStorage(int64_t size);
  bool AllocatePlatformBitmap(int64_t size);
  void RebuildScanlineTable();
  void FreeStorage();
  void ResetToEmpty();
  // Writes back (when mapped for writing) and forgets the file row of Scanline.
  void FlushWorkingRow() const;
  void DropWorkingRow() const;
  void UnmapAllRows();
  bool IsFileBacked() const { return fLocation == pxFile && fmemmap.IsAllocated(); }
  // Copies every common row (the shorter stride) from source, as Assign does.
  void CopyRowsFrom(const TPxBitmap& source);
  void AssignFrom(const TPxBitmap& source, bool copyRows);
  void CopyAlphaFrom(const TPxBitmap& source);
  // The row a pixel getter reads, mapped the way Scanline maps it, so that getters and
  // Scanline can be mixed on one mapped row.
  const uint8_t* PixelRow(int y) const { return RowFor(y, fAccess); }
  std::unique_ptr<TPxBitmap> NewAlphaBitmap(int width, int height) const;
  // Settings a helper picture should share with this one: location policy and allocator.
  void ConfigureLike(TPxBitmap& other) const;
  void SetSize(int width, int height);
  void FillRows(int y1, int y2, int x1, int x2, double value);
  void PushPaletteToBitmap();

  // The temporary file and its one mapped row: a cache of the file that reading rows
  // fills, hence mutable.
  mutable TPxFileBuffer fmemmap;
  mutable std::vector<uint8_t> fWorkingMap;  // the file row mapped by Scanline
  mutable int fWorkingRow = -1;
  mutable TPxDataAccess fWorkingAccess;
  std::unique_ptr<TRGB[]> fRGBPalette;
  int fRGBPaletteLen = 0;
  std::unique_ptr<TPxBitmap> fAlphaChannel;
  uint8_t* fMemory = nullptr;
  void* fRealMemory = nullptr;
  int64_t fMemorySize = 0;      // bytes of the contiguous block
  void* fSpareBlock = nullptr;  // the previous block while Allocate looks for storage
  int64_t fSpareSize = 0;
  TPxFileBuffer fSpareFile;  // likewise the previous temporary file
  std::unique_ptr<TPlatformBitmap> fOwnedBitmap;
  TPlatformBitmap* fBitmap = nullptr;
  std::vector<uint8_t*> fBitmapScanlines;
  std::vector<uint8_t*> fScanlinesToUnMapPtr;
  std::vector<int> fScanlinesToUnMapRow;
  TPxBitmapOrigin fOrigin = pxboBOTTOMLEFT;
  int fWidth = 0;
  int fHeight = 0;
  int fBitCount = 0;
  int fChannelCount = 0;
  int fRowLen = 0;
  TPxPixelFormat fPixelFormat = pxnull;
  bool fIsAlpha = false;
  TPxLocation fLocation = pxFile;
  bool fFull = false;
  bool fEncapsulatedFromTBitmap = false;
  bool fEncapsulatedFromMemory = false;
  int64_t fMinFileSize = 0;
  TPxDitherMethod fDefaultDitherMethod = pxThreshold;
  int fPaletteUsed = 256;
  double fBlackValue = 0;
  double fWhiteValue = 0;
  std::array<int, 4> fChannelOffset{};
  bool fEnableChannelOffset = false;
  int fContrast = 0;
  int fBitAlignment = 32;
  TPxMemoryAllocator fMemoryAllocator = pxmaAuto;
  bool fFullReallocate = true;
  intptr_t fUndoInfo = 0;
  int fCanvasCurrentAlpha = -1;
  std::unique_ptr<TPxCanvas> fCanvas;
  int fFragmentsCount = 0;
  int fRowsPerFragment = 0;
  std::vector<void*> fFragments;
};

// The storage threshold a new picture starts with: DefaultMinFileSize when set, else the
// physical memory divided by 1.3, else 32 MiB.
int64_t InitialMinFileSize();

inline const uint8_t* TPxRowReader::Row(int y) const { return fPicture->RowFor(y, TPxDataAccess{pxdRead}); }
inline bool TPxRowReader::RowsStay() const { return !fPicture->MapsOneRow(); }
inline TPxRowWriter::~TPxRowWriter() {
  if (fPicture) fPicture->FinishRows();
}
inline uint8_t* TPxRowWriter::Row(int y) const& {
  return fPicture->RowFor(y, fReads ? TPxDataAccess{pxdRead, pxdWrite} : TPxDataAccess{pxdWrite});
}

}  // namespace px
