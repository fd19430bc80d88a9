// The undo and redo store of TImageProc: saving, restoring, clearing and peeking.
#include "imaging/proc/undo.h"

#include <algorithm>
#include <array>
#include <limits>

#include "imaging/proc/imageproc.h"

namespace px {

namespace {

// A layer information block starts with its length (4 bytes) and the layer's identity (16).
constexpr int64_t kLayerBlockHeader = 20;

}  // namespace

std::string TImageProc::UndoCaptions(int position) {
  const TPxUndoEntry* e = position >= 0 ? fUndo.FromNewest(position) : nullptr;
  return e ? e->Caption : std::string();
}

std::string TImageProc::RedoCaptions(int position) {
  const TPxUndoEntry* e = position >= 0 ? fRedo.FromNewest(position) : nullptr;
  return e ? e->Caption : std::string();
}

bool TImageProc::BuildUndoEntry(TPxUndoSource source, TPxUndoEntry& entry) {
  entry.Source = source;
  switch (source) {
    case pxuImage: {
      if (fPxBitmap->Width() < 2 || fPxBitmap->Height() < 2) return false;
      // With a threshold of 0 bytes the copy goes to a delete-on-close temporary file
      // whatever the location asked for, and to memory only when no file can be made.
      auto snapshot = std::make_unique<TPxBitmap>();
      snapshot->SetMinFileSize(0);
      snapshot->SetLocation(fUndoLocation);
      // The operation about to run copies the rows itself, each before changing it, when
      // its rows may be read from several threads.
      const bool deferRows = fDeferSnapshotRows && fPxBitmap->ConcurrentRows();
      if (deferRows)
        snapshot->AssignLayout(*fPxBitmap);
      else
        snapshot->Assign(*fPxBitmap);
      // A copy that found no storage at all holds nothing: restoring it would wipe the
      // picture, so it is not kept.
      if (snapshot->IsEmpty()) return false;
      if (deferRows) {
        fPendingSnapshot = snapshot.get();
        fPendingSource = fPxBitmap;
        fPendingRowSaved.assign(static_cast<size_t>(fPxBitmap->Height()), 0);
      }
      snapshot->SetUndoInfo(fImageView ? fImageView->LayersCurrent() : -1);
      entry.Picture = std::move(snapshot);
      return true;
    }
    case pxuSelection:
    case pxuLayer:
    case pxuFullLayer:
    case pxuObjectsAndLayers: {
      if (!fImageView) return false;
      auto stream = std::make_unique<TPxMemoryStream>();
      const bool saved = source == pxuSelection          ? fImageView->SaveSelectionToStream(*stream)
                         : source == pxuObjectsAndLayers ? fImageView->SaveLayersToStream(*stream)
                                                         : fImageView->SaveLayersInfo(*stream, source == pxuFullLayer);
      if (!saved) return false;
      entry.Stream = std::move(stream);
      return true;
    }
    default: return false;
  }
}

void TImageProc::SaveSnapshotRows(int first, int last) {
  if (!fPendingSnapshot) return;
  // Rows of one call are never another call's rows: threads mark disjoint bytes.
  fPendingSnapshot->CopyRowsOf(*fPendingSource, first, last);
  for (int y = std::max(first, 0); y < std::min(last, static_cast<int>(fPendingRowSaved.size())); ++y)
    fPendingRowSaved[static_cast<size_t>(y)] = 1;
}

void TImageProc::FinishPendingSnapshot() {
  if (!fPendingSnapshot) return;
  const int rows = static_cast<int>(fPendingRowSaved.size());
  for (int y = 0; y < rows;) {
    if (fPendingRowSaved[static_cast<size_t>(y)]) {
      ++y;
      continue;
    }
    int end = y + 1;
    while (end < rows && !fPendingRowSaved[static_cast<size_t>(end)]) ++end;
    fPendingSnapshot->CopyRowsOf(*fPendingSource, y, end);
    y = end;
  }
  fPendingSnapshot = nullptr;
  fPendingSource = nullptr;
  fPendingRowSaved.clear();
}

bool TImageProc::SaveTo(TPxUndoStack& stack, TPxUndoSource source, bool& appended) {
  FinishPendingSnapshot();
  appended = false;
  if (fUndoLimit == 0) return false;
  if (source == pxuImage && !AdmitFormat({})) return false;
  TPxUndoEntry entry;
  if (BuildUndoEntry(source, entry)) {
    stack.Push(std::move(entry), fUndoLimit);
    appended = true;
  }
  return true;
}

bool TImageProc::CanSaveCaptioned() { return AdmitFormat({}) && fPxBitmap->Width() >= 2 && fPxBitmap->Height() >= 2; }

void TImageProc::SaveUndo(TPxUndoSource source) {
  if (SaveTo(fUndo, source, fAppended) && OnSaveUndo) OnSaveUndo(this, source);
}

void TImageProc::SaveUndoCaptioned(const std::string& caption, TPxUndoSource source) {
  if (!CanSaveCaptioned()) return;
  fAppended = false;
  SaveUndo(source);
  if (fAppended) fUndo.FromNewest(0)->Caption = caption;
}

void TImageProc::SaveRedo(TPxUndoSource source) { SaveTo(fRedo, source, fAppended); }

void TImageProc::SaveRedoCaptioned(const std::string& caption, TPxUndoSource source) {
  if (!CanSaveCaptioned()) return;
  fAppended = false;
  SaveRedo(source);
  if (fAppended) fRedo.FromNewest(0)->Caption = caption;
}

void TImageProc::ClearUndo() {
  FinishPendingSnapshot();
  fUndo.RemoveFromNewest(0);
}
void TImageProc::ClearAllUndo() {
  FinishPendingSnapshot();
  fUndo.Clear();
}
void TImageProc::ClearUndoAt(int position) {
  FinishPendingSnapshot();
  fUndo.RemoveFromNewest(position);
}
void TImageProc::ClearRedo() {
  FinishPendingSnapshot();
  fRedo.RemoveFromNewest(0);
}
void TImageProc::ClearAllRedo() {
  FinishPendingSnapshot();
  fRedo.Clear();
}
void TImageProc::ClearRedoAt(int position) {
  FinishPendingSnapshot();
  fRedo.RemoveFromNewest(position);
}

TPxUndoSource TImageProc::UndoPeekAt(int position) {
  const TPxUndoEntry* e = fUndo.At(position);
  return e ? e->Source : pxuUnknown;
}

TPxUndoSource TImageProc::RedoPeekAt(int position) {
  const TPxUndoEntry* e = fRedo.At(position);
  return e ? e->Source : pxuUnknown;
}

void TImageProc::UndoAt(int position, bool autoRedo) {
  FinishPendingSnapshot();
  if (!AdmitFormat({}) || position < 0) return;
  TPxUndoEntry* entry = fUndo.FromNewest(position);
  if (!entry) return;
  // The entry stays in the stack: a caller that wants to step back clears it afterwards.
  if (autoRedo) SaveRedo(entry->Source);
  Restore(*entry);
}

void TImageProc::RedoAt(int position) {
  FinishPendingSnapshot();
  if (!AdmitFormat({}) || position < 0) return;
  TPxUndoEntry* entry = fRedo.FromNewest(position);
  if (entry) Restore(*entry);
}

void TImageProc::Restore(TPxUndoEntry& entry) {
  switch (entry.Source) {
    case pxuImage: {
      if (!entry.Picture) return;
      // Into the layer the snapshot was taken on, or the last one if it is gone since.
      TPxBitmap* target = fPxBitmap;
      const intptr_t layer = entry.Picture->UndoInfo();
      if (fImageView && fImageView->LayersCount() > 0 && layer >= 0) {
        const int index = static_cast<int>(std::min<intptr_t>(layer, fImageView->LayersCount() - 1));
        if (TPxBitmap* b = fImageView->LayerBitmap(index)) target = b;
      }
      target->Assign(*entry.Picture);
      Update();
      return;
    }
    case pxuSelection:
      if (!fImageView || !entry.Stream) return;
      entry.Stream->SetPosition(0);
      fImageView->LoadSelectionFromStream(*entry.Stream);
      return;
    case pxuLayer:
    case pxuFullLayer: {
      if (!fImageView || !entry.Stream) return;
      // Each block goes back into the layer of the same identity; layers added or removed
      // since the snapshot are left as they are.
      TPxMemoryStream& stream = *entry.Stream;
      const int64_t size = stream.Size();
      for (int64_t start = 0; size - start >= kLayerBlockHeader;) {
        stream.SetPosition(start);
        int32_t length = 0;
        std::array<uint8_t, 16> guid{};
        if (!stream.ReadBuffer(&length, sizeof length) || !stream.ReadBuffer(guid.data(), 16)) break;
        if (length < kLayerBlockHeader) break;  // not a block: stop rather than loop on it
        stream.SetPosition(start);
        fImageView->LoadLayerInfo(guid, stream);
        start += length;
      }
      fImageView->Update();
      return;
    }
    case pxuObjectsAndLayers:
      if (!fImageView || !entry.Stream) return;
      entry.Stream->SetPosition(0);
      fImageView->LoadLayersFromStream(*entry.Stream);
      return;
    default: return;
  }
}

void TImageProc::UndoRect(int x1, int y1, int x2, int y2) {
  FinishPendingSnapshot();
  TPxUndoEntry* entry = fUndo.FromNewest(0);
  if (!entry || entry->Source != pxuImage || !entry->Picture || !fPxBitmap) return;
  TPxBitmap& snapshot = *entry->Picture;
  const auto extent = [](int a, int b) {
    return static_cast<int>(std::clamp<int64_t>(int64_t{b} - a + 1, 0, std::numeric_limits<int>::max()));
  };
  const int w = extent(x1, x2), h = extent(y1, y2);
  snapshot.CopyRectTo(*fPxBitmap, x1, y1, x1, y1, w, h);
  if (snapshot.HasAlphaChannel()) snapshot.AlphaChannel()->CopyRectTo(*fPxBitmap->AlphaChannel(), x1, y1, x1, y1, w, h);
  Update();
}

}  // namespace px
