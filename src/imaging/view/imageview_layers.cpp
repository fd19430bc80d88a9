// The layer list of TImageView: the current layer, clearing, adding, inserting, removing,
// moving, merging, finding, flattening, and the whole list to a stream and back.
#include <algorithm>
#include <cstring>

#include "imaging/view/imageview.h"
#include "platform/byte_order.h"
#include "platform/replacing_file.h"
#include "platform/stream.h"

namespace px {

namespace {

// Written first by LayersSaveToStream and compared byte for byte by LayersLoadFromStream, which
// returns false without touching the layers when it differs.
constexpr char kLayersMagic[8] = {'P', 'X', 'L', 'A', 'Y', 'E', 'R', 'S'};
// LayersLoadFromStream refuses any other version, so a change to the layer block layout needs a
// new number here.
constexpr uint32_t kLayersVersion = 1;

}  // namespace

// Out-of-range and unchanged indices are ignored. The view's working pointer fPxBitmap is written
// back into the current layer before switching, so that layer keeps whatever bitmap the view was
// using.
void TImageView::SetLayersCurrent(int value) {
  if (value < 0 || value >= LayersCount() || value == fLayersCurrent) return;
  CurrentLayer()->Bitmap = fPxBitmap;
  while (value > 0 && fLayersSelectConstrains && !fLayers[value]->Selectable) --value;
  fLayersCurrent = value;
  fPxBitmap = fLayers[value]->Bitmap;
  CallBitmapChangeEvents();
  Update();
}

// Only layer 0 survives. Its bitmap pointer is written back first, so the picture the view was
// using is the one that is reset and then filled with the background by Clear.
void TImageView::LayersClear() {
  CurrentLayer()->Bitmap = fPxBitmap;
  while (fLayers.size() > 1) fLayers.pop_back();
  // No layer is current, then layer 0 becomes current: listeners hear of it and the view updates.
  fLayersCurrent = -1;
  fLayersCurrent = 0;
  fPxBitmap = fLayers[0]->Bitmap;
  CallBitmapChangeEvents();
  Update();
  // Layer 0 is reset to defaults, with its box hidden and locked, after the view has already been
  // updated.
  TPxLayer& layer0 = *fLayers[0];
  layer0.SetDefaults();
  layer0.VisibleBox = false;
  layer0.Locked = true;
  Clear();
}

// Appends a layer built from the current picture on top of the list, makes it current, then Clear
// fills the new current picture with the background colour. The returned index is the last slot,
// whichever layer SetLayersCurrent settles on.
int TImageView::LayersAdd() {
  CurrentLayer()->Bitmap = fPxBitmap;
  fLayers.push_back(std::make_unique<TPxLayer>(this, *fPxBitmap));
  const int index = LayersCount() - 1;
  SetLayersCurrent(index);
  Clear();
  return index;
}

// The new bitmap inherits the current picture's MinFileSize. A width or height of 0 or less skips
// allocation and gives a layer with an empty bitmap. A failed allocation returns -1 and adds no
// layer.
int TImageView::LayersAdd(int width, int height, TPxPixelFormat format) {
  auto bitmap = std::make_unique<TPxBitmap>();
  bitmap->SetMinFileSize(fPxBitmap->MinFileSize());
  if (width > 0 && height > 0 && !bitmap->Allocate(width, height, format)) return -1;
  const int index = LayersAdd(std::move(bitmap));
  Clear();
  return index;
}

int TImageView::LayersAdd(const std::filesystem::path& fileName, int posX, int posY) {
  auto bitmap = std::make_unique<TPxBitmap>();
  {
    // The reader lives only inside this block, so it is gone before the bitmap is moved into a
    // layer.
    TImageIO io;
    io.SetAttachedPxBitmap(bitmap.get());
    io.LoadFromFile(fileName);
  }
  if (bitmap->IsEmpty()) return -1;
  const int index = LayersAdd(std::move(bitmap));
  fLayers[index]->PosX = posX;
  fLayers[index]->PosY = posY;
  Update();
  return index;
}

// The caller keeps its own bitmap; the layer gets a copy made with Assign.
int TImageView::LayersAdd(TPxBitmap& bitmap) {
  auto copy = std::make_unique<TPxBitmap>();
  copy->Assign(bitmap);
  return LayersAdd(std::move(copy));
}

// The layer takes ownership of the bitmap. A null bitmap adds nothing and gives -1.
int TImageView::LayersAdd(std::unique_ptr<TPxBitmap> bitmap) {
  if (!bitmap) return -1;
  CurrentLayer()->Bitmap = fPxBitmap;
  fLayers.push_back(std::make_unique<TPxLayer>(this, std::move(bitmap)));
  const int index = LayersCount() - 1;
  SetLayersCurrent(index);
  Update();
  return index;
}

int TImageView::LayersInsert(int index) {
  // An index of -5 becomes 0, and one past the end appends the layer.
  index = std::clamp(index, 0, LayersCount());
  CurrentLayer()->Bitmap = fPxBitmap;
  fLayers.insert(fLayers.begin() + index, std::make_unique<TPxLayer>(this, *fPxBitmap));
  // The list moved under the current index: it points at the same layer again first.
  if (fLayersCurrent >= index) ++fLayersCurrent;
  SetLayersCurrent(index);
  Clear();
  return index;
}

void TImageView::LayersRemove(int index) {
  // Invalid indices are ignored, and so is any request while only one layer exists.
  if (index < 0 || index >= LayersCount() || LayersCount() == 1) return;
  CurrentLayer()->Bitmap = fPxBitmap;
  // A mask layer belongs to the layer below it and goes with it.
  int count = 1;
  while (index + count < LayersCount() && fLayers[index + count]->IsMask) ++count;
  // Example: layers A, B, mask, C with index 1 give count 2, erasing B and its mask. A current
  // index of 3 becomes 1, while a current of 1 or 2 becomes 0.
  if (count == LayersCount()) --count;  // the list never becomes empty
  fLayers.erase(fLayers.begin() + index, fLayers.begin() + index + count);
  int current = fLayersCurrent;
  if (current >= index + count)
    current -= count;
  else if (current >= index)
    current = std::max(0, index - 1);
  current = std::min(current, LayersCount() - 1);
  fLayersCurrent = current;
  fPxBitmap = fLayers[current]->Bitmap;
  CallBitmapChangeEvents();
  Update();
}

void TImageView::LayersMove(int from, int to) {
  const int n = LayersCount();
  if (from < 0 || from >= n || to < 0 || to >= n || from == to) return;
  CurrentLayer()->Bitmap = fPxBitmap;
  // The current layer is remembered by pointer and looked up after the move. With A, B, C current
  // at B, moving 0 to 2 gives B, C, A and current index 0.
  TPxLayer* current = CurrentLayer();
  auto moved = std::move(fLayers[from]);
  fLayers.erase(fLayers.begin() + from);
  fLayers.insert(fLayers.begin() + to, std::move(moved));
  for (int i = 0; i < n; ++i)
    if (fLayers[i].get() == current) fLayersCurrent = i;
  fPxBitmap = CurrentLayer()->Bitmap;
  Update();
}

void TImageView::LayersMerge(int first, int second) {
  const int n = LayersCount();
  if (first < 0 || first >= n || second < 0 || second >= n || first == second) return;
  CurrentLayer()->Bitmap = fPxBitmap;
  const int lower = std::min(first, second), upper = std::max(first, second);
  TPxLayer& a = *fLayers[lower];
  TPxLayer& b = *fLayers[upper];
  // Bounds are computed in 64 bits so that PosX plus Width cannot overflow. For example, a at
  // (10,10) sized 100x50 and b at (-5,30) sized 20x20 give a 115x50 box with a drawn at (15,0) and
  // b at (0,20).
  const int64_t left = std::min(a.PosX, b.PosX), top = std::min(a.PosY, b.PosY);
  const int64_t right = std::max<int64_t>(int64_t{a.PosX} + a.Width(), int64_t{b.PosX} + b.Width());
  const int64_t bottom = std::max<int64_t>(int64_t{a.PosY} + a.Height(), int64_t{b.PosY} + b.Height());
  if (right - left <= 0 || bottom - top <= 0 || right - left > INT32_MAX || bottom - top > INT32_MAX) return;
  TPxBitmap merged;
  merged.SetMinFileSize(a.Bitmap->MinFileSize());  // a large merge goes to a file as the layer would
  if (!merged.Allocate(static_cast<int>(right - left), static_cast<int>(bottom - top), px24RGB)) return;
  merged.Fill(ColorToRGB(fBackGround));
  // The lower layer is drawn first. Hidden or empty layers are skipped, leaving the background
  // showing through. Each layer is drawn at its on-screen size with its own transparency and
  // operation.
  for (TPxLayer* layer : {&a, &b}) {
    TPxBitmap* bitmap = layer->Bitmap;
    if (!layer->Visible || !bitmap || bitmap->IsEmpty()) continue;
    std::vector<uint8_t*> rows;
    std::vector<int32_t> xLut, yLut;
    bitmap->RenderToTPxBitmap(merged, rows, xLut, yLut, nullptr, static_cast<int>(layer->PosX - left),
                              static_cast<int>(layer->PosY - top), layer->Width(), layer->Height(), 0, 0,
                              bitmap->Width(), bitmap->Height(), fEnableAlphaChannel, false, layer->Transparency,
                              rfNone, true, layer->Operation);
  }
  // The result replaces the lower layer's bitmap and takes the box origin as its position. It
  // becomes current, opaque, visible and normal, even if the other layer was current before.
  a.Bitmap->Assign(merged);
  a.PosX = static_cast<int>(left);
  a.PosY = static_cast<int>(top);
  a.ResizedWidth = a.ResizedHeight = 0;
  a.Transparency = 255;
  a.Operation = pxlNormal;
  a.Visible = true;
  fLayers.erase(fLayers.begin() + upper);
  fLayersCurrent = lower;
  fPxBitmap = a.Bitmap;
  CallBitmapChangeEvents();
  Update();
}

// The client point is converted to picture coordinates, then the layers are scanned from the top
// down, skipping hidden and mask layers.
int TImageView::FindLayerAt(int x, int y) const {
  const int px = XScr2Bmp(x), py = YScr2Bmp(y);
  for (int i = LayersCount() - 1; i >= 0; --i) {
    const TPxLayer& layer = *fLayers[i];
    if (!layer.Visible || layer.IsMask) continue;
    if (px >= layer.PosX && px < int64_t{layer.PosX} + layer.Width() && py >= layer.PosY &&
        py < int64_t{layer.PosY} + layer.Height())
      return i;
  }
  return -1;
}

// The format is the magic bytes, then version, layer count and current index as little-endian
// 32-bit words, then each layer's info together with its bitmap.
void TImageView::LayersSaveToStream(TPxStream& stream) {
  CurrentLayer()->Bitmap = fPxBitmap;
  stream.WriteBuffer(kLayersMagic, sizeof kLayersMagic);
  const uint32_t header[3] = {kLayersVersion, static_cast<uint32_t>(LayersCount()),
                              static_cast<uint32_t>(fLayersCurrent)};
  for (uint32_t v : header) {
    uint8_t le[4];
    StoreLE32(le, v);
    stream.WriteBuffer(le, 4);
  }
  for (auto& layer : fLayers) layer->SaveInfo(stream, true);
}

bool TImageView::LayersLoadFromStream(TPxStream& stream) {
  char magic[sizeof kLayersMagic];
  uint8_t header[12];
  if (!stream.ReadBuffer(magic, sizeof magic) || std::memcmp(magic, kLayersMagic, sizeof magic) != 0 ||
      !stream.ReadBuffer(header, sizeof header))
    return false;
  const uint32_t version = LoadLE32(header), count = LoadLE32(header + 4), current = LoadLE32(header + 8);
  // Every layer's block takes more than 100 bytes: a count the stream cannot hold is false.
  if (version != kLayersVersion || count == 0 || count > static_cast<uint64_t>(stream.Remaining()) / 100) return false;
  // Past this point the old layers are gone. Layer 0 stays even if its own block fails to load,
  // and a later layer is appended only when its block reads fully.
  LayersClear();
  bool ok = fLayers[0]->LoadInfo(stream);
  for (uint32_t i = 1; ok && i < count; ++i) {
    auto layer = std::make_unique<TPxLayer>(this, std::make_unique<TPxBitmap>());
    ok = layer->LoadInfo(stream);
    if (ok) fLayers.push_back(std::move(layer));
  }
  // The stored current index is clamped to the layers actually loaded, so 7 with 3 loaded becomes
  // 2.
  fLayersCurrent = std::min<int>(static_cast<int>(std::min<uint32_t>(current, INT32_MAX)), LayersCount() - 1);
  fPxBitmap = CurrentLayer()->Bitmap;
  CallBitmapChangeEvents();
  Update();
  return ok;
}

void TImageView::LayersSaveToFile(const std::filesystem::path& fileName) {
  // Written beside the file and renamed over it, so a failed write keeps the old one.
  auto file = TPxReplacingFileStream::Create(fileName);
  LayersSaveToStream(*file);
  // Reached only when the whole stream was written without raising.
  file->Commit();
}

bool TImageView::LayersLoadFromFile(const std::filesystem::path& fileName) {
  TPxFileStream file(fileName, fmOpenRead);
  return LayersLoadFromStream(file);
}

void TImageView::LayersDrawTo(TPxBitmap& destination) {
  SynchronizeLayers();
  // The result covers every layer that is not cropped, negative positions included.
  const TPxLayer& layer0 = *fLayers[0];
  // The size starts from layer 0's extent and grows over every uncropped layer. left and top
  // record how far the most negative position reaches past 0. Example: layer 0 at 100x80 and a
  // layer at (-20,10) sized 50x50 give 120x80.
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
    // An existing 24-bit destination is resized to the covering size, passing the background
    // colour and top-left alignment.
    destination.Resize(static_cast<int>(width), static_cast<int>(height), ColorToRGB(fBackGround), 255, pxhLeft,
                       pxvTop);
  }

  // The view is switched to 100% zoom with no scroll. Its offsets are set to the negative reach so
  // that layers land at picture coordinates shifted by left and top. The extents become layer 0's
  // size while PaintToEx draws the layers without background or gadgets.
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

  // Derived factors are recomputed from the saved zooms, so 250 gives 2.5 and 0.4. Offsets and
  // extents are not among the saved values; UpdateNoPaint follows them.
  fZoomX = zoomX, fZoomY = zoomY;
  fZoomD100X = zoomX / 100, fZoomD100Y = zoomY / 100;
  f100DZoomX = 100 / zoomX, f100DZoomY = 100 / zoomY;
  fViewX = viewX, fViewY = viewY;
  fMaxLayerWidth = maxW, fMaxLayerHeight = maxH;
  UpdateNoPaint();
}

void TImageView::LayersMergeAll() {
  // The merge starts at the current picture's size in the background colour. When that size is not
  // zero, LayersDrawTo resizes it to cover all layers. All layers but layer 0 are then dropped,
  // and layer 0 receives the flattened copy.
  TPxBitmap merged(fPxBitmap->Width(), fPxBitmap->Height(), px24RGB);
  merged.Fill(ColorToRGB(fBackGround));
  LayersDrawTo(merged);
  LayersClear();
  fLayers[0]->Bitmap->Assign(merged);
  Update();
}

}  // namespace px
