#include "app/open_dialog.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QImage>
#include <QVBoxLayout>

#include "app/application.h"
#include "app/qt_image.h"
#include "imaging/io/imageio.h"

namespace app {

namespace {

constexpr int kPreviewWidth = 220;
constexpr int kPreviewHeight = 180;

QString Bytes(int64_t size) {
  return size >= 1024 ? QString("%1 KB").arg(size / 1024) : QString("%1 bytes").arg(size);
}

}  // namespace

QString DescribePicture(const TPictureFacts& f) {
  QString size = QString("%1 x %2 pixels").arg(f.width).arg(f.height);
  if (f.frames > 1) size += QString(", %1 frames").arg(f.frames);
  const int bits = f.samplesPerPixel * f.bitsPerSample;
  QString colours;
  if (bits == 32)
    colours = "16777216";  // the fourth sample is not colour
  else if (bits > 32)
    colours = QString("2^%1").arg(bits);
  else
    colours = QString::number(qulonglong{1} << bits);
  const int memoryBits = bits == 1 ? 1 : 24;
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
  column->addWidget(fPreview);
  column->addWidget(fInfo);
  column->addStretch();
  if (auto* grid = qobject_cast<QGridLayout*>(layout())) grid->addWidget(pane, 0, grid->columnCount(), grid->rowCount(), 1);
  connect(this, &QFileDialog::currentChanged, this, [this](const QString& path) { PreviewFile(path); });
}

void TOpenImageDialog::SetFilter(const QString& filter) { setNameFilters(NameFiltersFromText(filter)); }

bool TOpenImageDialog::Execute() {
  QString name = fFileName;
  bool ok;
  if (ExecuteHook) {
    ok = ExecuteHook(name);
  } else {
    ok = exec() == QDialog::Accepted && !selectedFiles().isEmpty();
    if (ok) name = selectedFiles().first();
  }
  if (ok) fFileName = name;
  return ok;
}

void TOpenImageDialog::PreviewFile(const QString& path) {
  fPreview->clear();
  fInfo->clear();
  const QFileInfo file(path);
  if (!file.isFile()) return;
  SetBusyCursor();
  px::TImageIO io;
  px::TPxBitmap& picture = *io.PxBitmap();
  try {
    io.Params().Width = kPreviewWidth;
    io.Params().Height = kPreviewHeight;
    io.Params().JPEG_Scale = px::ioJPEG_AUTOCALC;
    io.Params().SetGetThumbnail(true);
    io.LoadFromFileAuto(path.toStdString());
  } catch (const std::exception&) {
    // A file the preview cannot read leaves it blank.
  }
  SetDefaultCursor();
  if (io.Aborting() || picture.IsEmpty()) return;
  TPictureFacts facts;
  facts.width = io.Params().Width;
  facts.height = io.Params().Height;
  facts.frames = std::max(1, io.Params().ImageCount());
  facts.dpiX = io.Params().DpiX();
  facts.dpiY = io.Params().DpiY();
  facts.samplesPerPixel = io.Params().SamplesPerPixel;
  facts.bitsPerSample = io.Params().BitsPerSample;
  facts.fileSize = file.size();
  fInfo->setText(DescribePicture(facts));
  const QImage image = ToQImage(picture);
  if (image.isNull()) return;
  fPreview->setPixmap(QPixmap::fromImage(
      image.scaled(kPreviewWidth - 4, kPreviewHeight - 4, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

QPixmap TOpenImageDialog::PreviewPixmap() const { return fPreview->pixmap(); }

QString TOpenImageDialog::InformationText() const { return fInfo->text(); }

}  // namespace app

