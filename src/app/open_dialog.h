#pragma once

#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QTimer>
#include <QToolButton>
#include <functional>
#include <memory>
#include <string>

#include "app/thumbnail_strip.h"
#include "imaging/buffer/pxbitmap.h"

namespace app {

// The facts the open dialog's information panel shows about a picture file.
struct TPictureFacts {
  int width = 0, height = 0, frames = 1;
  int dpiX = 0, dpiY = 0;
  int samplesPerPixel = 0, bitsPerSample = 0;
  int64_t fileSize = 0;
};
// The panel's lines: size (and frames), resolution, colours with bits per pixel, file
// size and the decoded picture's memory size.
QString DescribePicture(const TPictureFacts& facts);

// Converts a filter in "Description|*.a;*.b|..." form to the dialog's own form, keeping
// each description as it stands.
QStringList NameFiltersFromText(const QString& filter);

// The open dialog with a preview pane: the selected picture, loaded with format
// detection and scaled to the pane, and an information panel. A file of several frames
// or pages also gets a thumbnail strip of all of them and a play button that steps
// through them in the preview. Files it cannot read leave the preview blank.
class TOpenImageDialog : public QFileDialog {
 public:
  explicit TOpenImageDialog(QWidget* parent = nullptr);

  // The exact filter text ("All Graphic Files|*.tif;...").
  void SetFilter(const QString& filter);
  // Runs the dialog; true when the user chose a file, FileName() then names it.
  bool Execute();
  QString FileName() const { return fFileName; }
  void SetFileName(const QString& name) { fFileName = name; }

  // Lets tests stand in for the user: called instead of showing the dialog.
  std::function<bool(QString& fileName)> ExecuteHook;

  // Whether a file of several frames shows them all as thumbnails (else only frame 0).
  bool ShowAllFrames() const { return fShowAllFrames; }
  void SetShowAllFrames(bool value) { fShowAllFrames = value; }

  // Shows the preview of a file (also used by the selection handler).
  void PreviewFile(const QString& path);
  QPixmap PreviewPixmap() const;
  QString InformationText() const;
  TThumbnailStrip* ThumbnailStrip() const { return fStrip; }
  QToolButton* PlayButton() const { return fPlay; }
  QCheckBox* PreviewCheckBox() const { return fPreviewBox; }

 private:
  void PreviewSingle(const QString& path, int64_t fileSize);
  void PreviewFrames(const QString& path, int fileType, int frames);
  void ShowFrame(int index);
  void SetPlaying(bool playing);
  void PlayNext();

  QCheckBox* fPreviewBox;
  QString fCurrent;  // the selected name, previewed when the box is checked again
  QLabel* fPreview;
  TThumbnailStrip* fStrip;
  QToolButton* fPlay;
  QTimer fPlayTimer;
  QLabel* fInfo;
  QString fFileName;
  bool fShowAllFrames = true;
};

}  // namespace app
