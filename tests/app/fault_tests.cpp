// The window under faults it meets on a user's machine: settings files that are garbage,
// unreadable or in a folder that cannot exist, and a temporary folder nothing can be
// written to.

#include <QApplication>
#include <QTemporaryDir>
#include <QtTest>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "app/application.h"
#include "app/form1.h"
#include "app/open_dialog.h"
#include "app/skin.h"
#include "app/window_test_util.h"
#include "imaging/buffer/settings.h"
#include "imaging/io/imageio.h"
#include "imaging/proc/imageproc.h"
#include "platform/random.h"

using app::TForm1;

namespace {

using windowtest::SamePixels;

// The temporary files this process holds open: they are unlinked at once, so only the
// descriptors still show them.
QStringList OpenTemporaryFiles() {
  QStringList names;
  for (const QFileInfo& fd : QDir("/proc/self/fd").entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
    const QString target = fd.symLinkTarget();
    if (QFileInfo(target).fileName().startsWith("IMG-")) names << target;
  }
  return names;
}

// A folder no file can be created in. Permission bits do not stop the superuser, so for
// it a folder of the kernel's process file system stands in.
QString ReadOnlyFolder(const QTemporaryDir& parent) {
  const QString folder = parent.filePath("read-only");
  QDir().mkpath(folder);
  ::chmod(folder.toLocal8Bit().constData(), 0555);
  const QByteArray probe = (folder + "/probe").toLocal8Bit();
  const int fd = ::open(probe.constData(), O_CREAT | O_EXCL | O_WRONLY, 0600);
  if (fd < 0) return folder;
  ::close(fd);
  ::unlink(probe.constData());
  return "/proc/self/fdinfo";
}

}  // namespace

class FaultTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir fFiles;
  std::string fLastError;

  void Open(TForm1& form, const QString& path) {
    windowtest::AnswerOpenDialog(form, path);
    QTest::mouseClick(form.OpenButton, Qt::LeftButton);
  }

  // A seeded picture saved as a BMP file.
  QString MakePicture(const char* name) {
    px::TImageView view;
    px::TPxBitmap& b = *view.PxBitmap();
    b.Allocate(64, 48, px::px24RGB);
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x) b.SetPixel24RGB(x, y, px::TRGB{uint8_t(x * 4), uint8_t(y * 5), uint8_t(x ^ y)});
    const QString path = fFiles.filePath(name);
    view.IO()->SaveToFile(path.toStdString());
    return path;
  }

 private slots:
  void init() {
    fLastError.clear();
    app::TPxApplication::ShowError() = [this](const std::string& m) { fLastError = m; };
  }

  void badSettingsStartWithDefaultsSilently_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("kind");
    QByteArray binary;
    for (int i = 0; i < 4096; ++i) binary += char((i * 7919) >> 3);
    QTest::newRow("binary garbage") << binary << "file";
    QTest::newRow("garbage after a section") << QByteArray("[Main]\n").append(binary) << "file";
    QTest::newRow("unparsable values")
        << QByteArray("[Main\nLeft=\n[Main]\nWidth=abc\nHeight=0x\nTop=$\nMaximized=1e9\n=\n[]\n") << "file";
    QTest::newRow("one endless line") << QByteArray(8 << 20, 'x') << "file";
    QTest::newRow("bounds past the integer range")
        << QByteArray("[Main]\nLeft=2147483647\nTop=2147483647\nWidth=2147483647\nHeight=2147483647\n") << "file";
    QTest::newRow("a folder where the file should be") << QByteArray() << "folder";
    QTest::newRow("a file where the settings folder should be") << QByteArray() << "blocked";
    QTest::newRow("no folder at all") << QByteArray() << "missing";
  }

  void badSettingsStartWithDefaultsSilently() {
    QFETCH(QByteArray, content);
    QFETCH(QString, kind);
    QTemporaryDir config;
    const QString ini = config.filePath("Velmora/TintRoulette.ini");
    if (kind == "file") {
      QDir(config.path()).mkpath("Velmora");
      std::ofstream(ini.toStdString(), std::ios::binary) << content.toStdString();
    } else if (kind == "folder") {
      QDir(config.path()).mkpath("Velmora/TintRoulette.ini");
    } else if (kind == "blocked") {
      std::ofstream(config.filePath("Velmora").toStdString()) << "x";
    }
    qputenv("XDG_CONFIG_HOME", (kind == "missing" ? config.filePath("no/such/folder") : config.path()).toUtf8());
    auto form = std::make_unique<TForm1>();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QCOMPARE(form->size(), QSize(606, 462));
    QVERIFY(!(form->windowState() & Qt::WindowMaximized));
    QCOMPARE(QString::fromStdString(fLastError), QString());
    // The window works: a picture opens.
    Open(*form, MakePicture("settings.bmp"));
    QVERIFY(form->StartButton->isEnabled());
  }

  // Snapshots and pictures that cannot have their temporary files live in memory; the
  // commands work as before and no file is made anywhere else.
  void unwritableTemporaryFolderFallsBackToMemory() {
    const QString path = MakePicture("temp.bmp");
    px::TImageView stored;
    stored.IO()->LoadFromFile(path.toStdString());
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    // Put back even when a check fails early, so no later test runs with them.
    struct TRestore {
      QByteArray tmp = qgetenv("TMPDIR");
      int64_t minFileSize = px::PxBitmapSettings().DefaultMinFileSize;
      ~TRestore() {
        px::PxBitmapSettings().DefaultMinFileSize = minFileSize;
        if (tmp.isEmpty())
          qunsetenv("TMPDIR");
        else
          qputenv("TMPDIR", tmp);
      }
    } restore;
    // Every picture asks for a temporary file, as a picture larger than memory would.
    px::PxBitmapSettings().DefaultMinFileSize = 0;
    QTemporaryDir writable;
    const QString readOnly = ReadOnlyFolder(writable);

    for (const QString& tmp : {writable.path(), readOnly}) {
      qputenv("TMPDIR", tmp.toUtf8());
      {
        auto form = std::make_unique<TForm1>();
        form->show();
        Open(*form, path);
        px::TPxRandom::Seed() = 11;
        for (int i = 0; i < 3; ++i) QTest::mouseClick(form->StartButton, Qt::LeftButton);
        QVERIFY(form->ImageView1().Proc()->UndoCount() >= 3);
        QVERIFY(!SamePixels(*form->ImageView1().PxBitmap(), *stored.PxBitmap()));
        const QStringList held = OpenTemporaryFiles();
        if (tmp == readOnly) {
          QVERIFY2(held.isEmpty(), qPrintable(held.join(", ")));
        } else {
          // The same steps with a usable folder do make temporary files there.
          QVERIFY(!held.isEmpty());
          for (const QString& name : held) QVERIFY2(name.startsWith(writable.path()), qPrintable(name));
        }
        QTest::mouseClick(form->RevertButton, Qt::LeftButton);
        QVERIFY(SamePixels(*form->ImageView1().PxBitmap(), *stored.PxBitmap()));
        QCOMPARE(form->ImageView1().Proc()->UndoCount(), 0);
        QCOMPARE(QString::fromStdString(fLastError), QString());
      }
      QVERIFY(OpenTemporaryFiles().isEmpty());
    }
  }
};

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  app::TPxApplication application(argc, argv);
  app::ApplySkin(application);
  FaultTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "fault_tests.moc"
