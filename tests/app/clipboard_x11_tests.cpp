// The desktop clipboard on a real X server (ctest starts this under xvfb-run): the
// window's Copy and a copy with an alpha channel are read back by another program,
// xclip, in every type offered.

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "app/application.h"
#include "app/form1.h"
#include "app/window_test_util.h"
#include "imaging/proc/clipboard.h"
#include "imaging/proc/imageproc.h"

using app::TForm1;

namespace {

// What xclip reads from the clipboard as type; the clipboard's owner (this process)
// serves the request from its event loop meanwhile.
QByteArray ReadClipboard(const QString& type) {
  QProcess xclip;
  xclip.start("xclip", {"-selection", "clipboard", "-t", type, "-o"});
  if (!xclip.waitForStarted(5000)) {
    qWarning() << "xclip does not start:" << xclip.errorString();
    return {};
  }
  QByteArray out;
  QObject::connect(&xclip, &QProcess::readyReadStandardOutput, [&] { out += xclip.readAllStandardOutput(); });
  QElapsedTimer clock;
  clock.start();
  while (xclip.state() != QProcess::NotRunning && clock.elapsed() < 15000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  out += xclip.readAllStandardOutput();
  if (xclip.exitStatus() != QProcess::NormalExit || xclip.exitCode() != 0)
    qWarning() << type << "xclip:" << xclip.readAllStandardError();
  return out;
}

// Where the two pictures differ, if anywhere (QImage in 32-bit colour against a picture).
QString FirstDifference(const QImage& image, px::TPxBitmap& picture) {
  if (image.width() != picture.Width() || image.height() != picture.Height())
    return QString("size %1 x %2").arg(image.width()).arg(image.height());
  for (int y = 0; y < picture.Height(); ++y)
    for (int x = 0; x < picture.Width(); ++x) {
      const QRgb c = image.pixel(x, y);
      const px::TRGB p = picture.PixelAsRGB(x, y);
      if (qRed(c) != p.r || qGreen(c) != p.g || qBlue(c) != p.b || qAlpha(c) != 255)
        return QString("pixel %1, %2").arg(x).arg(y);
    }
  return {};
}

}  // namespace

class ClipboardX11Test : public QObject {
  Q_OBJECT

  QTemporaryDir fDir;
  std::string fLastError;

 private slots:
  void initTestCase() {
    // Errors are recorded, never shown in a box that would wait for a click.
    app::TPxApplication::ShowError() = [this](const std::string& m) { fLastError = m; };
    qputenv("XDG_CONFIG_HOME", fDir.path().toUtf8());
    QCOMPARE(QGuiApplication::platformName(), QString("xcb"));
    QVERIFY(px::PxClipboard() != nullptr);
  }

  // Copy flattens the picture over white and offers it as a BMP file, as a PNG and in
  // the private format; each decodes to the flattened pixels.
  void copyFromTheWindowServesEveryType() {
    // A picture with transparent parts, so that flattening shows.
    const QString path = fDir.filePath("alpha.png");
    {
      px::TImageView view;
      px::TPxBitmap& b = *view.PxBitmap();
      b.Allocate(37, 21, px::px24RGB);
      for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 37; ++x) {
          b.SetPixel24RGB(x, y, px::TRGB{uint8_t(7 * x), uint8_t(11 * y), uint8_t(x * y)});
          b.SetAlpha(x, y, x < 5 ? 0 : 255);
        }
      view.IO()->SaveToFile(path.toStdString());
    }
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    windowtest::AnswerOpenDialog(form, path);
    QTest::mouseClick(form.OpenButton, Qt::LeftButton);
    QCOMPARE(form.ImageView1().PxBitmap()->Width(), 37);
    QTest::mouseClick(form.CopyButton, Qt::LeftButton);
    QCOMPARE(fLastError, std::string());
    px::TPxBitmap& flat = *form.ImageView2().PxBitmap();
    QVERIFY(!flat.HasAlphaChannel());
    QVERIFY(flat.PixelAsRGB(0, 0) == (px::TRGB{255, 255, 255}));  // transparent became white
    QVERIFY(flat.PixelAsRGB(9, 3) == (px::TRGB{63, 33, 27}));

    const QList<QByteArray> targets = ReadClipboard("TARGETS").split('\n');
    for (const char* type : {"image/bmp", "image/png", "application/x-pxbitmap-raw"})
      QVERIFY2(targets.contains(type), type);

    // The bitmap block, byte for byte, behind a BMP file header.
    const QByteArray bmp = ReadClipboard("image/bmp");
    const std::vector<uint8_t> block = px::BuildDIBBlock(flat, 0, 0, 0, 0, 300, 300);
    QCOMPARE(bmp.size(), qsizetype(14 + block.size()));
    QVERIFY(bmp.startsWith("BM"));
    QVERIFY(bmp.mid(14) == QByteArray(reinterpret_cast<const char*>(block.data()), qsizetype(block.size())));
    QCOMPARE(FirstDifference(QImage::fromData(bmp, "BMP"), flat), QString());

    QCOMPARE(FirstDifference(QImage::fromData(ReadClipboard("image/png"), "PNG"), flat), QString());

    const QByteArray raw = ReadClipboard("application/x-pxbitmap-raw");
    px::TPxBitmap back;
    QVERIFY(back.LoadRAWFromBufferOrStream(std::span(reinterpret_cast<const uint8_t*>(raw.data()), size_t(raw.size())),
                                           nullptr));
    QCOMPARE(back.PixelFormat(), px::px24RGB);
    QCOMPARE(FirstDifference(QImage::fromData(bmp, "BMP"), back), QString());
  }

  // A copy of a picture with an alpha channel: the private format brings the alpha back
  // exactly; the bitmap block and the image stay opaque.
  void privateFormatRoundTripsAlpha() {
    px::TPxBitmap picture(19, 6, px::px24RGB);
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 19; ++x) {
        picture.SetPixel24RGB(x, y, px::TRGB{uint8_t(13 * x), uint8_t(40 * y), 99});
        picture.SetAlpha(x, y, uint8_t(x * 13 + y));
      }
    px::TImageProc proc;
    proc.SetAttachedPxBitmap(&picture);
    QVERIFY(proc.CopyToClipboard(true));

    const QByteArray raw = ReadClipboard("application/x-pxbitmap-raw");
    QCOMPARE(raw.size(), qsizetype(picture.CalcRAWSize()));
    px::TPxBitmap back;
    QVERIFY(back.LoadRAWFromBufferOrStream(std::span(reinterpret_cast<const uint8_t*>(raw.data()), size_t(raw.size())),
                                           nullptr));
    QVERIFY(back.HasAlphaChannel());
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 19; ++x) {
        QVERIFY(back.Pixel24RGB(x, y) == picture.Pixel24RGB(x, y));
        QCOMPARE(back.Alpha(x, y), picture.Alpha(x, y));
      }
    QCOMPARE(FirstDifference(QImage::fromData(ReadClipboard("image/png"), "PNG"), picture), QString());
  }

  // Blocks that are not whole bitmap blocks are refused; a copy whose block was refused
  // leaves the clipboard emptied.
  void refusedBlockLeavesTheClipboardEmpty() {
    QGuiApplication::clipboard()->setText("before");
    QTRY_VERIFY(ReadClipboard("TARGETS").contains("UTF8_STRING"));
    app::TQtClipboard clipboard;
    std::vector<uint8_t> block(40 + 12 + 4, 0);
    block[0] = 40, block[4] = 3, block[8] = 2, block[12] = 1, block[14] = 24;  // 3 x 2 needs 24 row bytes
    QVERIFY(!clipboard.SetData(px::CF_DIB, block));                            // not open
    QVERIFY(clipboard.Open());
    QVERIFY(!clipboard.TryOpen());  // already open
    QVERIFY(clipboard.Empty());
    QVERIFY(!clipboard.SetData(px::CF_DIB, block));
    block[14] = 16;
    block.resize(40 + 24 + 4);
    QVERIFY(!clipboard.SetData(px::CF_DIB, block));  // a depth no block has
    QVERIFY(!clipboard.SetData(0x1234, {1, 2}));     // a format nobody registered
    clipboard.Close();
    const QByteArray targets = ReadClipboard("TARGETS");
    QVERIFY2(!targets.contains("UTF8_STRING") && !targets.contains("image/bmp"), targets.constData());
  }
};

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "xcb");
  app::TPxApplication application(argc, argv);
  ClipboardX11Test test;
  return QTest::qExec(&test, argc, argv);
}

#include "clipboard_x11_tests.moc"
