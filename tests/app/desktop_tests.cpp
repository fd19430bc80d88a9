// Keys, undo and redo, dragging, dropping and the open dialog's folder, driven through
// the real window with key, mouse and drop events on the offscreen platform.

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>
#include <QWheelEvent>
#include <QtTest>
#include <fstream>

#include "app/application.h"
#include "app/desktop_input.h"
#include "app/form1.h"
#include "app/skin.h"
#include "app/window_test_util.h"
#include "imaging/io/imageio.h"
#include "imaging/proc/imageproc.h"
#include "platform/inifile.h"
#include "platform/random.h"

using app::TForm1;

namespace {

// A picture whose every pixel tells where it is: red and green the low bits of x and y,
// blue their high bits. Saved as a BMP file.
QString MakePicture(const QString& folder, const char* name, int w, int h) {
  px::TImageView view;
  px::TPxBitmap& b = *view.PxBitmap();
  b.Allocate(w, h, px::px24RGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      b.SetPixel24RGB(x, y, px::TRGB{uint8_t(x), uint8_t(y), uint8_t((x >> 8) * 16 + (y >> 8) + 40)});
  const QString path = QDir(folder).filePath(name);
  view.IO()->SaveToFile(path.toStdString());
  return path;
}

// The picture's bytes row by row, with its size and format: equal only when identical.
QByteArray Bytes(px::TPxBitmap& b) {
  QByteArray bytes = QByteArray::number(b.Width()) + "x" + QByteArray::number(b.Height()) + "/" +
                     QByteArray::number(int(b.PixelFormat())) + ":";
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) {
      const px::TRGB c = b.PixelAsRGB(x, y);
      bytes += char(c.r), bytes += char(c.g), bytes += char(c.b);
    }
  return bytes;
}

void Key(QWidget* to, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(to, key, mods); }

std::unique_ptr<QMimeData> FileDrag(const QString& path) {
  auto data = std::make_unique<QMimeData>();
  data->setUrls({QUrl::fromLocalFile(path)});
  return data;
}

}  // namespace

class DesktopTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir fConfig;
  QTemporaryDir fFiles;
  std::string fLastError;

  std::unique_ptr<TForm1> NewForm() {
    auto form = std::make_unique<TForm1>();
    form->resize(606, 462);
    form->show();
    form->activateWindow();
    [&] { QVERIFY(QTest::qWaitForWindowActive(form.get())); }();
    return form;
  }

  // Opens through Ctrl+O with the dialog answered by the test.
  void Open(TForm1& form, const QString& path) {
    windowtest::AnswerOpenDialog(form, path);
    Key(form.ImageView1Widget, Qt::Key_O, Qt::ControlModifier);
    form.OpenImageDialog1->ExecuteHook = nullptr;
  }

  // Drops a file on the window as the desktop would: enter, move, drop. True when the
  // window took it.
  bool Drop(TForm1& form, const QString& path) {
    const auto data = FileDrag(path);
    const QPoint at = form.ImageView1Widget->geometry().center();
    QDragEnterEvent enter(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form, &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form, &drop);
    if (drop.isAccepted()) QCoreApplication::processEvents();  // the open runs from the message loop
    return drop.isAccepted();
  }

 private slots:
  void init() {
    qputenv("XDG_CONFIG_HOME", fConfig.path().toUtf8());
    QFile::remove(fConfig.filePath("Velmora/TintRoulette.ini"));
    fLastError.clear();
    app::TPxApplication::ShowError() = [this](const std::string& m) { fLastError = m; };
  }

  // Each key does what its button does, and nothing while the button is disabled.
  void keysPressTheirButtonsOnlyWhenEnabled() {
    auto form = NewForm();
    QWidget* view = form->ImageView1Widget;
    bool saveShown = false;
    form->SaveImageDialog1->ExecuteHook = [&](app::TSaveImageDialog&, QString&) { return saveShown = true, false; };
    for (auto [key, mods] : {std::pair{Qt::Key_S, Qt::ControlModifier},
                             {Qt::Key_R, Qt::ControlModifier},
                             {Qt::Key_Plus, Qt::NoModifier},
                             {Qt::Key_F, Qt::NoModifier},
                             {Qt::Key_Z, Qt::ControlModifier}})
      Key(form.get(), key, mods);
    QVERIFY(!saveShown);
    QCOMPARE(form->StatusBar->text(), QString());
    QCOMPARE(form->ImageView1().Proc()->UndoCount(), 0);

    Open(*form, MakePicture(fFiles.path(), "keys.bmp", 200, 100));
    QCOMPARE(form->StatusBar->text(), QString("keys.bmp : 200 x 100 pixels : 300 dpi : 100%"));
    QVERIFY(view->hasFocus());

    struct Case {
      Qt::Key key;
      Qt::KeyboardModifiers mods;
      double zoom;
    } zooms[] = {
        {Qt::Key_Plus, Qt::NoModifier, 110},     {Qt::Key_Equal, Qt::NoModifier, 120},
        {Qt::Key_Plus, Qt::KeypadModifier, 130}, {Qt::Key_Equal, Qt::ControlModifier, 140},
        {Qt::Key_Minus, Qt::NoModifier, 130},    {Qt::Key_Minus, Qt::ControlModifier, 120},
        {Qt::Key_0, Qt::ControlModifier, 100},   {Qt::Key_F, Qt::NoModifier, form->ImageView1().GetFitValue()}};
    for (const Case& c : zooms) {
      Key(view, c.key, c.mods);
      QCOMPARE(form->ImageView1().Zoom(), c.zoom);
      QVERIFY2(form->StatusBar->text().startsWith("  keys.bmp"), qPrintable(form->StatusBar->text()));
    }
    // Ctrl with the wheel zooms as the wheel does.
    Key(view, Qt::Key_0, Qt::ControlModifier);
    const QPointF at(view->width() / 2.0, view->height() / 2.0);
    QWheelEvent wheel(at, view->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::ControlModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(view, &wheel);
    QCOMPARE(form->ImageView1().Zoom(), 92.0);

    Key(view, Qt::Key_R, Qt::ControlModifier);
    QCOMPARE(form->ImageView1().Proc()->UndoCount() > 0, true);
    QVERIFY(form->RevertButton->isEnabled());
    const int afterOne = form->ImageView1().Proc()->UndoCount();
    Key(view, Qt::Key_F5);
    QVERIFY(form->ImageView1().Proc()->UndoCount() > afterOne);

    Key(view, Qt::Key_S, Qt::ControlModifier);
    QVERIFY(saveShown);
    QGuiApplication::clipboard()->clear();
    Key(view, Qt::Key_C, Qt::ControlModifier);
    QVERIFY(!QGuiApplication::clipboard()->image().isNull());
    QCOMPARE(QGuiApplication::clipboard()->image().size(), QSize(200, 100));
    QString printCaption;
    QTimer::singleShot(0, [&] {
      if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
        printCaption = dialog->windowTitle();
        dialog->reject();
      }
    });
    Key(view, Qt::Key_P, Qt::ControlModifier);
    QCOMPARE(printCaption, QString("Print Preview"));
  }

  // Three presses undone give the stored picture back byte for byte and Revert is off
  // again; redo walks forward through the same pictures. A press that changes the
  // channel order takes two snapshots but is one step.
  void undoAndRedoStepThroughPresses() {
    auto form = NewForm();
    QWidget* view = form->ImageView1Widget;
    Open(*form, MakePicture(fFiles.path(), "undo.bmp", 64, 48));
    px::TPxBitmap& picture = *form->ImageView1().PxBitmap();
    px::TImageProc& proc = *form->ImageView1().Proc();
    std::vector<QByteArray> states{Bytes(picture)};
    px::TPxRandom::Seed() = 0;  // presses: hue 0 (no swap), hue 154 with "BRG", then a third
    int snapshots = 0;
    for (int i = 0; i < 3; ++i) {
      const int swap = form->Randomizer().RandomSwapTrackbar.Position();
      QTest::mouseClick(form->StartButton, Qt::LeftButton);
      snapshots += form->Randomizer().RandomSwapTrackbar.Position() != swap ? 2 : 1;
      states.push_back(Bytes(picture));
    }
    QCOMPARE(snapshots >= 4, true);
    QCOMPARE(proc.UndoCount(), snapshots);                      // the store holds what it always held
    QVERIFY(states[2] != states[1] && states[3] != states[2]);  // the first press turns the hue by 0

    for (int i = 2; i >= 0; --i) {
      Key(view, Qt::Key_Z, Qt::ControlModifier);
      QVERIFY2(Bytes(picture) == states[size_t(i)], qPrintable(QString("after undo to %1").arg(i)));
      QCOMPARE(form->RevertButton->isEnabled(), i > 0);
    }
    Key(view, Qt::Key_Z, Qt::ControlModifier);  // nothing left to undo
    QVERIFY(Bytes(picture) == states[0]);
    QCOMPARE(proc.UndoCount(), 0);

    Key(view, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(Bytes(picture) == states[1]);
    QVERIFY(form->RevertButton->isEnabled());
    Key(view, Qt::Key_Y, Qt::ControlModifier);
    Key(view, Qt::Key_Y, Qt::ControlModifier);
    QVERIFY(Bytes(picture) == states[3]);
    Key(view, Qt::Key_Y, Qt::ControlModifier);  // nothing left to redo
    QVERIFY(Bytes(picture) == states[3]);

    // A rotation from the menu is a step too; a new step ends the redo line.
    Key(view, Qt::Key_Z, Qt::ControlModifier);
    QAction* rotate = form->PopupMenu1->actions()[0];
    rotate->trigger();
    QCOMPARE(picture.Width(), 48);
    Key(view, Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(picture.Width(), 48);
    Key(view, Qt::Key_Z, Qt::ControlModifier);
    QVERIFY(Bytes(picture) == states[2]);

    // Revert empties the history with the store.
    QTest::mouseClick(form->RevertButton, Qt::LeftButton);
    Key(view, Qt::Key_Z, Qt::ControlModifier);
    QVERIFY(Bytes(picture) == states[0]);
    QVERIFY(!form->RevertButton->isEnabled());
  }

  // A picture larger than the view follows the left button, and the keys scroll it.
  // Checked on the screen: what was at a point is where the mouse took it.
  void dragAndKeysMoveALargePicture() {
    auto form = NewForm();
    QWidget* widget = form->ImageView1Widget;
    px::TImageView& view = form->ImageView1();
    Open(*form, MakePicture(fFiles.path(), "large.bmp", 1600, 1200));
    Key(widget, Qt::Key_0, Qt::ControlModifier);
    QCOMPARE(view.Zoom(), 100.0);
    QVERIFY(view.ViewX() > 0);  // zoomed about the centre
    Key(widget, Qt::Key_Home);
    QCOMPARE(view.ViewX(), 0);
    QCOMPARE(view.ViewY(), 0);
    const QImage before = widget->grab().toImage();
    const QPoint from(300, 200), to(180, 130);
    QTest::mousePress(widget, Qt::LeftButton, Qt::NoModifier, from);
    QCOMPARE(widget->cursor().shape(), Qt::ClosedHandCursor);
    QTest::mouseMove(widget, QPoint(250, 160));
    QTest::mouseMove(widget, to);
    QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, to);
    QCOMPARE(widget->cursor().shape(), Qt::ArrowCursor);
    QCOMPARE(view.ViewX(), 120);
    QCOMPARE(view.ViewY(), 70);
    const QImage after = widget->grab().toImage();
    for (QPoint p : {QPoint(10, 10), QPoint(200, 150), QPoint(400, 250)})
      QCOMPARE(after.pixelColor(p), before.pixelColor(p + QPoint(120, 70)));
    // Dragging past the edge stops at it.
    QTest::mousePress(widget, Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    QTest::mouseMove(widget, QPoint(400, 300));
    QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, QPoint(400, 300));
    QCOMPARE(view.ViewX(), 0);
    QCOMPARE(view.ViewY(), 0);

    const int stepX = view.ClientWidth() / 10, stepY = view.ClientHeight() / 10;
    Key(widget, Qt::Key_Right);
    Key(widget, Qt::Key_Right);
    Key(widget, Qt::Key_Down);
    QCOMPARE(view.ViewX(), 2 * stepX);
    QCOMPARE(view.ViewY(), stepY);
    Key(widget, Qt::Key_Left);
    Key(widget, Qt::Key_PageDown);
    QCOMPARE(view.ViewX(), stepX);
    QCOMPARE(view.ViewY(), stepY + view.ClientHeight());
    int mx = 0, my = 0;
    view.GetMaxViewXY(mx, my);
    Key(widget, Qt::Key_End);
    QCOMPARE(view.ViewX(), mx);
    QCOMPARE(view.ViewY(), my);
    Key(widget, Qt::Key_PageUp);
    QCOMPARE(view.ViewY(), my - view.ClientHeight());
    Key(widget, Qt::Key_Home);
    QCOMPARE(view.ViewX(), 0);
    QCOMPARE(view.ViewY(), 0);
    // A picture that fits is not dragged.
    Key(widget, Qt::Key_F);
    QTest::mousePress(widget, Qt::LeftButton, Qt::NoModifier, from);
    QCOMPARE(widget->cursor().shape(), Qt::ArrowCursor);
    QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, from);
  }

  // A dropped picture opens as Open opens it: status line, buttons, history cleared,
  // and the open dialog starts in its folder from then on, also after a restart.
  void aDroppedFileOpensAsOpenDoes() {
    auto form = NewForm();
    Open(*form, MakePicture(fFiles.path(), "first.bmp", 40, 30));
    Key(form->ImageView1Widget, Qt::Key_R, Qt::ControlModifier);
    QVERIFY(form->RevertButton->isEnabled());

    QTemporaryDir other;
    const QString dropped = MakePicture(other.path(), "dropped.bmp", 300, 200);
    std::ofstream(QDir(other.path()).filePath("notes.txt").toStdString()) << "not a picture";
    QVERIFY(!Drop(*form, QDir(other.path()).filePath("notes.txt")));
    QVERIFY(Drop(*form, dropped));
    QCOMPARE(form->StatusBar->text(), QString("dropped.bmp : 300 x 200 pixels : 300 dpi : 100%"));
    QVERIFY(!form->RevertButton->isEnabled());
    QVERIFY(form->StartButton->isEnabled());
    QCOMPARE(form->ImageView1().Proc()->UndoCount(), 0);
    QCOMPARE(form->ImageView1().PxBitmap()->Width(), 300);
    QCOMPARE(form->OpenImageDialog1->FileName(), dropped);
    // Revert reloads the dropped file.
    Key(form->ImageView1Widget, Qt::Key_R, Qt::ControlModifier);
    QTest::mouseClick(form->RevertButton, Qt::LeftButton);
    QCOMPARE(form->ImageView1().PxBitmap()->Width(), 300);
    form->close();
    form.reset();

    // The next start: the dialog starts in the dropped file's folder; the window's own
    // settings keys are as they always were.
    auto again = NewForm();
    QString shownIn;
    again->OpenImageDialog1->ExecuteHook = [&](QString&) {
      shownIn = again->OpenImageDialog1->directory().absolutePath();
      return false;
    };
    Key(again.get(), Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(shownIn, QDir(other.path()).absolutePath());
    const px::TIniFile ini(px::SettingsFileName());
    QCOMPARE(QString::fromStdString(ini.ReadString("Open", "LastFolder", "")), QDir(other.path()).absolutePath());
    QVERIFY(ini.ReadInteger("Main", "Width", 0) > 0);
  }

  // Tab reaches the toolbar and the focused button is marked.
  void tabMarksTheFocusedButton() {
    auto form = NewForm();
    Open(*form, MakePicture(fFiles.path(), "tab.bmp", 40, 30));
    QVERIFY(form->ImageView1Widget->hasFocus());
    const QImage plain = form->OpenButton->grab().toImage();
    Key(form->ImageView1Widget, Qt::Key_Tab);
    QVERIFY(form->OpenButton->hasFocus());
    const QImage marked = form->OpenButton->grab().toImage();
    QCOMPARE(marked.pixelColor(marked.width() / 2, 0), QColor(0x2f, 0x6f, 0xc2));
    QVERIFY(plain.pixelColor(plain.width() / 2, 0) != QColor(0x2f, 0x6f, 0xc2));
    Key(form->OpenButton, Qt::Key_Tab);
    QVERIFY(form->SaveButton->hasFocus());
  }
};

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  app::TPxApplication application(argc, argv);
  app::ApplySkin(application);
  DesktopTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "desktop_tests.moc"
