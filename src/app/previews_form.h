#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <atomic>
#include <map>
#include <memory>
#include <thread>

#include "app/imageview_widget.h"
#include "cli/preview_values.h"
#include "imaging/io/imageio.h"

namespace app {

// "Parameters preview": the pages of output parameters of the formats, a working copy of
// the parameters they edit, and the preview of those values (the encoded size, and the
// picture as the file will show it). OK copies the active page's values into the input/
// output object's parameters; Cancel copies nothing.
//
// The preview is computed on a background thread so that the form keeps answering on
// large pictures: a change cancels the computation under way (its writer stops at its
// next write) and starts one for the values on screen; a result that no longer belongs
// to them is dropped.
class TfIOPreviews : public QDialog {
 public:
  TfIOPreviews(px::TImageIO& io, QWidget* parent = nullptr);
  ~TfIOPreviews() override;

  // The pages to show; ppAUTO adds the page of the parameters' FileType. False when
  // nothing is left to show.
  bool SetPreviewParams(px::TPreviewParams xpp);

  // The working copy, the page shown and the preview's state, for the window's tests.
  const TPreviewValues& Values() const { return fValues; }
  px::TPreviewParamsItem ActivePage() const;
  QTabWidget* Pages() const { return fPages; }
  QLabel* SizeLabel() const { return fSize; }
  QCheckBox* LockPreview() const { return fLock; }
  QPushButton* PreviewButton() const { return fPreview; }
  QPushButton* ApplyButton() const { return fApply; }
  QPushButton* OkButton() const { return fOk; }
  QPushButton* CancelButton() const { return fCancel; }
  TImageViewWidget* SourceView() const { return fSourceView; }
  TImageViewWidget* ResultView() const { return fResultView; }
  // True while no preview is being computed or waiting.
  bool PreviewSettled() const { return !fRunning && !fPending; }
  // The size the last preview found, -1 when its writer failed or none was computed.
  int64_t PreviewSize() const { return fShownSize; }

  static const char* const kCaption;
  static const char* const kNoResultCaption;

 protected:
  void showEvent(QShowEvent* event) override;
  void accept() override;

 private:
  struct TJob;
  QWidget* BuildJPEGPage();
  QWidget* BuildTIFFPage();
  QWidget* BuildGIFPage();
  QWidget* BuildBMPPage();
  QWidget* BuildPCXPage();
  QWidget* BuildPNGPage();
  QWidget* BuildTGAPage();
  void AddPage(px::TPreviewParamsItem page, QWidget* widget, const QString& title);
  void Activate();
  void LoadControls();
  void ShowTIFFControls();
  // A control changed the working copy.
  void Changed();
  void ApplyValues();
  void RequestPreview();
  void StartJob();
  void JobDone(uint64_t generation, TPreviewOutcome outcome);
  void StopWorker();

  px::TImageIO& fIO;
  px::TIOParamsVals& fParams;
  TPreviewValues fValues;
  px::TPreviewParams pp;
  bool fSimplified;
  bool DefaultLockPreview;
  px::TPxDitherMethod fDefaultDitherMethod;
  bool dochange = false;  // controls are being filled from the working copy
  bool fInitialized = false;

  QTabWidget* fPages;
  std::map<px::TPreviewParamsItem, QWidget*> fPageWidgets;
  TImageViewWidget* fSourceView;
  TImageViewWidget* fResultView;
  QLabel* fSize;
  QCheckBox* fLock;
  QPushButton* fPreview;
  QPushButton* fApply;
  QPushButton* fOk;
  QPushButton* fCancel;

  // JPEG
  QSlider* fJPEGQuality = nullptr;
  QLineEdit* fJPEGQualityEdit = nullptr;
  QComboBox* fJPEGDCT = nullptr;
  QLineEdit* fJPEGSmooth = nullptr;
  QComboBox* fJPEGPhotometric = nullptr;
  QCheckBox* fJPEGOptimal = nullptr;
  QCheckBox* fJPEGProgressive = nullptr;
  // TIFF
  QComboBox* fTIFFCompression = nullptr;
  QComboBox* fTIFFColors = nullptr;
  std::vector<px::TIOTIFFCompression> fTIFFCompressions;
  QLineEdit* fTIFFImageIndex = nullptr;
  QComboBox* fTIFFPhotometric = nullptr;
  QLineEdit* fTIFFXPos = nullptr;
  QLineEdit* fTIFFYPos = nullptr;
  QLineEdit* fTIFFDocumentName = nullptr;
  QLineEdit* fTIFFDescription = nullptr;
  QLineEdit* fTIFFPageName = nullptr;
  QLineEdit* fTIFFPageNumber = nullptr;
  QLineEdit* fTIFFPageCount = nullptr;
  // GIF
  QComboBox* fGIFColors = nullptr;
  QLineEdit* fGIFImageIndex = nullptr;
  QCheckBox* fGIFTransparent = nullptr;
  QPushButton* fGIFTranspColor = nullptr;
  QPushButton* fGIFBackground = nullptr;
  QCheckBox* fGIFInterlaced = nullptr;
  QLineEdit* fGIFDelay = nullptr;
  QLineEdit* fGIFXPos = nullptr;
  QLineEdit* fGIFYPos = nullptr;
  // BMP, PCX
  QComboBox* fBMPCompression = nullptr;
  QComboBox* fBMPColors = nullptr;
  QComboBox* fPCXCompression = nullptr;
  QComboBox* fPCXColors = nullptr;
  // PNG
  QComboBox* fPNGColors = nullptr;
  QPushButton* fPNGBackground = nullptr;
  QComboBox* fPNGFilter = nullptr;
  QComboBox* fPNGCompression = nullptr;
  QCheckBox* fPNGInterlaced = nullptr;
  // TGA
  QComboBox* fTGAColors = nullptr;
  QPushButton* fTGABackground = nullptr;
  QLineEdit* fTGAName = nullptr;
  QLineEdit* fTGADescription = nullptr;
  QCheckBox* fTGACompressed = nullptr;

  // The picture, and its copy at the views' scale, both read by the worker only.
  std::unique_ptr<px::TPxBitmap> fDisplay;
  std::thread fWorker;
  std::shared_ptr<std::atomic<bool>> fCancelFlag;
  uint64_t fGeneration = 0;
  bool fRunning = false;
  bool fPending = false;
  int64_t fShownSize = -1;
};

// Installs the form as the provider of TImageIO::DoPreviews.
void InstallPreviewsForm();

}  // namespace app
