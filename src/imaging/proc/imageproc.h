#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "imaging/buffer/pixel_format.h"
#include "imaging/buffer/pxbitmap.h"
#include "imaging/buffer/pxmask.h"
#include "imaging/proc/undo.h"
#include "imaging/viewbase/pxview.h"
#include "platform/color.h"
#include "platform/geometry.h"
#include "platform/object.h"

namespace px {

enum TFlipDir : uint8_t { fdHorizontal, fdVertical };
enum TPxAntialiasMode : uint8_t { pxrFast, pxrBilinear, pxrBicubic };

using TPxProgressEvent = std::function<void(TObject* sender, int per)>;
using TNotifyEvent = std::function<void(TObject* sender)>;
using TPxSaveUndoEvent = std::function<void(TObject* sender, TPxUndoSource source)>;

// The processing object: works on the bitmap of an attached view's current layer (or on
// a bare picture), runs every pixel operation in one frame (undo snapshot, pixel-format
// admission, selection, progress, view update, finish notification) and keeps the undo
// and redo stacks.
//
// Every operation is synchronous. OnProgress fires once per processed row and then once
// with 100; OnFinishWork follows. An operation whose format admission fails does nothing
// further and fires no event.
class TImageProc : public TObject {
 public:
  // AutoUndo starts on exactly when there is an owner (a view's object always has one).
  explicit TImageProc(TObject* owner = nullptr);
  ~TImageProc() override;

  // ---- what is processed ----
  TPxView* AttachedImageView() const { return fImageView; }
  // Follows the view's current bitmap from now on; nullptr detaches and gives the
  // object a new empty bitmap of its own.
  void SetAttachedImageView(TPxView* view);
  TPxBitmap* AttachedPxBitmap() const { return fPxBitmap; }
  // Works on a caller's picture, detaching from any view.
  void SetAttachedPxBitmap(TPxBitmap* bitmap);
  // Works on a caller's platform bitmap through a picture of its own that wraps its rows;
  // each operation ends by marking the platform bitmap modified.
  TPlatformBitmap* AttachedBitmap() const { return fBitmap; }
  void SetAttachedBitmap(TPlatformBitmap* bitmap);

  bool AutoUndo() const { return fAutoUndo; }
  void SetAutoUndo(bool value) { fAutoUndo = value; }
  bool AutoConvertFormat() const { return fAutoConvertFormat; }
  void SetAutoConvertFormat(bool value) { fAutoConvertFormat = value; }
  // The attached view's background colour, else the object's own.
  TColor Background() const { return fImageView ? fImageView->Background() : fBackground; }
  void SetBackground(TColor value) { fBackground = value; }

  // ---- the operation frame ----
  // Makes sure there is a bitmap and that its format is one of allowed, converting it
  // (unless AutoConvertFormat is off) through the format's preference list. An empty
  // set only checks that there is a bitmap. False when the operation cannot go on.
  bool AdmitFormat(TPxPixelFormatSet allowed);
  // Undo snapshot (AutoUndo), admission, and the rectangle to process: x1, y1 inclusive,
  // x2, y2 exclusive. With a selection, procBitmap is a copy of its bounding box and the
  // rectangle covers that copy; otherwise procBitmap is the bitmap itself and mask nullptr.
  bool BeginImageProcessing(TPxPixelFormatSet allowed, int& x1, int& y1, int& x2, int& y2, const std::string& opName,
                            TPxBitmap*& procBitmap, TPxMask*& mask);
  // Writes a selection copy back through the mask and frees it; then Update.
  void EndImageProcessing(TPxBitmap* procBitmap, TPxMask* mask);
  // The rectangle to process: the whole picture and false without a selection; the
  // selection's bounding box, outline and mask and true with one.
  virtual bool GetReSel(int& x1, int& y1, int& x2, int& y2, std::span<const TPoint>& polySel, TPxMask*& mask);
  // Repaints the attached view and fires its image-change event.
  virtual void Update();
  // OnProgress 100, then OnFinishWork.
  virtual void NotifyFinishWork();

  // ---- colour operations ----
  // Adds oHue / 360 to the hue, oSat / 100 to the saturation and oLum / 100 to the
  // lightness of every pixel of the processed rectangle (px24RGB; other formats are
  // converted first).
  void HSLvar(int oHue, int oSat, int oLum);
  // Rebuilds every pixel from its channels: the first three characters of newDispo
  // (any case) name the source of the new blue, green and red: B, G, R or 0 for zero.
  // A missing or other character keeps that channel. px24RGB and px48RGB.
  void DisposeChannels(const std::string& newDispo);

  // ---- geometry ----
  // Turns the picture by angle degrees, counter-clockwise as seen on screen. Whole
  // multiples of 90 are exact pixel moves; other angles take the nearest source pixel and
  // enlarge the picture to hold the turned one, filling the corners with background (-1:
  // Background). The alpha channel turns with the picture. The smoothed methods are not
  // provided: antialias and mode are accepted and ignored.
  void Rotate(double angle, bool antialias = false, TPxAntialiasMode mode = pxrFast, TColor background = TColor(-1));
  // Mirrors the picture, and its alpha channel, left to right or top to bottom.
  void Flip(TFlipDir dir);

  // ---- clipboard (clipboard.cpp) ----
  // Each puts a device-independent bitmap block (CF_DIB: 1 bit for px1g, 8 bits for
  // px8p and px8g, else 24 bits from a converted copy; the attached view's resolution, or
  // the process default) on the process's clipboard, emptied first, and with
  // useInternalFormat also the raw stream of the same pixels with an alpha channel in the
  // private format. True when the bitmap block was placed; a private block the clipboard
  // refuses does not change that. A clipboard busy for all its tries fails with the
  // clipboard untouched. None of them fires OnProgress or OnFinishWork.
  //
  // The whole picture.
  bool CopyToClipboard(bool useInternalFormat);
  // The selection's bounding box, with the unselected pixels in the background colour
  // (in the private format they are also transparent); without a selection the whole
  // picture.
  bool SelCopyToClip(bool useInternalFormat);
  // As SelCopyToClip, then the selected pixels become the background colour, after an
  // undo snapshot "SelCutToClip" (AutoUndo). Without a selection, or when the clipboard
  // did not take the block, false with the picture, the clipboard and the undo store
  // untouched.
  bool SelCutToClip(bool useInternalFormat);

  // ---- undo and redo store ----
  // At most UndoLimit entries per stack; 0 disables the store (a negative limit keeps one).
  int UndoLimit() const { return fUndoLimit; }
  void SetUndoLimit(int value) { fUndoLimit = value; }
  // Where picture snapshots are asked to live; with their threshold of 0 bytes they go
  // to a delete-on-close temporary file either way, unless no file can be made.
  TPxLocation UndoLocation() const { return fUndoLocation; }
  void SetUndoLocation(TPxLocation value) { fUndoLocation = value; }
  virtual bool CanUndo() const { return !fUndo.Empty(); }
  virtual bool CanRedo() const { return !fRedo.Empty(); }
  virtual int UndoCount() const { return fUndo.Count(); }
  virtual int RedoCount() const { return fRedo.Count(); }
  // Captions by position, 0 the newest; empty outside the stack.
  virtual std::string RedoCaptions(int position);
  virtual std::string UndoCaptions(int position);

  // Saves the current state of source on the undo stack (a picture smaller than 2 x 2
  // gives no entry) and fires OnSaveUndo, whether or not an entry was made.
  virtual void SaveUndo(TPxUndoSource source = pxuImage);
  // The same with a caption, but nothing at all (no event either) for a picture smaller
  // than 2 x 2.
  virtual void SaveUndoCaptioned(const std::string& caption, TPxUndoSource source = pxuImage);
  virtual void ClearUndo();
  virtual void ClearAllUndo();
  void ClearUndoAt(int position);
  // Restores the entry at position (0 the newest) without removing it; with autoRedo the
  // current state goes to the redo stack first.
  virtual void Undo(bool autoRedo = false) { UndoAt(0, autoRedo); }
  virtual void UndoAt(int position, bool autoRedo = false);
  // Like SaveUndo on the redo stack, without event.
  virtual void SaveRedo(TPxUndoSource source = pxuImage);
  virtual void SaveRedoCaptioned(const std::string& caption, TPxUndoSource source = pxuImage);
  virtual void ClearAllRedo();
  virtual void ClearRedo();
  void ClearRedoAt(int position);
  virtual void Redo() { RedoAt(0); }
  virtual void RedoAt(int position);
  // The source of the entry at list index position, 0 the oldest; pxuUnknown outside.
  TPxUndoSource UndoPeekAt(int position);
  TPxUndoSource RedoPeekAt(int position);
  // Copies the rectangle (inclusive bounds) of the newest picture snapshot, alpha
  // included, back into the picture; nothing unless the newest entry is a picture.
  void UndoRect(int x1, int y1, int x2, int y2);

  // ---- events ----
  TPxProgressEvent OnProgress;
  TNotifyEvent OnFinishWork;
  TPxSaveUndoEvent OnSaveUndo;

 private:
  void DetachView();
  void UseOwnBitmap();
  void Progress(int per) {
    if (OnProgress) OnProgress(this, per);
  }
  // Builds the state of source for a stack; false when there is nothing to save.
  bool BuildUndoEntry(TPxUndoSource source, TPxUndoEntry& entry);
  // SaveUndo and SaveRedo: false when the call should stop before its event.
  bool SaveTo(TPxUndoStack& stack, TPxUndoSource source, bool& appended);
  bool CanSaveCaptioned();
  // The selection (x2, y2 exclusive; mask may be nullptr) on the clipboard, as
  // SelCopyToClip does with a selection.
  bool PutSelectionOnClipboard(bool useInternalFormat, int x1, int y1, int x2, int y2, TPxMask* mask);
  void Restore(TPxUndoEntry& entry);
  // A picture snapshot whose rows the operation copies itself, each just before it changes
  // the row, so that writing the snapshot's file is shared by the threads doing the work
  // (HSLvar, DisposeChannels). Any other use of the picture or the store first finishes it.
  void SaveSnapshotRows(int first, int last);
  void FinishPendingSnapshot();
  // Around such an operation: the snapshot its frame takes is left to it, and whatever
  // happens, the snapshot is whole once the operation is over.
  class TSnapshotRowsByOperation {
   public:
    explicit TSnapshotRowsByOperation(TImageProc& proc) : fProc(proc) { fProc.fDeferSnapshotRows = true; }
    ~TSnapshotRowsByOperation() {
      fProc.fDeferSnapshotRows = false;
      fProc.FinishPendingSnapshot();
    }
    TSnapshotRowsByOperation(const TSnapshotRowsByOperation&) = delete;
    TSnapshotRowsByOperation& operator=(const TSnapshotRowsByOperation&) = delete;
    // The frame has begun: later snapshots copy their rows at once.
    void Started() { fProc.fDeferSnapshotRows = false; }

   private:
    TImageProc& fProc;
  };

  bool fAutoUndo = false;
  TPxView* fImageView = nullptr;
  int fImageViewBitmapChangeHandle = 0;
  TColor fBackground = 0;
  TPxBitmap* fPxBitmap = nullptr;
  std::unique_ptr<TPxBitmap> fOwnBitmap;  // set exactly when fPxBitmap belongs to this object
  TPlatformBitmap* fBitmap = nullptr;     // the caller's platform bitmap fOwnBitmap wraps
  bool fAutoConvertFormat = true;
  TPxUndoStack fUndo;
  TPxUndoStack fRedo;
  TPxLocation fUndoLocation = pxFile;
  int fUndoLimit = 1;
  bool fAppended = false;                 // the latest save appended an entry
  bool fDeferSnapshotRows = false;        // the operation starting copies the snapshot's rows
  TPxBitmap* fPendingSnapshot = nullptr;  // a snapshot still missing rows, and its picture
  TPxBitmap* fPendingSource = nullptr;
  std::vector<uint8_t> fPendingRowSaved;  // per row: copied already

  // The copy a selection is processed on, and where it came from.
  std::unique_ptr<TPxBitmap> fSelectionCopy;
  int fSelectionX = 0, fSelectionY = 0;
};

}  // namespace px
