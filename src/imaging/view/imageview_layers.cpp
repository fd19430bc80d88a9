// The layer list of TImageView: the current layer, clearing, adding and flattening.
#include <algorithm>

#include "imaging/view/imageview.h"

namespace px {

void TImageView::SetLayersCurrent(int value) {
  if (value < 0 || value >= LayersCount() || value == fLayersCurrent) return;
  CurrentLayer()->Bitmap = fPxBitmap;
  while (value > 0 && fLayersSelectConstrains && !fLayers[value]->Selectable) --value;
  fLayersCurrent = value;
  fPxBitmap = fLayers[value]->Bitmap;
  CallBitmapChangeEvents();
  Update();
}

void TImageView::LayersClear() {
  CurrentLayer()->Bitmap = fPxBitmap;
  while (fLayers.size() > 1) fLayers.pop_back();
  // No layer is current, then layer 0 becomes current: listeners hear of it and the view updates.
  fLayersCurrent = -1;
  fLayersCurrent = 0;
  fPxBitmap = fLayers[0]->Bitmap;
  CallBitmapChangeEvents();
  Update();
  TPxLayer& layer0 = *fLayers[0];
  layer0.SetDefaults();
  layer0.VisibleBox = false;
  layer0.Locked = true;
  Clear();
}

int TImageView::LayersAdd() {
  CurrentLayer()->Bitmap = fPxBitmap;
  fLayers.push_back(std::make_unique<TPxLayer>(this, *fPxBitmap));
  const int index = LayersCount() - 1;
  SetLayersCurrent(index);
  Clear();
  return index;
}

void TImageView::LayersDrawTo(TPxBitmap& destination) {
  SynchronizeLayers();
  // The result covers every layer that is not cropped, negative positions included.
  const TPxLayer& layer0 = *fLayers[0];
  int64_t right = static_cast<int64_t>(layer0.PosX) + layer0.Width();
  int64_t bottom = static_cast<int64_t>(layer0.PosY) + layer0.Height();
  int64_t left = 0, top = 0;
  for (const auto& layer : fLayers) {
    if (layer->Cropped) continue;
    right = std::max<int64_t>(right, static_cast<int64_t>(layer->PosX) + layer->Width());
    bottom = std::max<int64_t>(bottom, static_cast<int64_t>(layer->PosY) + layer->Height());
    if (layer->PosX < 0) left = std::max<int64_t>(left, -static_cast<int64_t>(layer->PosX));
    if (layer->PosY < 0) top = std::max<int64_t>(top, -static_cast<int64_t>(layer->PosY));
  }
  const int64_t width = right + left, height = bottom + top;
  if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX) return;
  if (destination.IsEmpty() || destination.PixelFormat() != px24RGB) {
    // Layers are drawn in 24-bit colour: a destination without such pixels starts as the background.
    destination.Allocate(static_cast<int>(width), static_cast<int>(height), px24RGB);
    destination.Fill(ColorToRGB(fBackGround));
  } else {
    destination.Resize(static_cast<int>(width), static_cast<int>(height), ColorToRGB(fBackGround), 255, pxhLeft,
                       pxvTop);
  }

  const double zoomX = fZoomX, zoomY = fZoomY;
  const int viewX = fViewX, viewY = fViewY, maxW = fMaxLayerWidth, maxH = fMaxLayerHeight;
  fZoomX = fZoomY = 100;
  fZoomD100X = fZoomD100Y = f100DZoomX = f100DZoomY = 1;
  fViewX = fViewY = 0;
  fOffX = static_cast<int>(left);
  fOffY = static_cast<int>(top);
  const int w0 = layer0.Bitmap ? layer0.Bitmap->Width() : 0, h0 = layer0.Bitmap ? layer0.Bitmap->Height() : 0;
  fExtX = fZZWW = fMaxLayerWidth = w0;
  fExtY = fZZHH = fMaxLayerHeight = h0;

  PaintToEx(destination, nullptr, nullptr, false, false);

  fZoomX = zoomX, fZoomY = zoomY;
  fZoomD100X = zoomX / 100, fZoomD100Y = zoomY / 100;
  f100DZoomX = 100 / zoomX, f100DZoomY = 100 / zoomY;
  fViewX = viewX, fViewY = viewY;
  fMaxLayerWidth = maxW, fMaxLayerHeight = maxH;
  UpdateNoPaint();
}

void TImageView::LayersMergeAll() {
  TPxBitmap merged(fPxBitmap->Width(), fPxBitmap->Height(), px24RGB);
  merged.Fill(ColorToRGB(fBackGround));
  LayersDrawTo(merged);
  LayersClear();
  fLayers[0]->Bitmap->Assign(merged);
  Update();
}

}  // namespace px
