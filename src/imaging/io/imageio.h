#pragma once

// TImageIO: moves a picture between files or streams and a TPxBitmap, choosing the
// codec by extension (loading and saving by name) or by content (detection, streams),
// and keeps the parameters of the last file in Params.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "imaging/buffer/pxbitmap.h"
#include "imaging/buffer/pxmask.h"
#include "imaging/io/params.h"
#include "imaging/io/previews.h"
#include "imaging/io/print_settings.h"
#include "imaging/io/progress.h"
#include "imaging/viewbase/pxview.h"
#include "platform/color.h"
#include "platform/object.h"
#include "platform/platform_bitmap.h"
#include "platform/stream.h"

namespace px {

struct TPxCodec;
class TPxFileFormatInfo;

// The format SaveToFile writes for a name: by the save list, then by the registry
// (application-added formats included); 0 when it writes nothing.
int SaveFormatOf(const std::filesystem::path& fileName);

class TImageIO : public TObject, public TIOParamsOwner {
 public:
  TImageIO();
  ~TImageIO() override;

  // ---- what the object reads into and writes from ----
  // Attaching a view drops the object's own picture and follows the view's current one
  // (re-read, with the view's resolution, whenever the view switches it); nothing, or
  // the view going away, gives the object an empty picture of its own again.
  TPxView* AttachedImageView() const { return fImageView; }
  void SetAttachedImageView(TPxView* view);
  // A caller's picture to work on (null: an own one again).
  TPxBitmap* AttachedPxBitmap() const { return fOwnedPxBitmap ? nullptr : fImageView ? nullptr : fPxBitmap; }
  void SetAttachedPxBitmap(TPxBitmap* bitmap);
  // A caller's platform bitmap, wrapped by a picture of the object's own.
  TPlatformBitmap* AttachedBitmap() const { return fBitmap; }
  void SetAttachedBitmap(TPlatformBitmap* bitmap);
  // The target picture (never null after construction).
  TPxBitmap* PxBitmap() const { return fPxBitmap; }
  TPlatformBitmap* Bitmap() const { return fBitmap; }

  // ---- parameters and options ----
  TIOParamsVals& Params() { return *fParams; }
  const TIOParamsVals& Params() const { return *fParams; }
  // True when the last operation stopped on bad data or could not run.
  bool Aborting() const { return fAborting; }
  // Why the last load, save or parameter read failed, as its reader or writer said it
  // first ("TIFF: strip 12 lies outside the file"); "" when it did not fail or gave no
  // reason. A load that failed may still have delivered part of the picture.
  const std::string& FailureReason() const { return fFailure; }
  // The attached view's background, or the object's own without a view. Setting it
  // reaches the view only with ChangeBackground.
  TColor Background() const;
  void SetBackground(TColor value);
  bool ChangeBackground() const { return fChangeBackground; }
  void SetChangeBackground(bool value) { fChangeBackground = value; }
  bool NativePixelFormat() const { return fParams->IsNativePixelFormat; }
  void SetNativePixelFormat(bool value) { fParams->IsNativePixelFormat = value; }
  // JPEG, PCX and TIFF stream writers add (and their stream loaders skip) a 12-byte
  // header: 4 ASCII bytes, 4 zero bytes, the data length (32-bit little-endian).
  bool StreamHeaders() const { return fStreamHeaders; }
  void SetStreamHeaders(bool value) { fStreamHeaders = value; }
  // Loads make square pixels from a file with different horizontal and vertical
  // resolutions, filtered (24-bit) or by a plain stretch.
  bool AutoAdjustDPI() const { return fAutoAdjustDPI; }
  void SetAutoAdjustDPI(bool value) { fAutoAdjustDPI = value; }
  bool FilteredAdjustDPI() const { return fFilteredAdjustDPI; }
  void SetFilteredAdjustDPI(bool value) { fFilteredAdjustDPI = value; }
  // Background threads are not used by this program; the flag is kept, not acted on.
  bool AsyncMode() const { return fAsyncMode; }
  void SetAsyncMode(bool value) { fAsyncMode = value; }

  // ---- loading and saving by name or content ----
  // By extension (lower-cased): an unknown one sets Aborting and notifies; nothing else
  // changes. EFOpenError when the file cannot be opened.
  virtual void LoadFromFile(const std::filesystem::path& fileName);
  // By extension through the save list, then the registry. Nothing is written for an
  // unknown extension (Aborting, no notification). The target is replaced only when the
  // writer succeeds. EFCreateError when the file cannot be created.
  void SaveToFile(const std::filesystem::path& fileName);
  // By content; by extension when the content says nothing.
  void LoadFromFileAuto(const std::filesystem::path& fileName);
  // With the codec of fileFormat; a built-in code without a codec of its own loads by
  // extension; an unregistered code does nothing.
  virtual void LoadFromFileFormat(const std::filesystem::path& fileName, int fileFormat);
  // By content from the stream's position; nothing happens when it is not recognised.
  virtual void LoadFromStream(TPxStream& stream);
  void SaveToStream(TPxStream& stream, int fileType);
  // Only the parameters, with the reader in preview mode; the picture is not touched.
  // Any exception sets Params.FileType to 0.
  void ParamsFromFile(const std::filesystem::path& fileName);
  void ParamsFromStream(TPxStream& stream);
  void AssignParams(const TImageIO& source) { fParams->Assign(*source.fParams); }
  void AssignParams(const TIOParamsVals& source) { fParams->Assign(source); }

  // ---- one format each ----
  int LoadFromFileTIFF(const std::filesystem::path& fileName);
  int LoadFromStreamTIFF(TPxStream& stream);
  void SaveToFileTIFF(const std::filesystem::path& fileName);
  void SaveToStreamTIFF(TPxStream& stream);
  int LoadFromFileGIF(const std::filesystem::path& fileName);
  int LoadFromStreamGIF(TPxStream& stream);
  void SaveToFileGIF(const std::filesystem::path& fileName);
  void SaveToStreamGIF(TPxStream& stream);
  void LoadFromFileJpeg(const std::filesystem::path& fileName);
  void LoadFromStreamJpeg(TPxStream& stream);
  void SaveToFileJpeg(const std::filesystem::path& fileName);
  void SaveToStreamJpeg(TPxStream& stream);
  void LoadFromFilePCX(const std::filesystem::path& fileName);
  void LoadFromStreamPCX(TPxStream& stream);
  void SaveToFilePCX(const std::filesystem::path& fileName);
  void SaveToStreamPCX(TPxStream& stream);
  void LoadFromFileBMP(const std::filesystem::path& fileName);
  void LoadFromStreamBMP(TPxStream& stream);
  void SaveToFileBMP(const std::filesystem::path& fileName);
  void SaveToStreamBMP(TPxStream& stream);
  void LoadFromFilePNG(const std::filesystem::path& fileName);
  void LoadFromStreamPNG(TPxStream& stream);
  void SaveToFilePNG(const std::filesystem::path& fileName);
  void SaveToStreamPNG(TPxStream& stream);
  void LoadFromFileTGA(const std::filesystem::path& fileName);
  void LoadFromStreamTGA(TPxStream& stream);
  void SaveToFileTGA(const std::filesystem::path& fileName);
  void SaveToStreamTGA(TPxStream& stream);

  // ---- the view ----
  // Tells the attached view that the picture changed.
  void Update();

  // ---- printing (placement and printing: imaging/print/) ----
  // The print dialog's last confirmed settings, created on first use.
  TIOPrintPreviewParams& PrintPreviewParams();
  // The filter used when printing shrinks the picture (rfNone: plain stretch).
  TResampleFilter PrintingFilterOnSubsampling() const { return fPrintingFilterOnSubsampling; }
  void SetPrintingFilterOnSubsampling(TResampleFilter value) { fPrintingFilterOnSubsampling = value; }
  // The print dialog starts from the printer's default settings (copies, orientation
  // and title kept).
  bool ResetPrinter() const { return fResetPrinter; }
  void SetResetPrinter(bool value) { fResetPrinter = value; }
  TPxDialogsMeasureUnit DialogsMeasureUnit() const { return fDialogsMeasureUnit; }
  void SetDialogsMeasureUnit(TPxDialogsMeasureUnit value) { fDialogsMeasureUnit = value; }
  const TPxFontSpec& PreviewFont() const { return fPreviewFont; }
  void SetPreviewFont(const TPxFontSpec& value) { fPreviewFont = value; }
  // When not empty, printing appends a trace of its steps to this file.
  const std::filesystem::path& PrintLogFile() const { return fPrintLogFile; }
  void SetPrintLogFile(const std::filesystem::path& value) { fPrintLogFile = value; }
  // Called with the dialog form before it is shown.
  std::function<void(TObject* sender, TObject* form)> OnIOPreview;
  // Resets the printer (ResetPrinter), then shows the print dialog through the desktop's
  // registered runner; true when the user pressed OK and the page was printed. A
  // picture of at most 1 x 1 pixel shows nothing and returns false.
  bool DoPrintPreviewDialog(TPxPreviewDialogType dialogType, const std::string& taskName, bool printAnnotations,
                            const std::string& caption);
  // ---- the parameters form ----
  // Shows the form for the pages of pp (ppAUTO: the page of Params.FileType) through the
  // installed provider, the picture first made 24-bit unless it is 24-bit or bilevel;
  // true when the user pressed OK. OnDoPreviews may handle the request instead (setting
  // its flag makes DoPreviews return true at once). False without a provider.
  virtual bool DoPreviews(TPreviewParams pp);
  std::function<void(TObject* sender, bool& handled)> OnDoPreviews;
  // Lock Preview checked at start (a live preview), the Apply button shown.
  TIOPreviewsParams PreviewsParams{ioppDefaultLockPreview};
  // The reduced pages of the form (else the full ones).
  bool SimplifiedParamsDialogs = true;

  // ---- events ----
  TPxProgressEvent OnProgress;
  std::function<void(TObject* sender)> OnFinishWork;

  // ---- TIOParamsOwner ----
  TPxBitmap* ParamsTargetBitmap() override { return fPxBitmap; }
  TPlatformBitmap* ParamsPlainBitmap() override;
  void ParamsDpiChanged(int dpiX, int dpiY) override;

 protected:
  // The built-in codec of a file type, or null when none is compiled in.
  virtual const TPxCodec* CodecFor(int fileType) const;
  virtual void NotifyFinishWork();
  virtual void RelayProgress(TObject* sender, int per);
  virtual void PushDpiToView();

 private:
  // The per-format loader and writer protocols.
  void LoadFormatFromFile(int fileType, const std::filesystem::path& fileName);
  void LoadFormatFromStream(int fileType, TPxStream& stream);
  void RunReader(const TPxCodec& codec, TPxStream& stream, const std::string& fileName);
  void SaveFormatToFile(int fileType, const std::filesystem::path& fileName);
  void SaveFormatToStream(int fileType, TPxStream& stream);
  void RunWriter(const TPxCodec& codec, TPxStream& stream, bool toStream);
  // An application-added format's reader and writer.
  void LoadAddedFormat(const TPxFileFormatInfo& format, TPxStream& stream, const std::string& fileName);
  void LoadAddedFormatFromFile(const TPxFileFormatInfo& format, const std::filesystem::path& fileName);
  void SaveAddedFormat(const TPxFileFormatInfo& format, const std::filesystem::path* fileName, TPxStream* stream);
  void ParamsFromFormat(int fileType, TPxStream& stream);

  bool PrepareBitmap();
  void FixDpi();
  void AdjustDpiAspect();
  TProgressRec MakeProgress();
  // Starts an operation with no failure kept.
  void ClearFailure() { fFailure.clear(); }
  // Marks the operation failed with a reason (kept unless one was given already).
  void Fail(std::string_view reason);
  void UseOwnBitmap();
  void DetachView();
  void ViewBitmapChanged(TPxBitmapChange change);

  TPlatformBitmap* fBitmap = nullptr;
  TPxBitmap* fPxBitmap = nullptr;
  std::unique_ptr<TPxBitmap> fOwnedPxBitmap;  // own picture, or the one wrapping fBitmap
  TPxView* fImageView = nullptr;
  int fViewListener = 0;
  TColor fBackground = clBlack;
  bool fStreamHeaders = false;
  bool fAutoAdjustDPI = false;
  bool fFilteredAdjustDPI = false;
  bool fAsyncMode = false;
  bool fChangeBackground = false;
  std::unique_ptr<TIOParamsVals> fParams;
  bool fAborting = false;
  std::string fFailure;  // the first reason of the last operation's failure
  TPxProgressEvent fOnIntProgress;
  std::unique_ptr<TIOPrintPreviewParams> fPrintPreviewParams;
  TResampleFilter fPrintingFilterOnSubsampling = rfFastLinear;
  bool fResetPrinter = true;
  TPxDialogsMeasureUnit fDialogsMeasureUnit = pxduInches;
  TPxFontSpec fPreviewFont;
  std::filesystem::path fPrintLogFile;
};

}  // namespace px
