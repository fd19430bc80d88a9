#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "imaging/buffer/pxbitmap.h"
#include "imaging/buffer/pxmask.h"
#include "imaging/io/imageio.h"
#include "imaging/proc/imageproc.h"
#include "imaging/view/layer.h"
#include "imaging/view/view_background.h"
#include "imaging/view/view_host.h"
#include "imaging/viewbase/pxview.h"

namespace px {

enum TPxUpdateReason : uint8_t {
  pxurDefault,
  pxurScrolled,
  pxurZoomed,
  pxurSelectionChanged,
  pxurComponentStuffChanged
};
enum TScrollStyle : uint8_t { ssNone, ssHorizontal, ssVertical, ssBoth };
enum TPxBorderStyle : uint8_t { bsNone, bsSingle };

enum TPxMouseWheelAction : uint8_t { pxmwNone, pxmwZoom, pxmwVScroll };
enum TPxMouseWheelVariation : uint8_t { pxmwAbsolute, pxmwPercentage };
enum TPxMouseWheelZoomPosition : uint8_t { pxmwCenter, pxmwMouse };

// How a scroll bar moves the view.
struct TPxScrollBarParams {
  int LineStep = -1;
  int PageStep = -1;
  bool Tracking = true;
};

// How the mouse wheel acts on the view.
struct TPxMouseWheelParams {
  bool InvertDirection = false;
  TPxMouseWheelAction Action = pxmwZoom;
  TPxMouseWheelVariation Variation = pxmwPercentage;
  int Value = 8;
  TPxMouseWheelZoomPosition ZoomPosition = pxmwCenter;
};

// Scroll-bar requests, as a window delivers them.
enum TPxScrollCode : uint8_t {
  pxscLineUp,
  pxscLineDown,
  pxscPageUp,
  pxscPageDown,
  pxscThumbPosition,
  pxscThumbTrack,
  pxscTop,
  pxscBottom,
  pxscEndScroll
};

// The picture view: holds a picture as layers, shows it zoomed and centred over a styled
// background through a 24-bit back buffer, scrolls and wheel-zooms it. It is a plain
// object; a window reaches it through TImageViewHost (none: the hidden view, 50 x 50).
// What OnViewChange reports after the fact.
enum TPxViewChange : int { pxvcScrolled = 0, pxvcZoomed = 1 };
// What OnViewChanging announces before a change (also when the change is then refused).
enum TPxViewChanging : int { pxvcgOffsetX = 0, pxvcgOffsetY = 1, pxvcgZoom = 2 };

class TImageView : public TPxView {
 public:
  explicit TImageView(TImageViewHost* host = nullptr);
  ~TImageView() override;

  // ---- the window ----
  TImageViewHost* Host() const { return fHost; }
  void SetHost(TImageViewHost* host);
  virtual int ClientWidth() const;
  virtual int ClientHeight() const;
  virtual bool HasPaintTarget() const;
  // The control's outer size (105 x 105 without a window).
  int OuterWidth() const;
  int OuterHeight() const;
  void SetBounds(int width, int height);  // the outer size of a view without a window

  // ---- picture and layers ----
  TPxBitmap* PxBitmap() override { return fPxBitmap; }
  bool IsEmpty() const;
  int LayersCount() const override { return static_cast<int>(fLayers.size()); }
  TPxLayer* CurrentLayer() const { return fLayers[fLayersCurrent].get(); }
  TPxLayer* Layer(int index) const { return fLayers[index].get(); }
  int LayersCurrent() const override { return fLayersCurrent; }
  void SetLayersCurrent(int value);
  void LayersClear();
  int LayersAdd();
  // A layer of a new picture of the given size and format, filled with the background.
  int LayersAdd(int width, int height, TPxPixelFormat format);
  // A layer holding the picture of a file, placed at (posX, posY); -1 (and no new layer)
  // when the file gives no picture. Errors opening the file are raised.
  int LayersAdd(const std::filesystem::path& fileName, int posX, int posY);
  // A layer holding a copy of a picture, or the picture itself when handed over.
  int LayersAdd(TPxBitmap& bitmap);
  int LayersAdd(std::unique_ptr<TPxBitmap> bitmap);
  // A layer like LayersAdd's, inserted at index (0 .. LayersCount); it becomes current.
  int LayersInsert(int index);
  // Removes a layer, and the mask layer that follows it; the only layer stays.
  void LayersRemove(int index);
  // Moves a layer to another place in the list; the current layer stays current.
  void LayersMove(int from, int to);
  // Draws two layers, the lower first, into one picture over the background that covers
  // both; it replaces the lower layer and the upper one goes.
  void LayersMerge(int first, int second);
  // The topmost visible layer under a client point, -1 when none.
  int FindLayerAt(int x, int y) const;
  // Every layer with its information and picture, and back; false on a stream that does
  // not hold layers (the view then keeps the layers read so far, at least one).
  void LayersSaveToStream(TPxStream& stream);
  bool LayersLoadFromStream(TPxStream& stream);
  void LayersSaveToFile(const std::filesystem::path& fileName);
  bool LayersLoadFromFile(const std::filesystem::path& fileName);
  void LayersDrawTo(TPxBitmap& destination);
  void LayersMergeAll();
  // For the undo store's layer snapshots.
  TPxBitmap* LayerBitmap(int index) override;
  bool SaveLayersInfo(TPxStream& stream, bool currentBitmap) override;
  bool LoadLayerInfo(const std::array<uint8_t, 16>& guid, TPxStream& stream) override;
  // The selection mask while it selects anything (the program never makes a selection).
  TPxMask* SelectionMask() override { return fSelectionMask.IsEmpty() ? nullptr : &fSelectionMask; }

  // The processing object of the current layer's bitmap, created on first use with this
  // view's OnProgress, OnFinishWork and OnSaveUndo handlers.
  TImageProc* Proc();
  // Selection settings kept for the processing frame; this program makes no selection.
  int SelectionMaskDepth() const { return fSelectionMaskDepth; }
  void SetSelectionMaskDepth(int value) { fSelectionMaskDepth = value == 8 ? 8 : 1; }
  int SelectionIntensity() const { return fSelectionIntensity; }
  void SetSelectionIntensity(int value) { fSelectionIntensity = value; }
  // A layer snapshot is taken as the user starts to move or resize a layer with the
  // mouse; those mouse modes are off, so it only records the wish.
  bool LayersAutoUndo() const { return fLayersAutoUndo; }
  void SetLayersAutoUndo(bool value) { fLayersAutoUndo = value; }
  // The input/output object of the current layer's bitmap, created on first use,
  // attached to this view and given its OnProgress and OnFinishWork handlers.
  TImageIO* IO();

  // ---- zoom and offsets ----
  double Zoom() const { return fZoomX; }
  void SetZoom(double value);
  double ZoomX() const { return fZoomX; }
  double ZoomY() const { return fZoomY; }
  void SetZoomX(double value);
  void SetZoomY(double value);
  void Fit();
  double GetFitValue() const;
  int ViewX() const { return fViewX; }
  int ViewY() const { return fViewY; }
  void SetViewX(int value);
  void SetViewY(int value);
  void SetViewXY(int x, int y);
  void GetMaxViewXY(int& mx, int& my);
  int OffsetX() const { return fOffX; }
  int OffsetY() const { return fOffY; }
  int ExtentX() const { return fExtX; }
  int ExtentY() const { return fExtY; }

  // Client coordinates to picture coordinates and back.
  int XScr2Bmp(int x) const;
  int YScr2Bmp(int y) const;
  int XBmp2Scr(int x) const;
  int YBmp2Scr(int y) const;

  // ---- appearance ----
  void SetBackground(TColor value) override;
  TPxBackgroundStyle BackgroundStyle() const { return fBackgroundStyle; }
  void SetBackgroundStyle(TPxBackgroundStyle value);
  TColor GradientEndColor() const { return fGradientEndColor; }
  void SetGradientEndColor(TColor value) { fGradientEndColor = value; }
  bool Center() const { return fCenter; }
  void SetCenter(bool value);
  TResampleFilter ZoomFilter() const { return fZoomFilter; }
  void SetZoomFilter(TResampleFilter value) { fZoomFilter = value; }
  bool EnableAlphaChannel() const { return fEnableAlphaChannel; }
  void SetEnableAlphaChannel(bool value);
  TPxBorderStyle BorderStyle() const { return fBorderStyle; }
  void SetBorderStyle(TPxBorderStyle value) { fBorderStyle = value; }
  bool Ctl3D() const { return fCtl3D; }
  void SetCtl3D(bool value) { fCtl3D = value; }

  // ---- scroll bars and wheel ----
  TScrollStyle ScrollBars() const { return fScrollBars; }
  void SetScrollBars(TScrollStyle value);
  bool ScrollBarsAlwaysVisible() const { return fScrollBarsAlwaysVisible; }
  void SetScrollBarsAlwaysVisible(bool value) { fScrollBarsAlwaysVisible = value; }
  TPxScrollBarParams& HScrollBarParams() { return fHScrollBarParams; }
  TPxScrollBarParams& VScrollBarParams() { return fVScrollBarParams; }
  TPxMouseWheelParams& MouseWheelParams() { return fMouseWheelParams; }
  bool HScrollBarVisible() const { return fHScrollBarVisible; }
  bool VScrollBarVisible() const { return fVScrollBarVisible; }
  // A scroll-bar request from the window.
  void Scroll(TPxScrollBarKind bar, TPxScrollCode code, int position);
  // A wheel turn: delta > 0 is away from the user. True when the view used it.
  bool MouseWheel(int delta, TPoint mousePos, bool ctrlDown = false);

  // ---- update and paint ----
  void Update() override;
  void UpdateNoPaint();
  void LockPaint() override { TPxView::LockPaint(); }
  void UnLockPaint() override;
  // The window was resized.
  void Resized();
  // Renders what is out of date into the back buffer for the area (or all of it); the
  // window then copies the back buffer's area to the screen.
  void Paint(const TRect* clip = nullptr);
  void PaintRect(const TRect& area);
  // Draws the layers (and the background) into a px24RGB picture.
  void PaintToEx(TPxBitmap& aBitmap, std::vector<uint8_t*>* aBitmapScanline, const TRect* updRect, bool drawBackground,
                 bool drawGadgets);
  // Fills the picture with the background and drops its alpha channel.
  void Clear();
  // The 24-bit back buffer at the client size: top row first, rows 32-bit aligned, bytes
  // blue, green, red, so a window can show its rows without copying them.
  TPxBitmap& BackBuffer() { return *fTBitmap; }
  TPlatformBitmap* BackBufferBitmap() { return fTBitmap->VclBitmap(); }

  // ---- geometry steps (public for the layer code and tests) ----
  void ComputePlacement();
  void ComputeSourceArea();
  void BuildCoordinateTables();
  const std::vector<int32_t>& XScreenToBitmapTable() const { return fXScr2Bmp; }
  const std::vector<int32_t>& YScreenToBitmapTable() const { return fYScr2Bmp; }
  TRect SourceArea() const { return TRect{fo1x, fo1y, fo1x + fo2x, fo1y + fo2y}; }
  TRect DestinationArea() const { return TRect{fOffX, fOffY, fOffX + frx, fOffY + fry}; }
  TPxUpdateReason UpdateReason() const { return fUpdateReason; }

  // ---- events ----
  std::function<void(TObject* sender, double& newZoom)> OnZoomIn;
  std::function<void(TObject* sender, double& newZoom)> OnZoomOut;
  // change is a TPxViewChange; what is a TPxViewChanging, value the requested offset or zoom.
  std::function<void(TObject* sender, int change)> OnViewChange;
  std::function<void(TObject* sender, int what, double value)> OnViewChanging;
  std::function<void(TObject* sender)> OnPaint;
  // May draw the background itself into the picture and say so by returning true.
  std::function<bool(TObject* sender, TPxBitmap& dest, const TRect& pictureRect)> OnDrawBackground;
  std::function<void(TObject* sender)> OnDrawBackBuffer;
  std::function<void(TObject* sender)> OnDrawCanvas;
  // Handed to the processing object; setting them later also sets them there.
  const TPxProgressEvent& OnProgress() const { return fOnProgress; }
  void SetOnProgress(TPxProgressEvent handler);
  const TNotifyEvent& OnFinishWork() const { return fOnFinishWork; }
  void SetOnFinishWork(TNotifyEvent handler);
  // Copied into the processing object when it is created.
  TPxSaveUndoEvent OnSaveUndo;

 protected:
  void NotifyViewChanged(int change);
  void NotifyViewChanging(int what, double value);

 private:
  friend class TPxLayer;

  void SynchronizeLayers();
  void SetZoomNoUpdate(double value);
  void ViewOffsetChanged(bool horizontal, bool vertical);
  int SnappedViewX() const;
  int SnappedViewY() const;
  void UpdateScrollBars(int mx, int my);
  void SetOneScrollBar(TPxScrollBarKind bar, bool allowed, int max, int clientSize, int offset, double& ratio,
                       bool& visible);
  void DrawBackground(TPxBitmap& dest, const TRect* updRect);
  void DrawLayer(TPxLayer& layer, bool first, TPxBitmap& aBitmap, std::vector<uint8_t*>* aBitmapScanline,
                 const TRect* updRect);

  TImageViewHost* fHost = nullptr;
  int fOuterWidth = 105;
  int fOuterHeight = 105;

  TPxBitmap* fPxBitmap = nullptr;
  std::vector<std::unique_ptr<TPxLayer>> fLayers;
  int fLayersCurrent = 0;
  bool fLayersSync = false;
  bool fLayersSelectConstrains = true;
  int fMaxLayerWidth = 0;
  int fMaxLayerHeight = 0;
  int fBitmapWidth = 0;
  int fBitmapHeight = 0;
  int fMinBitmapSize = 2;  // a picture smaller than this in either side counts as empty

  double fZoomX = 100, fZoomY = 100;
  double fZoomD100X = 1, fZoomD100Y = 1;       // zoom / 100
  double f100DZoomX = 1, f100DZoomY = 1;       // 100 / zoom
  int fViewX = 0, fViewY = 0;                  // scroll offset in view pixels, clamped to 0..extent - client
  int fZZWW = 0, fZZHH = 0;                    // the zoomed picture's size in view pixels
  int fExtX = 0, fExtY = 0;                    // the scrollable extent beyond the client area
  int fOffX = 0, fOffY = 0;                    // where the picture's drawn part starts in the client area
  int fo1x = 0, fo1y = 0, fo2x = 0, fo2y = 0;  // source area: origin and size in picture pixels
  int frx = 0, fry = 0;                        // destination size in view pixels
  bool fCenter = true;

  // Coordinate tables view -> picture and picture -> view: the G ones over the whole
  // zoomed picture, the others over the visible part (rebuilt when the zoom or size moves).
  std::vector<int32_t> fGXScr2Bmp, fGYScr2Bmp, fGXBmp2Scr, fGYBmp2Scr;
  std::vector<int32_t> fXScr2Bmp, fYScr2Bmp, fXBmp2Scr, fYBmp2Scr;
  double fLutLastZoomX = -1, fLutLastZoomY = -1;
  int fLutLastFRX = -1, fLutLastFRY = -1, fLutLastMaxLayerWidth = -1, fLutLastMaxLayerHeight = -1;

  TPxBackgroundStyle fBackgroundStyle = pxbsSolid;
  TColor fGradientEndColor = clWhite;
  TResampleFilter fZoomFilter = rfNone;
  TPxBorderStyle fBorderStyle = bsSingle;
  bool fCtl3D = true;

  TScrollStyle fScrollBars = ssBoth;
  bool fHScrollBarVisible = false, fVScrollBarVisible = false;
  bool fScrollBarsAlwaysVisible = false;
  double fRXScroll = 1, fRYScroll = 1;  // view pixels per scroll-bar unit
  TPxScrollBarParams fHScrollBarParams, fVScrollBarParams;
  TPxMouseWheelParams fMouseWheelParams;
  bool fEnableAlphaChannel = true;

  std::unique_ptr<TPxBitmap> fTBitmap;  // the back buffer
  std::vector<uint8_t*> fTBitmapRows;
  bool fDBToDraw = true;  // the back buffer must be redrawn before the next paint
  bool fFullUpdateRequest = true;
  TPxUpdateReason fUpdateReason = pxurDefault;
  bool fInsideUpdate = false;
  bool fUpdateInsideUpdate = false;
  bool fBlockPaint = false;
  bool fUpdateInvalidate = true;

  TPxMask fSelectionMask;
  int fSelectionMaskDepth = 1;
  int fSelectionIntensity = 1;
  bool fLayersAutoUndo = false;

  TPxProgressEvent fOnProgress;
  TNotifyEvent fOnFinishWork;
  std::unique_ptr<TImageIO> fIO;  // detaches itself from the view when it goes
  // Last, so it goes first: it detaches itself while the view is still whole.
  std::unique_ptr<TImageProc> fImageProc;
};

}  // namespace px
