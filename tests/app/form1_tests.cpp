// The main window through its real widgets and handlers, on the offscreen platform.

#include <QApplication>
#include <QCloseEvent>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <QtTest>
#include <fstream>

#include "app/application.h"
#include "app/form1.h"
#include "app/skin.h"
#include "imaging/io/imageio.h"
#include "imaging/proc/imageproc.h"
#include "platform/random.h"

using app::TForm1;

namespace {

// A seeded photograph-like picture saved as a BMP file.
QString MakePicture(const QTemporaryDir& dir, const char* name, int w, int h, uint32_t seed) {
  px::TImageView view;
  px::TPxBitmap& b = *view.PxBitmap();
  b.Allocate(w, h, px::px24RGB);
  uint32_t s = seed;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      s = s * 1664525u + 1013904223u;
      b.SetPixel24RGB(x, y, px::TRGB{uint8_t(x * 3 + (s >> 28)), uint8_t(y * 5), uint8_t((x + y) ^ (s >> 24))});
    }
  const QString path = dir.filePath(name);
  view.IO()->SaveToFile(path.toStdString());
  return path;
}

bool SamePixels(px::TPxBitmap& a, px::TPxBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x)
      if (!(a.PixelAsRGB(x, y) == b.PixelAsRGB(x, y))) return false;
  return true;
}

}  // namespace

class Form1Test : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir fConfig;
  QTemporaryDir fFiles;
  std::string fLastError;

  std::unique_ptr<TForm1> NewForm() {
    auto form = std::make_unique<TForm1>();
    form->resize(606, 462);
    form->show();
    return form;
  }

  void Open(TForm1& form, const QString& path) {
    form.OpenImageDialog1->ExecuteHook = [path](QString& name) {
      name = path;
      return true;
    };
    QTest::mouseClick(form.OpenButton, Qt::LeftButton);
  }

 private slots:
  void init() {
    qputenv("XDG_CONFIG_HOME", fConfig.path().toUtf8());
    QFile::remove(fConfig.filePath("Velmora/TintRoulette.ini"));
    fLastError.clear();
    app::TPxApplication::ShowError() = [this](const std::string& m) { fLastError = m; };
  }

  void startState() {
    auto form = NewForm();
    QCOMPARE(form->windowTitle(), QString("Tint Roulette"));
    QVERIFY(form->OpenButton->isEnabled());
    for (QToolButton* b : {form->SaveButton, form->PrintButton, form->CopyButton, form->ZoomInButton,
                           form->ZoomOutButton, form->Zoom100Button, form->ZoomFitButton, form->RevertButton,
                           form->StartButton})
      QVERIFY2(!b->isEnabled(), qPrintable(b->text()));
    QCOMPARE(form->StatusBar->text(), QString());
    QVERIFY(!form->ImageView1Widget->isEnabled());
    QCOMPARE(form->minimumSize(), QSize(606, 462));
    QCOMPARE(form->StartButton->text(), QString("Randomize"));
    QCOMPARE(form->ZoomInButton->toolTip(), QString("Zoom In"));
    QCOMPARE(form->StartButton->geometry(), QRect(490, 3, 107, 45));
    QCOMPARE(form->ImageView1().ScrollBars(), px::ssNone);
    QCOMPARE(form->ImageView1().Proc()->UndoLimit(), 25);
  }

  void openWritesTheStatusLineAndEnablesTheButtons() {
    auto form = NewForm();
    const QString path = MakePicture(fFiles, "small.bmp", 120, 80, 1);
    Open(*form, path);
    QCOMPARE(form->StatusBar->text(), QString("small.bmp : 120 x 80 pixels : 300 dpi : 100%"));
    QVERIFY(form->ImageView1Widget->isEnabled());
    QVERIFY(form->StartButton->isEnabled());
    QVERIFY(!form->RevertButton->isEnabled());
    QCOMPARE(form->ImageView1().BackgroundStyle(), px::pxbsSoftShadow);
    QCOMPARE(form->ImageView1().Zoom(), 100.0);
  }

  void largePicturesAreFitted() {
    auto form = NewForm();
    const QString path = MakePicture(fFiles, "wide.bmp", 2000, 100, 2);
    Open(*form, path);
    QVERIFY(form->ImageView1().Zoom() < 100);
    QCOMPARE(form->ImageView1().Zoom(), form->ImageView1().GetFitValue());
  }

  void zoomOutStopsAtTen() {
    auto form = NewForm();
    Open(*form, MakePicture(fFiles, "z.bmp", 50, 40, 3));
    for (int i = 0; i < 12; ++i) QTest::mouseClick(form->ZoomOutButton, Qt::LeftButton);
    QCOMPARE(form->ImageView1().Zoom(), 10.0);
    QCOMPARE(form->StatusBar->text(), QString("  z.bmp : 50 x 40 pixels : 300 dpi : 10%"));
    QTest::mouseClick(form->ZoomInButton, Qt::LeftButton);
    QCOMPARE(form->ImageView1().Zoom(), 20.0);
  }

  void wheelNotchZoomsAndWritesTheStatusLine() {
    auto form = NewForm();
    Open(*form, MakePicture(fFiles, "w.bmp", 50, 40, 4));
    QWidget* view = form->ImageView1Widget;
    const QPointF at(view->width() / 2.0, view->height() / 2.0);
    QWheelEvent away(at, view->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(view, &away);
    QCOMPARE(form->ImageView1().Zoom(), 92.0);
    QCOMPARE(form->StatusBar->text(), QString("w.bmp : 50 x 40 pixels : 300 dpi : 92%"));
  }

  void randomizeFromSeedZero() {
    auto form = NewForm();
    const QString path = MakePicture(fFiles, "r.bmp", 40, 30, 5);
    Open(*form, path);
    // The same presses through the classes directly.
    px::TImageView reference;
    reference.IO()->LoadFromFile(path.toStdString());
    px::TImageProc& proc = *reference.Proc();

    px::TPxRandom::Seed() = 0;
    QTest::mouseClick(form->StartButton, Qt::LeftButton);
    QCOMPARE(form->Randomizer().RandomTrackbar.Position(), 0);
    QCOMPARE(form->Randomizer().RandomSwapTrackbar.Position(), 0);
    proc.HSLvar(0, 0, 0);
    QVERIFY(SamePixels(*form->ImageView1().PxBitmap(), *reference.PxBitmap()));
    QVERIFY(form->RevertButton->isEnabled());
    QCOMPARE(form->StartButton->text(), QString("Randomize"));

    QTest::mouseClick(form->StartButton, Qt::LeftButton);
    QCOMPARE(form->Randomizer().RandomTrackbar.Position(), 154);
    QCOMPARE(form->Randomizer().RandomSwapTrackbar.Position(), 1);
    proc.DisposeChannels("BRG");
    proc.HSLvar(154, 0, 0);
    QVERIFY(SamePixels(*form->ImageView1().PxBitmap(), *reference.PxBitmap()));
    QCOMPARE(form->ImageView1().Proc()->UndoCount(), 3);  // hue, channel order, hue
  }

  void revertRestoresTheFileAndKeepsTheZoom() {
    auto form = NewForm();
    const QString path = MakePicture(fFiles, "v.bmp", 40, 30, 6);
    Open(*form, path);
    px::TImageView stored;
    stored.IO()->LoadFromFile(path.toStdString());
    px::TPxRandom::Seed() = 7;
    QTest::mouseClick(form->StartButton, Qt::LeftButton);
    form->Rotate90cwClick();
    QCOMPARE(form->ImageView1().PxBitmap()->Width(), 30);
    QTest::mouseClick(form->ZoomInButton, Qt::LeftButton);
    const QString status = form->StatusBar->text();
    QTest::mouseClick(form->RevertButton, Qt::LeftButton);
    QVERIFY(SamePixels(*form->ImageView1().PxBitmap(), *stored.PxBitmap()));
    QCOMPARE(form->ImageView1().Zoom(), 110.0);
    QCOMPARE(form->StatusBar->text(), status);
    QVERIFY(!form->RevertButton->isEnabled());
    QCOMPARE(form->ImageView1().Proc()->UndoCount(), 0);
  }

  void contextMenuRotatesAndFlips() {
    auto form = NewForm();
    Open(*form, MakePicture(fFiles, "m.bmp", 4, 2, 8));
    px::TPxBitmap& b = *form->ImageView1().PxBitmap();
    const px::TRGB topLeft = b.Pixel24RGB(0, 0);
    form->Rotate90ccwClick();  // counter-clockwise: the top-left corner goes to the bottom left
    QCOMPARE(b.Width(), 2);
    QVERIFY(b.Pixel24RGB(0, 3) == topLeft);
    form->Rotate90cwClick();
    form->FlipHorizontalClick();
    QVERIFY(b.Pixel24RGB(3, 0) == topLeft);
    form->FlipVerticalClick();
    form->Rotate180Click();
    QVERIFY(b.Pixel24RGB(0, 0) == topLeft);
    const QList<QAction*> items = form->PopupMenu1->actions();
    QCOMPARE(items.size(), 8);
    QCOMPARE(items[0]->text(), QString("Rotate 90 CW"));
    QVERIFY(items[3]->isSeparator());
    QCOMPARE(items[7]->text(), QString("About Tint Roulette"));
  }

  void settingsAreReadAndWritten() {
    QDir(fConfig.path()).mkpath("Velmora");
    const QString ini = fConfig.filePath("Velmora/TintRoulette.ini");
    {
      std::ofstream(ini.toStdString()) << "[Main]\nLeft=0x20\nTop=abc\nWidth=700\nHeight=600\nMaximized=1\n";
      auto form = std::make_unique<TForm1>();
      QCOMPARE(form->geometry(), QRect(32, 0, 700, 600));
      QVERIFY(form->windowState() & Qt::WindowMaximized);
    }
    {
      std::ofstream(ini.toStdString()) << "[Main]\nLeft=50\nTop=60\nWidth=0\nHeight=600\n";
      auto form = std::make_unique<TForm1>();
      QCOMPARE(form->size(), QSize(606, 462));
      QVERIFY(!(form->windowState() & Qt::WindowMaximized));
      form->setGeometry(10, 20, 640, 510);
      form->close();
    }
    std::ifstream in(ini.toStdString());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    QCOMPARE(QString::fromStdString(text), QString("[Main]\nLeft=10\nTop=20\nWidth=640\nHeight=510\nMaximized=0\n\n"));
  }

  void openDialogPreviewsAndDescribesThePicture() {
    app::TOpenImageDialog dialog;
    const QString path = MakePicture(fFiles, "p.bmp", 120, 80, 9);
    dialog.PreviewFile(path);
    QVERIFY(!dialog.PreviewPixmap().isNull());
    const QString info = dialog.InformationText();
    QVERIFY2(info.contains("120 x 80 pixels"), qPrintable(info));
    QVERIFY2(info.contains("16777216 colors (24 bit)"), qPrintable(info));
    QVERIFY2(info.contains("File size: 28 KB"), qPrintable(info));  // 28854 bytes
    // A file it cannot read leaves the preview blank.
    const QString junk = fFiles.filePath("junk.bmp");
    std::ofstream(junk.toStdString()) << "not a picture";
    dialog.PreviewFile(junk);
    QVERIFY(dialog.PreviewPixmap().isNull());
    QCOMPARE(dialog.InformationText(), QString());
    QCOMPARE(app::NameFiltersFromText("All|*.a;*.b;|One (*.c)|*.c"),
             QStringList({"All (*.a *.b)", "One (*.c) (*.c)"}));
  }

  void aFailedSettingsWriteKeepsTheWindowOpen() {
    QTemporaryDir dir;
    // A plain file where the settings folder should be: nothing can be written there.
    const QString blocker = dir.filePath("Velmora");
    std::ofstream(blocker.toStdString()) << "x";
    qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
    auto form = NewForm();
    QCloseEvent event;
    QApplication::sendEvent(form.get(), &event);
    QVERIFY(!event.isAccepted());
    QVERIFY(QString::fromStdString(fLastError).startsWith("Unable to write to "));
    QVERIFY(form->isVisible());
  }
};

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  app::TPxApplication application(argc, argv);
  app::ApplySkin(application);
  Form1Test test;
  return QTest::qExec(&test, argc, argv);
}

#include "form1_tests.moc"
