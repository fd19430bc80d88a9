/*
 * Builds the Open dialog as a non-native QFileDialog with a side pane holding a preview, a text
 * description, and a thumbnail strip with a play button for files with several frames. Choosing a
 * file fires currentChanged, which stores the path and calls PreviewFile while the Preview box is
 * checked. PreviewFile probes the file's parameters and goes on to PreviewSingle or PreviewFrames.
 * The strip's current row drives ShowFrame, and the single-shot play timer moves the row on
 * through PlayNext, restarting with each frame's own delay.
 */
#include "app/open_dialog.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QImage>
#include <QSignalBlocker>
#include <QStyle>
#include <QVBoxLayout>
#include <filesystem>

#include "app/application.h"
#include "app/qt_image.h"
#include "imaging/io/imageio.h"

namespace app {

namespace {

// The preview label's fixed size, which is also the width of the info text and the strip.
constexpr int kPreviewWidth = 220;
constexpr int kPreviewHeight = 180;

// How long a frame shows while playing: a GIF's own delay (hundredths of a second; zero
// or one is played at 100 ms, as browsers do), a page of another format half a second.
constexpr int kShortestGIFDelayMs = 100;
constexpr int kPageDelayMs = 500;

// The frame count is at least 1, so a single picture never reads as zero frames.
TPictureFacts FactsOf(const px::TIOParamsVals& params, int64_t fileSize) {
  TPictureFacts facts;
  // The file's own size: the preview may have been decoded smaller.
  facts.width = params.OriginalWidth > 0 ? params.OriginalWidth : params.Width;
  facts.height = params.OriginalHeight > 0 ? params.OriginalHeight : params.Height;
  facts.frames = std::max(1, params.ImageCount());
  facts.dpiX = params.DpiX();
  facts.dpiY = params.DpiY();
  facts.samplesPerPixel = params.SamplesPerPixel;
  facts.bitsPerSample = params.BitsPerSample;
  facts.fileSize = fileSize;
  return facts;
}

// Reads frame `index` of a file whose format is known, scaled down to the preview.
TThumbnailStrip::TFrame LoadFrame(const std::filesystem::path& name, int fileType, int index) {
  TThumbnailStrip::TFrame frame;
  px::TImageIO io;
  io.Params().SetImageIndex(index);  // the GIF frame and the TIFF page alike
  try {
    io.LoadFromFileFormat(name, fileType);
  } catch (const std::exception&) {
    return frame;
  }
  // A frame decoded before a later fault in the file is still worth showing.
  if (io.PxBitmap()->IsEmpty()) return frame;
  QImage image;
  try {
    image = ToQImage(*io.PxBitmap());
  } catch (const std::exception&) {
    return frame;  // thumbnails load while the strip paints: one too large stays blank
  }
  if (!image.isNull())
    frame.image = image.scaled(kPreviewWidth - 4, kPreviewHeight - 4, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  // GIF_DelayTime is in hundredths of a second: 5 gives 50 ms, raised to 100, and 12 gives 120 ms.
  frame.delayMs = fileType == px::ioGIF ? std::max(kShortestGIFDelayMs, io.Params().GIF_DelayTime * 10) : kPageDelayMs;
  return frame;
}

// Whole kilobytes, rounded down: 1536 gives "1 KB" and 1023 gives "1023 bytes".
QString Bytes(int64_t size) { return size >= 1024 ? QString("%1 KB").arg(size / 1024) : QString("%1 bytes").arg(size); }

}  // namespace

QString DescribePicture(const TPictureFacts& f) {
  QString size = QString("%1 x %2 pixels").arg(f.width).arg(f.height);
  if (f.frames > 1) size += QString(", %1 frames").arg(f.frames);
  // Three 8-bit samples give 24 bits, or 1 << 24 colours. Above 32 bits the count is written as a
  // power, because the shift would no longer fit.
  const int bits = f.samplesPerPixel * f.bitsPerSample;
  QString colours;
  if (bits == 32)
    colours = "16777216";  // the fourth sample is not colour
  else if (bits > 32)
    colours = QString("2^%1").arg(bits);
  else
    colours = QString::number(qulonglong{1} << bits);
  const int memoryBits = bits == 1 ? 1 : 24;
  // Rows are padded to 32 bits: a width of 101 at 24 bits gives (2424 + 31) / 32 = 76 words, or
  // 304 bytes per row, times the height.
  const int64_t memory = (int64_t{f.width} * memoryBits + 31) / 32 * 4 * f.height;
  return QString("%1\n%2 x %3 dpi\n%4 colors (%5 bit)\nFile size: %6\nMemory: %7")
      .arg(size)
      .arg(f.dpiX)
      .arg(f.dpiY)
      .arg(colours)
      .arg(bits)
      .arg(Bytes(f.fileSize))
      .arg(Bytes(memory));
}

// "Images|*.png;*.jpg|All|*" gives "Images (*.png *.jpg)" and "All (*)". A trailing description
// with no pattern part is dropped.
QStringList NameFiltersFromText(const QString& filter) {
  const QStringList parts = filter.split('|');
  QStringList out;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QStringList patterns = parts[i + 1].split(';', Qt::SkipEmptyParts);
    out << QString("%1 (%2)").arg(parts[i], patterns.join(' '));
  }
  return out;
}

TOpenImageDialog::TOpenImageDialog(QWidget* parent) : QFileDialog(parent) {
  // Non-native, so the side pane can be added to the dialog's own grid layout.
  setOption(QFileDialog::DontUseNativeDialog, true);
  setOption(QFileDialog::HideNameFilterDetails, true);
  setFileMode(QFileDialog::ExistingFile);
  setAcceptMode(QFileDialog::AcceptOpen);
  setWindowTitle("Open");
  setSizeGripEnabled(true);

  auto* pane = new QWidget(this);
  auto* column = new QVBoxLayout(pane);
  column->setContentsMargins(6, 0, 0, 0);
  fPreview = new QLabel(pane);
  fPreview->setObjectName("Preview");
  fPreview->setFixedSize(kPreviewWidth, kPreviewHeight);
  fPreview->setAlignment(Qt::AlignCenter);
  fPreview->setStyleSheet("background: #ffffff; border: 1px solid #c9ced6;");
  fInfo = new QLabel(pane);
  fInfo->setObjectName("Information");
  fInfo->setFixedWidth(kPreviewWidth);
  fInfo->setWordWrap(true);
  fInfo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  fStrip = new TThumbnailStrip(pane);
  fStrip->setFixedWidth(kPreviewWidth);
  fStrip->hide();
  fPlay = new QToolButton(pane);
  fPlay->setObjectName("Play");
  fPlay->setCheckable(true);
  fPlay->setEnabled(false);
  fPlay->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  fPlayTimer.setSingleShot(true);
  fPreviewBox = new QCheckBox("Preview", pane);
  fPreviewBox->setObjectName("PreviewCheckBox");
  fPreviewBox->setChecked(true);
  column->addWidget(fPreviewBox);
  column->addWidget(fPreview);
  column->addWidget(fStrip);
  column->addWidget(fPlay);
  column->addWidget(fInfo);
  column->addStretch();
  // Gives the play button its first text and icon.
  SetPlaying(false);
  if (auto* grid = qobject_cast<QGridLayout*>(layout()))
    grid->addWidget(pane, 0, grid->columnCount(), grid->rowCount(), 1);
  connect(this, &QFileDialog::currentChanged, this, [this](const QString& path) {
    fCurrent = path;
    if (fPreviewBox->isChecked()) PreviewFile(path);
  });
  // The preview runs only while the box is checked; checking it shows the current file.
  connect(fPreviewBox, &QCheckBox::toggled, this, [this](bool on) { PreviewFile(on ? fCurrent : QString()); });
  // Changing the strip's row shows that frame, and the button's toggle starts or stops the timer.
  connect(fStrip, &QListWidget::currentRowChanged, this, [this](int row) { ShowFrame(row); });
  connect(fPlay, &QToolButton::toggled, this, [this](bool on) { SetPlaying(on); });
  connect(&fPlayTimer, &QTimer::timeout, this, [this] { PlayNext(); });
}

void TOpenImageDialog::SetFilter(const QString& filter) { setNameFilters(NameFiltersFromText(filter)); }

// ExecuteHook gets the current name and may change it. fFileName is updated only when the choice
// succeeds.
bool TOpenImageDialog::Execute() {
  QString name = fFileName;
  bool ok;
  if (ExecuteHook) {
    ok = ExecuteHook(name);
  } else {
    ok = exec() == QDialog::Accepted && !selectedFiles().isEmpty();
    // Stops any playback left running when the dialog closes.
    SetPlaying(false);
    if (ok) name = selectedFiles().first();
  }
  if (ok) fFileName = name;
  return ok;
}

void TOpenImageDialog::PreviewFile(const QString& path) {
  SetPlaying(false);
  fPlay->setEnabled(false);
  fPreview->clear();
  fStrip->Clear();
  fStrip->hide();
  fInfo->clear();
  const QFileInfo file(path);
  // A folder or a missing path leaves the pane empty.
  if (!file.isFile()) return;
  SetBusyCursor();
  // The parameters alone give the frame count without decoding any picture.
  px::TImageIO probe;
  if (fShowAllFrames) {
    try {
      probe.ParamsFromFile(path.toStdString());
    } catch (const std::exception&) {
      // A probe that fails marks the type unknown, which sends the file to the single-picture
      // path.
      probe.Params().FileType = px::ioUnknown;
    }
  }
  const px::TIOParamsVals& frame0 = probe.Params();
  if (fShowAllFrames && frame0.FileType != px::ioUnknown && frame0.ImageCount() > 1) {
    // The description comes from the probe and the true file size; no picture is decoded for it.
    fInfo->setText(DescribePicture(FactsOf(frame0, file.size())));
    PreviewFrames(path, frame0.FileType, frame0.ImageCount());
  } else {
    PreviewSingle(path, file.size());
  }
  SetDefaultCursor();
}

void TOpenImageDialog::PreviewSingle(const QString& path, int64_t fileSize) {
  px::TImageIO io;
  px::TPxBitmap& picture = *io.PxBitmap();
  try {
    // Asks for a picture at the preview's size; FactsOf then reports the file's own size from
    // OriginalWidth and OriginalHeight.
    io.Params().Width = kPreviewWidth;
    io.Params().Height = kPreviewHeight;
    io.Params().JPEG_Scale = px::ioJPEG_AUTOCALC;
    io.Params().SetGetThumbnail(true);
    io.LoadFromFileAuto(path.toStdString());
  } catch (const std::exception&) {
    // A file the preview cannot read leaves it blank.
  }
  // An aborted or empty load leaves both the description and the preview blank.
  if (io.Aborting() || picture.IsEmpty()) return;
  fInfo->setText(DescribePicture(FactsOf(io.Params(), fileSize)));
  const QImage image = ToQImage(picture);
  if (image.isNull()) return;
  fPreview->setPixmap(QPixmap::fromImage(
      image.scaled(kPreviewWidth - 4, kPreviewHeight - 4, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

void TOpenImageDialog::PreviewFrames(const QString& path, int fileType, int frames) {
  const std::filesystem::path name = path.toStdString();
  // The loader captures the path and the type by value, so the strip can decode each frame later,
  // when it needs it.
  fStrip->SetFrames(frames, [name, fileType](int index) { return LoadFrame(name, fileType, index); });
  fStrip->show();
  fStrip->setCurrentRow(0);  // shows frame 0 in the preview
  fPlay->setEnabled(true);
}

void TOpenImageDialog::ShowFrame(int index) {
  // Ignores row -1, which the strip reports once it is cleared.
  if (index < 0 || index >= fStrip->FrameCount()) return;
  const QImage& image = fStrip->Frame(index).image;
  if (image.isNull())
    fPreview->clear();
  else
    fPreview->setPixmap(QPixmap::fromImage(image));
}

void TOpenImageDialog::SetPlaying(bool playing) {
  // Playback needs at least two frames; otherwise the button goes back to unchecked. A current row
  // of -1 takes frame 0's delay.
  playing = playing && fStrip->FrameCount() > 1;
  if (playing) {
    fPlayTimer.start(fStrip->Frame(std::max(0, fStrip->currentRow())).delayMs);
  } else {
    fPlayTimer.stop();
  }
  // Without the blocker, setChecked would emit toggled and call SetPlaying again.
  const QSignalBlocker quiet(fPlay);
  fPlay->setChecked(playing);
  fPlay->setText(playing ? "Stop" : "Play");
  fPlay->setIcon(style()->standardIcon(playing ? QStyle::SP_MediaStop : QStyle::SP_MediaPlay));
}

void TOpenImageDialog::PlayNext() {
  // Wraps around: with 5 frames, row 4 moves to row 0. The timer runs only after SetPlaying has
  // found more than one frame, and PreviewFile stops it before it clears the strip.
  const int next = (fStrip->currentRow() + 1) % fStrip->FrameCount();
  fStrip->setCurrentRow(next);
  // Keeps the playing frame's thumbnail in view.
  fStrip->scrollToItem(fStrip->item(next));
  fPlayTimer.start(fStrip->Frame(next).delayMs);
}

// Returns a null pixmap while the preview is cleared.
QPixmap TOpenImageDialog::PreviewPixmap() const { return fPreview->pixmap(); }

QString TOpenImageDialog::InformationText() const { return fInfo->text(); }

}  // namespace app
