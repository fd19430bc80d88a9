// Save through the window: the save dialog with its "Advanced" button, the parameters
// form driven through its real controls, and the files the Save command then writes.

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <fstream>

#include "app/application.h"
#include "app/form1.h"
#include "app/previews_form.h"
#include "app/save_dialog.h"
#include "app/skin.h"
#include "cli/preview_values.h"
#include "imaging/io/imageio.h"

using app::TfIOPreviews;
using app::TForm1;

namespace {

// A photograph-like picture (gradients and noise) saved as a BMP file.
QString MakePhoto(const QTemporaryDir& dir, const char* name, int w, int h) {
  px::TImageIO io;
  px::TPxBitmap& b = *io.PxBitmap();
  b.Allocate(w, h, px::px24RGB);
  uint32_t s = 3;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      s = s * 1664525u + 1013904223u;
      b.SetPixel24RGB(x, y, px::TRGB{uint8_t(x / 2 + (s >> 29)), uint8_t(y + x / 3), uint8_t(255 - y / 2 + (s >> 30))});
    }
  const QString path = dir.filePath(name);
  io.SaveToFile(path.toStdString());
  return path;
}

QByteArray Bytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Runs action once on the first modal dialog of type T that shows, while the caller
// sits in that dialog's exec; the dialog is closed afterwards if the action left it open.
template <typename T>
void WhenShown(std::function<void(T*)> action) {
  auto* timer = new QTimer;
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, action] {
    if (auto* widget = dynamic_cast<T*>(QApplication::activeModalWidget())) {
      if (!widget->isVisible()) return;
      timer->stop();
      timer->deleteLater();
      action(widget);
      // A failed check returns early: the dialog must not be left waiting.
      if (widget->isVisible()) widget->reject();
    }
  });
  timer->start();
}

// Picks entry `text` of a list with the keyboard, as a user stepping through it does.
void Pick(QComboBox* combo, const QString& text) {
  const int target = combo->findText(text);
  QVERIFY2(target >= 0, qPrintable(text));
  combo->setFocus();
  while (combo->currentIndex() < target) QTest::keyClick(combo, Qt::Key_Down);
  while (combo->currentIndex() > target) QTest::keyClick(combo, Qt::Key_Up);
}

template <typename T>
T* Child(QWidget* parent, const char* name) {
  T* child = parent->findChild<T*>(name);
  if (!child) qWarning("no child %s", name);
  return child;
}

}  // namespace

class SaveDialogTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir fConfig;
  QTemporaryDir fFiles;
  std::string fLastError;

  std::unique_ptr<TForm1> OpenedForm(const QString& path) {
    auto form = std::make_unique<TForm1>();
    form->show();
    form->OpenFile(path);
    return form;
  }

  // Save through the window: the dialog gives `name` after pressing "Advanced", where
  // `edit` works the form's controls; returns the size the form showed at OK.
  int64_t SaveWithForm(TForm1& form, const QString& name, std::function<void(TfIOPreviews*)> edit) {
    int64_t shown = -2;
    form.SaveImageDialog1->ExecuteHook = [&](app::TSaveImageDialog& dialog, QString& fileName) {
      fileName = name;
      dialog.Core().NameChanged(name.toStdString());
      WhenShown<TfIOPreviews>([&](TfIOPreviews* f) {
        edit(f);
        QTRY_VERIFY_WITH_TIMEOUT(f->PreviewSettled(), 20000);
        shown = f->PreviewSize();
        QVERIFY(f->SizeLabel()->text() == QString("%1 bytes").arg(shown));
        QTest::mouseClick(f->OkButton(), Qt::LeftButton);
      });
      return dialog.Core().Advanced();
    };
    QTest::mouseClick(form.SaveButton, Qt::LeftButton);
    form.SaveImageDialog1->ExecuteHook = nullptr;
    return shown;
  }

 private slots:
  void init() {
    qputenv("XDG_CONFIG_HOME", fConfig.path().toUtf8());
    fLastError.clear();
    app::TPxApplication::ShowError() = [this](const std::string& m) { fLastError = m; };
  }

  // The dialog as the program sets it up, driven with real keys: the type list replaces
  // the extension, "Advanced" follows the format, and a bare name gets the type's
  // extension and is written in that format.
  void saveDialogTypesNamesAndAdvanced() {
    auto form = OpenedForm(MakePhoto(fFiles, "photo.bmp", 90, 60));
    app::TSaveImageDialog* dialog = form->SaveImageDialog1;
    QVERIFY(dialog->testOption(QFileDialog::DontUseNativeDialog));
    QVERIFY(!dialog->testOption(QFileDialog::DontConfirmOverwrite));
    QVERIFY(dialog->isSizeGripEnabled());
    QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
    QVERIFY(dialog->isAncestorOf(dialog->AdvancedButton()));
    QCOMPARE(dialog->AdvancedButton()->text(), QString("Advanced"));
    QCOMPARE(dialog->Core().Filter(),
             std::string("JPEG Bitmap (JPG)|*.jpg|CompuServe Bitmap (GIF)|*.gif|TIFF Bitmap (TIF)|*.tif|PaintBrush "
                         "(PCX)|*.pcx|Portable Network Graphics (PNG)|*.png|Windows Bitmap (BMP)|*.bmp|Targa Bitmap "
                         "(TGA)|*.tga"));
    dialog->setDirectory(fFiles.path());

    QStringList seen;
    WhenShown<app::TSaveImageDialog>([&](app::TSaveImageDialog* d) {
      auto* types = Child<QComboBox>(d, "fileTypeCombo");
      QCOMPARE(types->itemText(2), QString("TIFF Bitmap (TIF)"));
      d->NameEdit()->clear();
      QTest::keyClicks(d->NameEdit(), "pic.jpg");
      QVERIFY(d->AdvancedButton()->isEnabled());
      Pick(types, "CompuServe Bitmap (GIF)");
      seen << d->NameEdit()->text();
      QCOMPARE(form->ImageView2().IO()->Params().FileType, int(px::ioGIF));
      // A name whose extension no format writes keeps it when the type changes.
      d->NameEdit()->clear();
      QTest::keyClicks(d->NameEdit(), "my.photo");
      Pick(types, "PaintBrush (PCX)");
      seen << d->NameEdit()->text();
      d->NameEdit()->clear();
      QTest::keyClicks(d->NameEdit(), "bare");
      Pick(types, "TIFF Bitmap (TIF)");
      seen << d->NameEdit()->text();
      QCOMPARE(form->ImageView2().IO()->Params().FileType, int(px::ioTIFF));
      QVERIFY(d->AdvancedButton()->isEnabled());
      QTest::keyClick(d->NameEdit(), Qt::Key_Return);
    });
    QTest::mouseClick(form->SaveButton, Qt::LeftButton);
    QCOMPARE(seen, (QStringList{"pic.gif", "my.photo", "bare"}));
    const QString saved = fFiles.filePath("bare.tif");
    QCOMPARE(dialog->FileName(), saved);
    px::TImageIO probe;
    probe.ParamsFromFile(saved.toStdString());
    QCOMPARE(probe.Params().FileType, int(px::ioTIFF));
    QVERIFY(fLastError.empty());
  }

  // Each simplified page through its controls: OK writes what its row of the table says,
  // and the size the form showed is the size of the file then saved.
  void eachPageWritesItsParametersAndTheShownSize() {
    auto form = OpenedForm(MakePhoto(fFiles, "photo.bmp", 160, 120));
    px::TIOParamsVals& params = form->ImageView2().IO()->Params();
    struct Case {
      const char* name;
      std::function<void(TfIOPreviews*)> edit;
      std::function<void(const px::TIOParamsVals& written)> check;
    };
    const Case cases[] = {
        {"q30.jpg",
         [](TfIOPreviews* f) {
           QCOMPARE(f->Pages()->count(), 1);
           QCOMPARE(f->Pages()->tabText(0), QString("JPEG"));
           auto* edit = Child<QLineEdit>(f, "JPEGQualityEdit");
           edit->selectAll();
           QTest::keyClicks(edit, "30");
           QCOMPARE(Child<QSlider>(f, "JPEGQuality")->value(), 30);
         },
         [&](const px::TIOParamsVals&) { QCOMPARE(params.JPEG_Quality, 30); }},
        {"g4.tif",
         [](TfIOPreviews* f) {
           Pick(Child<QComboBox>(f, "TIFFCompression"), "G4FAX");
           QCOMPARE(Child<QComboBox>(f, "TIFFColors")->currentText(), QString("2"));
         },
         [&](const px::TIOParamsVals& w) {
           QCOMPARE(params.TIFF_Compression, px::ioTIFF_G4FAX);
           QCOMPARE(w.TIFF_Compression, px::ioTIFF_G4FAX);
           QCOMPARE(w.BitsPerSample, 1);
         }},
        {"four.gif", [](TfIOPreviews* f) { Pick(Child<QComboBox>(f, "GIFColors"), "16"); },
         [&](const px::TIOParamsVals& w) {
           QCOMPARE(params.BitsPerSample, 4);
           QCOMPARE(w.BitsPerSample, 4);
         }},
        {"rle.bmp",
         [](TfIOPreviews* f) {
           Pick(Child<QComboBox>(f, "BMPCompression"), "RLE");
           Pick(Child<QComboBox>(f, "BMPColors"), "256");
         },
         [&](const px::TIOParamsVals& w) {
           QCOMPARE(params.BMP_Compression, px::ioBMP_RLE);
           QCOMPARE(w.BMP_Compression, px::ioBMP_RLE);
           QCOMPARE(w.BitsPerSample * w.SamplesPerPixel, 8);
         }},
        {"c16.pcx",
         [](TfIOPreviews* f) {
           Pick(Child<QComboBox>(f, "PCXCompression"), "UNCOMPRESSED");
           Pick(Child<QComboBox>(f, "PCXColors"), "16");
         },
         [&](const px::TIOParamsVals& w) {
           QCOMPARE(params.PCX_Compression, px::ioPCX_UNCOMPRESSED);
           QCOMPARE(w.BitsPerSample * w.SamplesPerPixel, 4);
         }},
        {"bw.png", [](TfIOPreviews* f) { Pick(Child<QComboBox>(f, "PNGColors"), "B/W"); },
         [&](const px::TIOParamsVals& w) {
           QCOMPARE(params.SamplesPerPixel, 1);
           QCOMPARE(w.BitsPerSample, 1);
         }},
        {"grey.tga", [](TfIOPreviews* f) { Pick(Child<QComboBox>(f, "TGAColors"), "256"); },
         [&](const px::TIOParamsVals& w) { QCOMPARE(w.BitsPerSample * w.SamplesPerPixel, 8); }},
    };
    for (const Case& c : cases) {
      const QString path = fFiles.filePath(c.name);
      const int64_t shown = SaveWithForm(*form, path, c.edit);
      QVERIFY2(shown > 0, c.name);
      QCOMPARE(QFileInfo(path).size(), shown);
      QCOMPARE(params.FileType, px::SaveFormatOf(path.toStdString()));
      px::TImageIO probe;
      probe.ParamsFromFile(path.toStdString());
      c.check(probe.Params());
    }
    QVERIFY(fLastError.empty());
  }

  // Unreadable quality text counts as 50; the TIFF page's rules keep its two lists
  // valid; Cancel copies nothing.
  void formFallbacksRulesAndCancel() {
    auto form = OpenedForm(MakePhoto(fFiles, "photo.bmp", 60, 40));
    app::FlattenIntoHiddenView(form->ImageView1(), form->ImageView2());
    px::TImageIO& io = *form->ImageView2().IO();
    io.Params().FileType = px::ioTIFF;
    TfIOPreviews f(io);
    QVERIFY(f.SetPreviewParams({px::ppALL}));
    f.show();
    QCOMPARE(f.windowTitle(), QString("Parameters preview"));
    QCOMPARE(f.Pages()->count(), 7);
    QCOMPARE(f.ActivePage(), px::ppTIFF);
    QVERIFY(f.LockPreview()->isChecked());
    QVERIFY(!f.PreviewButton()->isEnabled());
    auto* compression = Child<QComboBox>(&f, "TIFFCompression");
    auto* colours = Child<QComboBox>(&f, "TIFFColors");
    QCOMPARE(compression->count(), 9);  // LZW included
    Pick(compression, "G4FAX");
    QCOMPARE(colours->currentText(), QString("2"));
    Pick(colours, "256");
    QCOMPARE(compression->currentText(), QString("UNCOMPRESSED"));
    Pick(compression, "JPEG");
    QCOMPARE(colours->currentText(), QString("16777216"));
    Pick(colours, "16");
    QCOMPARE(compression->currentText(), QString("UNCOMPRESSED"));

    f.Pages()->setCurrentIndex(f.Pages()->indexOf(Child<QWidget>(&f, "JPEGPage")));
    auto* edit = Child<QLineEdit>(&f, "JPEGQualityEdit");
    edit->selectAll();
    QTest::keyClicks(edit, "abc");
    QCOMPARE(f.Values().JPEG_Quality, 50);
    QCOMPARE(Child<QSlider>(&f, "JPEGQuality")->value(), 50);

    // Without Lock Preview, a change clears the figure until Preview is pressed.
    QTest::mouseClick(f.LockPreview(), Qt::LeftButton);
    QVERIFY(f.PreviewButton()->isEnabled());
    edit->selectAll();
    QTest::keyClicks(edit, "90");
    QTRY_VERIFY(f.PreviewSettled());
    QCOMPARE(f.SizeLabel()->text(), QString());
    QTest::mouseClick(f.PreviewButton(), Qt::LeftButton);
    QTRY_VERIFY(f.PreviewSettled());
    QVERIFY(f.SizeLabel()->text().endsWith(" bytes"));

    QTest::mouseClick(f.CancelButton(), Qt::LeftButton);
    QCOMPARE(f.result(), int(QDialog::Rejected));
    QCOMPARE(io.Params().JPEG_Quality, 80);
    QCOMPARE(io.Params().TIFF_Compression, px::ioTIFF_UNCOMPRESSED);
    QCOMPARE(io.Params().BitsPerSample, 8);
  }

  // With the Apply button, a change enables it and Apply writes the active page's values
  // without closing the form.
  void applyWritesTheValuesAndKeepsTheFormOpen() {
    auto form = OpenedForm(MakePhoto(fFiles, "photo.bmp", 40, 30));
    app::FlattenIntoHiddenView(form->ImageView1(), form->ImageView2());
    px::TImageIO& io = *form->ImageView2().IO();
    io.Params().FileType = px::ioBMP;
    TfIOPreviews plain(io);
    QVERIFY(plain.ApplyButton()->isHidden());
    io.PreviewsParams = {px::ioppApplyButton};
    TfIOPreviews f(io);
    QVERIFY(f.SetPreviewParams({px::ppAUTO}));
    f.show();
    QVERIFY(!f.ApplyButton()->isHidden());
    QVERIFY(!f.LockPreview()->isChecked());
    QVERIFY(!f.ApplyButton()->isEnabled());
    Pick(Child<QComboBox>(&f, "BMPColors"), "B/W");
    QVERIFY(f.ApplyButton()->isEnabled());
    QTest::mouseClick(f.ApplyButton(), Qt::LeftButton);
    QVERIFY(f.isVisible());
    QVERIFY(!f.ApplyButton()->isEnabled());
    QCOMPARE(io.Params().BitsPerSample, 1);
    QCOMPARE(io.Params().SamplesPerPixel, 1);
    QTest::mouseClick(f.CancelButton(), Qt::LeftButton);
    QCOMPARE(io.Params().BitsPerSample, 1);  // what Apply wrote stays
  }

  // Values changed faster than the preview is computed: once it settles, the figure is
  // the one of the values on screen.
  void quickChangesNeverLeaveAStaleSize() {
    auto form = OpenedForm(MakePhoto(fFiles, "large.bmp", 1600, 1200));
    app::FlattenIntoHiddenView(form->ImageView1(), form->ImageView2());
    px::TImageIO& io = *form->ImageView2().IO();
    io.Params().FileType = px::ioJPEG;
    TfIOPreviews f(io);
    QVERIFY(f.SetPreviewParams({px::ppAUTO}));
    f.show();
    auto* slider = Child<QSlider>(&f, "JPEGQuality");
    slider->setFocus();
    for (int i = 0; i < 15; ++i) {
      QTest::keyClick(slider, Qt::Key_Left);
      QApplication::processEvents();
    }
    QCOMPARE(slider->value(), 65);
    QTRY_VERIFY_WITH_TIMEOUT(f.PreviewSettled(), 20000);
    px::TIOParamsVals expected;
    expected.Assign(io.Params());
    expected.JPEG_Quality = 65;
    QCOMPARE(f.PreviewSize(), app::EncodedSize(*io.PxBitmap(), expected, px::ioJPEG, nullptr));
    QCOMPARE(f.SizeLabel()->text(), QString("%1 bytes").arg(f.PreviewSize()));
    QVERIFY(!f.ResultView()->View().PxBitmap()->IsEmpty());
  }

  // A save that fails shows the error and leaves the file that was there as it was.
  void aFailedSaveShowsTheErrorAndKeepsTheOldFile() {
    // PCX states widths in 16 bits: its writer refuses this picture.
    auto form = OpenedForm(MakePhoto(fFiles, "wide.bmp", 70000, 2));
    const QString target = fFiles.filePath("old.pcx");
    { std::ofstream(target.toStdString(), std::ios::binary) << "the old file"; }
    const QStringList before = QDir(fFiles.path()).entryList(QDir::Files | QDir::Hidden);
    form->SaveImageDialog1->ExecuteHook = [&](app::TSaveImageDialog&, QString& name) {
      name = target;
      return true;
    };
    QTest::mouseClick(form->SaveButton, Qt::LeftButton);
    QCOMPARE(QString::fromStdString(fLastError),
             QString("Cannot save file \"%1\". The picture could not be written in this format; no file was "
                     "changed.")
                 .arg(target));
    QCOMPARE(Bytes(target), QByteArray("the old file"));
    QCOMPARE(QDir(fFiles.path()).entryList(QDir::Files | QDir::Hidden), before);  // no temporary file left

    // A folder that cannot be written to: the error names the file.
    fLastError.clear();
    form->SaveImageDialog1->ExecuteHook = [&](app::TSaveImageDialog&, QString& name) {
      name = fFiles.filePath("missing/out.jpg");
      return true;
    };
    QTest::mouseClick(form->SaveButton, Qt::LeftButton);
    QVERIFY2(QString::fromStdString(fLastError).startsWith("Cannot create file"), fLastError.c_str());
    form->SaveImageDialog1->ExecuteHook = nullptr;
  }
};

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  app::TPxApplication application(argc, argv);
  app::ApplySkin(application);
  SaveDialogTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "save_dialog_tests.moc"
