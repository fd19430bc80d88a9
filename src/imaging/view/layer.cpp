/*
 * Implements the layer: construction around an owned or freshly shaped bitmap, a default state,
 * mapping between the owner's client coordinates and the layer's bitmap pixels, copying settings
 * from another layer, and a binary information block with a length prefix. SaveInfo and LoadInfo
 * must write and read the same fields in the same order and widths. The block's first int32 is its
 * total length, patched in once everything, bitmap included, has been written. Each layer gets a
 * random GUID when it is built; Assign and SetDefaults leave it alone and LoadInfo overwrites it.
 */
#include "imaging/view/layer.h"

#include <cmath>
#include <cstring>
#include <random>

#include "imaging/view/imageview.h"
#include "platform/numeric.h"

namespace px {

namespace {

// Writes the raw bytes of v in the host's in-memory layout; the stream's result is not checked.
template <typename T>
void Put(TPxStream& s, T v) {
  s.Write(&v, sizeof v);
}

// Reads exactly sizeof v bytes into v; false when the stream cannot supply them.
template <typename T>
bool Get(TPxStream& s, T& v) {
  return s.ReadBuffer(&v, sizeof v);
}

// Any non-zero byte reads as true, so a stored 2 loads the same as a stored 1.
bool GetBool(TPxStream& s, bool& v) {
  uint8_t b;
  if (!Get(s, b)) return false;
  v = b != 0;
  return true;
}

// Upper bound on a stored name length, 1 << 20 = 1,048,576 bytes, checked before the name's buffer
// is sized.
constexpr int32_t kMaxNameLength = 1 << 20;

}  // namespace

// Two 64-bit values from one generator, seeded once per process from std::random_device, are
// copied over the 16 bytes.
TPxGUID NewLayerGUID() {
  static std::mt19937_64 gen{std::random_device{}()};
  TPxGUID g;
  for (size_t i = 0; i < g.size(); i += 8) {
    const uint64_t v = gen();
    std::memcpy(g.data() + i, &v, 8);
  }
  g[6] = static_cast<uint8_t>((g[6] & 0x0F) | 0x40);  // a version-4 identifier
  // Keeps the low six bits of byte 8 and sets its top two to binary 10, the variant bits of the
  // standard UUID layout.
  g[8] = static_cast<uint8_t>((g[8] & 0x3F) | 0x80);
  return g;
}

TPxLayer::TPxLayer(TImageView* owner, std::unique_ptr<TPxBitmap> bitmap)
    : fOwnedBitmap(std::move(bitmap)), fOwner(owner) {
  Bitmap = fOwnedBitmap.get();
  SetDefaults();
  GUID = NewLayerGUID();
}

TPxLayer::TPxLayer(TImageView* owner, TPxBitmap& templateBitmap) : fOwner(owner) {
  fOwnedBitmap = std::make_unique<TPxBitmap>();
  fOwnedBitmap->SetLocation(templateBitmap.Location() == pxTBitmap ? pxTBitmap : templateBitmap.Location());
  fOwnedBitmap->SetMinFileSize(templateBitmap.MinFileSize());
  // An empty template leaves the new bitmap unallocated.
  if (!templateBitmap.IsEmpty())
    fOwnedBitmap->Allocate(templateBitmap.Width(), templateBitmap.Height(), templateBitmap.PixelFormat());
  Bitmap = fOwnedBitmap.get();
  SetDefaults();
  GUID = NewLayerGUID();
}

TPxLayer::~TPxLayer() {
  // A bitmap the layer does not free belongs to somebody else.
  if (!FreeBitmapOnDestroy) (void)fOwnedBitmap.release();
}

// Name, GUID, ResampleFilter, UseResampleFilter, FreeBitmapOnDestroy and Bitmap are not reset
// here.
void TPxLayer::SetDefaults() {
  Visible = true;
  Transparency = 255;
  PosX = PosY = 0;
  ClientAreaBox = TRect{};
  ResizedWidth = ResizedHeight = 0;
  Cropped = false;
  VisibleBox = true;
  Selectable = true;
  Locked = false;
  Magnify = TPxLayerMagnification{};
  Operation = pxlNormal;
  UserData.clear();
  UserDataTag = 0;
  IsMask = false;
  DrawOuter = false;
  DrawingInfo = TPxDrawingInfo{};
  fRotate = 0;
  RotateCenterX = RotateCenterY = 0.5;
}

// Any whole multiple of 360, negatives such as -720 included, is stored as 0; other angles are
// kept unreduced, so 370 stays 370.
void TPxLayer::SetRotate(double angle) { fRotate = std::fmod(angle, 360.0) == 0 ? 0 : angle; }

// Through the owner's picture coordinates (layer 0's pixels), then the layer's own
// position and the scale between its shown size and its bitmap.
int TPxLayer::ConvXScr2Bmp(int x) const {
  // The shown width is ResizedWidth when it is set, else the bitmap's width.
  const int shown = Width(), own = Bitmap ? Bitmap->Width() : 0;
  // Widened to 64 bits so that subtracting PosX from an extreme coordinate cannot overflow.
  const int64_t p = int64_t{fOwner ? fOwner->XScr2Bmp(x) : x} - PosX;
  // Example: the owner maps x to 150, PosX is 50, the shown width is 200 and the bitmap width is
  // 100, so p = 100 and the result is 100 * 100 / 200 = 50. With a shown width of 0 the offset
  // comes back unscaled.
  return shown > 0 ? static_cast<int>(Trunc(static_cast<double>(p) * own / shown)) : static_cast<int>(p);
}

int TPxLayer::ConvYScr2Bmp(int y) const {
  // Same steps as ConvXScr2Bmp, with heights and PosY.
  const int shown = Height(), own = Bitmap ? Bitmap->Height() : 0;
  const int64_t p = int64_t{fOwner ? fOwner->YScr2Bmp(y) : y} - PosY;
  return shown > 0 ? static_cast<int>(Trunc(static_cast<double>(p) * own / shown)) : static_cast<int>(p);
}

int TPxLayer::ConvXBmp2Scr(int x) const {
  const int shown = Width(), own = Bitmap ? Bitmap->Width() : 0;
  // Inverse of ConvXScr2Bmp: bitmap x 50, with a bitmap width of 100 shown at 200, becomes 100;
  // adding PosX 50 gives 150, which the owner then maps to client coordinates. A zero bitmap width
  // skips the scaling.
  const int p = PosX + (own > 0 ? static_cast<int>(Trunc(static_cast<double>(x) * shown / own)) : x);
  return fOwner ? fOwner->XBmp2Scr(p) : p;
}

int TPxLayer::ConvYBmp2Scr(int y) const {
  // Same steps as ConvXBmp2Scr, with heights and PosY.
  const int shown = Height(), own = Bitmap ? Bitmap->Height() : 0;
  const int p = PosY + (own > 0 ? static_cast<int>(Trunc(static_cast<double>(y) * shown / own)) : y);
  return fOwner ? fOwner->YBmp2Scr(p) : p;
}

void TPxLayer::Assign(TPxLayer& source) {
  // Self-assignment returns early, so the bitmap never copies from itself.
  if (&source == this) return;
  // Fields are copied one by one. GUID, rotation, rotation centre, DrawingInfo and
  // FreeBitmapOnDestroy keep the target's own values.
  ResizedWidth = source.ResizedWidth;
  ResizedHeight = source.ResizedHeight;
  // Pixels go into the existing bitmap, and only when both layers have one; neither bitmap object
  // is replaced.
  if (Bitmap && source.Bitmap) Bitmap->Assign(*source.Bitmap);
  Visible = source.Visible;
  VisibleBox = source.VisibleBox;
  Selectable = source.Selectable;
  Transparency = source.Transparency;
  PosX = source.PosX;
  PosY = source.PosY;
  ClientAreaBox = source.ClientAreaBox;
  Cropped = source.Cropped;
  Locked = source.Locked;
  Magnify = source.Magnify;
  Operation = source.Operation;
  UserData = source.UserData;
  UserDataTag = source.UserDataTag;
  ResampleFilter = source.ResampleFilter;
  UseResampleFilter = source.UseResampleFilter;
  Name = source.Name;
  IsMask = source.IsMask;
  DrawOuter = source.DrawOuter;
}

void TPxLayer::SaveInfo(TPxStream& stream, bool saveBitmap) {
  // The start is remembered so that the length placeholder can be written back there.
  const int64_t start = stream.Position();
  Put<int32_t>(stream, 0);  // the length, filled in at the end
  stream.Write(GUID.data(), GUID.size());
  Put<int32_t>(stream, ResizedWidth);
  Put<int32_t>(stream, ResizedHeight);
  // Bools are written as one byte each, 0 or 1.
  Put<uint8_t>(stream, Visible);
  Put<uint8_t>(stream, VisibleBox);
  Put<uint8_t>(stream, Selectable);
  Put<int32_t>(stream, Transparency);
  Put<int32_t>(stream, PosX);
  Put<int32_t>(stream, PosY);
  for (int v : {ClientAreaBox.Left, ClientAreaBox.Top, ClientAreaBox.Right, ClientAreaBox.Bottom})
    Put<int32_t>(stream, v);
  Put<uint8_t>(stream, Cropped);
  Put<uint8_t>(stream, Locked);
  // The magnification record as laid out in memory: flag, 7 padding bytes, rate, style,
  // source, 6 padding bytes.
  uint8_t magnify[24] = {};
  magnify[0] = Magnify.Enabled;
  std::memcpy(magnify + 8, &Magnify.Rate, 8);
  magnify[16] = Magnify.Style;
  magnify[17] = Magnify.Source;
  stream.Write(magnify, sizeof magnify);
  Put<uint8_t>(stream, Operation);
  Put<uint32_t>(stream, UserDataTag);
  Put<uint8_t>(stream, ResampleFilter);
  Put<uint8_t>(stream, UseResampleFilter);
  // The name is an int32 byte count followed by the raw bytes with no terminator; an empty name
  // writes only the count 0.
  Put<int32_t>(stream, static_cast<int32_t>(Name.size()));
  stream.Write(Name.data(), static_cast<int64_t>(Name.size()));
  Put<uint8_t>(stream, IsMask);
  Put<uint8_t>(stream, DrawOuter);
  Put<double>(stream, fRotate);
  Put<double>(stream, RotateCenterX);
  Put<double>(stream, RotateCenterY);
  const bool withBitmap = saveBitmap && Bitmap;
  // This flag byte tells LoadInfo whether raw bitmap data follows. It is false when saveBitmap is
  // set but the layer has no bitmap.
  Put<uint8_t>(stream, withBitmap);
  if (withBitmap) Bitmap->SaveRAWToBufferOrStream({}, &stream);
  const int64_t end = stream.Position();
  // Seeks back to fill the placeholder with end - start, a count that includes the length field
  // itself, then returns to end so that later writes follow the block.
  stream.SetPosition(start);
  Put<int32_t>(stream, static_cast<int32_t>(end - start));
  stream.SetPosition(end);
}

bool TPxLayer::LoadInfo(TPxStream& stream) {
  int32_t length = 0;
  // Lengths below 4 are rejected. Otherwise the length neither bounds nor skips the reading, which
  // goes field by field.
  if (!Get(stream, length) || length < 4) return false;
  bool ok = stream.ReadBuffer(GUID.data(), GUID.size());
  ok = ok && Get(stream, ResizedWidth) && Get(stream, ResizedHeight);
  ok = ok && GetBool(stream, Visible) && GetBool(stream, VisibleBox) && GetBool(stream, Selectable);
  ok = ok && Get(stream, Transparency) && Get(stream, PosX) && Get(stream, PosY);
  ok = ok && Get(stream, ClientAreaBox.Left) && Get(stream, ClientAreaBox.Top) && Get(stream, ClientAreaBox.Right) &&
       Get(stream, ClientAreaBox.Bottom);
  ok = ok && GetBool(stream, Cropped) && GetBool(stream, Locked);
  uint8_t magnify[24];
  ok = ok && stream.ReadBuffer(magnify, sizeof magnify);
  // The Magnify fields are set only after the whole 24-byte record has been read.
  if (!ok) return false;
  Magnify.Enabled = magnify[0] != 0;
  std::memcpy(&Magnify.Rate, magnify + 8, 8);
  // Unknown style or source bytes fall back to rectangle and canvas, so any byte gives a valid
  // enumerator.
  Magnify.Style = magnify[16] == pxmEllipse ? pxmEllipse : pxmRectangle;
  Magnify.Source = magnify[17] == pxmBackgroundLayer ? pxmBackgroundLayer : pxmCanvas;
  uint8_t operation = 0, filter = 0;
  int32_t nameLength = 0;
  ok = Get(stream, operation) && Get(stream, UserDataTag) && Get(stream, filter) &&
       GetBool(stream, UseResampleFilter) && Get(stream, nameLength);
  // The name length is checked against negatives, the cap and the bytes left in the stream before
  // the string is sized, so a corrupt count fails instead of allocating.
  if (!ok || nameLength < 0 || nameLength > kMaxNameLength || nameLength > stream.Remaining()) return false;
  // An operation or filter byte past the last known enumerator loads as pxlNormal or rfNone.
  Operation = operation <= pxlStereoOdd ? static_cast<TPxRenderOperation>(operation) : pxlNormal;
  ResampleFilter = filter <= rfProjectWB ? static_cast<TResampleFilter>(filter) : rfNone;
  Name.assign(static_cast<size_t>(nameLength), '\0');
  ok = stream.ReadBuffer(Name.data(), nameLength);
  ok = ok && GetBool(stream, IsMask) && GetBool(stream, DrawOuter);
  ok = ok && Get(stream, fRotate) && Get(stream, RotateCenterX) && Get(stream, RotateCenterY);
  bool withBitmap = false;
  ok = ok && GetBool(stream, withBitmap);
  if (!ok) return false;
  if (withBitmap) {
    // Bitmap data with no bitmap to load it into fails, and the data is left unread.
    if (!Bitmap) return false;
    return Bitmap->LoadRAWFromBufferOrStream({}, &stream);
  }
  return true;
}

}  // namespace px
