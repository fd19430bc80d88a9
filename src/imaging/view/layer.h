#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/buffer/pxbitmap.h"
#include "platform/geometry.h"
#include "platform/object.h"
#include "platform/stream.h"

namespace px {

class TImageView;

enum TPxMagnifyStyle : uint8_t { pxmRectangle, pxmEllipse };
enum TPxMagnifySource : uint8_t { pxmBackgroundLayer, pxmCanvas };

// A layer that shows a magnified copy of what lies beneath it.
struct TPxLayerMagnification {
  bool Enabled = false;
  double Rate = 2.0;
  TPxMagnifyStyle Style = pxmRectangle;
  TPxMagnifySource Source = pxmCanvas;
};

// Where a layer was last drawn: client rectangle, bitmap rectangle, rotated corners.
struct TPxDrawingInfo {
  int XDst = 0, YDst = 0, WidthDst = 0, HeightDst = 0;
  int XSrc = 0, YSrc = 0, WidthSrc = 0, HeightSrc = 0;
  std::array<TPoint, 4> RotatedDest{};
};

using TPxGUID = std::array<uint8_t, 16>;

// One layer of a view: a picture with a position, an opacity, a blend operation and
// display flags.
class TPxLayer : public TObject {
 public:
  // Takes bitmap as its own (freed with the layer while FreeBitmapOnDestroy).
  TPxLayer(TImageView* owner, std::unique_ptr<TPxBitmap> bitmap);
  // A new bitmap shaped like templateBitmap: same size and format, same kind of storage,
  // pixels not initialised.
  TPxLayer(TImageView* owner, TPxBitmap& templateBitmap);
  ~TPxLayer() override;

  void SetDefaults();
  void Assign(TPxLayer& source);
  // The layer information block, optionally followed by the bitmap's raw stream.
  void SaveInfo(TPxStream& stream, bool saveBitmap);
  // Reads a block written by SaveInfo; the bitmap goes into the existing one. False on a
  // block that is not complete or not valid (the layer may then hold part of it).
  bool LoadInfo(TPxStream& stream);

  int Width() const { return ResizedWidth != 0 ? ResizedWidth : (Bitmap ? Bitmap->Width() : 0); }
  int Height() const { return ResizedHeight != 0 ? ResizedHeight : (Bitmap ? Bitmap->Height() : 0); }
  void SetWidth(int value) { ResizedWidth = value; }
  void SetHeight(int value) { ResizedHeight = value; }
  double Rotate() const { return fRotate; }
  void SetRotate(double angle);

  // Client coordinates of the owner view to this layer's bitmap coordinates and back.
  int ConvXScr2Bmp(int x) const;
  int ConvYScr2Bmp(int y) const;
  int ConvXBmp2Scr(int x) const;
  int ConvYBmp2Scr(int y) const;

  TImageView* Owner() const { return fOwner; }

  int ResizedWidth = 0, ResizedHeight = 0;
  TPxBitmap* Bitmap = nullptr;
  bool Visible = true;
  bool VisibleBox = true;
  int Transparency = 255;
  int PosX = 0, PosY = 0;
  TRect ClientAreaBox;
  bool Cropped = false;
  bool Locked = false;
  bool Selectable = true;
  TPxLayerMagnification Magnify;
  TPxRenderOperation Operation = pxlNormal;
  std::vector<uint8_t> UserData;  // the caller's data, freed with the layer
  uint32_t UserDataTag = 0;       // the 4-byte user-data word stored in the information block
  bool FreeBitmapOnDestroy = true;
  TResampleFilter ResampleFilter = rfNone;
  bool UseResampleFilter = false;
  std::string Name;
  bool IsMask = false;
  TPxDrawingInfo DrawingInfo;
  bool DrawOuter = false;
  TPxGUID GUID{};
  double RotateCenterX = 0.5, RotateCenterY = 0.5;

 private:
  friend class TImageView;

  double fRotate = 0;
  std::unique_ptr<TPxBitmap> fOwnedBitmap;
  std::unique_ptr<TPxBitmap> fCachedLayerMask;
  TImageView* fOwner = nullptr;
};

// A fresh random layer identity.
TPxGUID NewLayerGUID();

}  // namespace px
