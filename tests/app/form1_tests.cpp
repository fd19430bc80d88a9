// The main window through its real widgets and handlers, on the offscreen platform.

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QListView>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <QtTest>
#include <fstream>

#include "app/application.h"
#include "app/form1.h"
#include "app/gui_main.h"
#include "app/hint_window.h"
#include "app/open_dialog.h"
#include "app/qt_image.h"
#include "app/skin.h"
#include "app/window_test_util.h"
#include "imaging/io/imageio.h"
#include "imaging/proc/imageproc.h"
#include "platform/random.h"

using app::TForm1;

namespace {

using windowtest::SamePixels;

// A seeded photograph-like picture saved as a BMP file.
QString MakePicture(const QTemporaryDir& dir, const char* name, int w, int h, uint32_t seed) {
  // Draws into an off-screen image view and saves it through that view's own writer, so the file's
  // format comes from the name's extension.
  px::TImageView view;
  px::TPxBitmap& b = *view.PxBitmap();
  b.Allocate(w, h, px::px24RGB);
  // Each pixel advances a 32-bit linear congruential state that wraps on overflow, so the same
  // seed always gives the same picture, and different seeds give different noise on top of the
  // same x and y gradients.
  uint32_t s = seed;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      s = s * 1664525u + 1013904223u;
      // Only the top four and top eight bits of the state are used, so the red channel varies by
      // at most 15 around x * 3 and the blue channel is scrambled harder; the uint8_t casts wrap
      // values above 255.
      b.SetPixel24RGB(x, y, px::TRGB{uint8_t(x * 3 + (s >> 28)), uint8_t(y * 5), uint8_t((x + y) ^ (s >> 24))});
    }
  // The file lands in the given temporary folder, so it is removed with that folder when the test
  // object goes.
  const QString path = dir.filePath(name);
  view.IO()->SaveToFile(path.toStdString());
  return path;
}

// The four colours of MakeAnimation's frames; frame i is filled with colour i % 4.
const QColor kFrameColours[4] = {QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255), QColor(255, 255, 0)};

// An 8 x 8 GIF of `frames` frames, each one colour, written byte by byte so that the
// test does not depend on a multi-frame writer. Each pixel is coded as a clear code and
// its index, so the 3-bit code width never grows.
QString MakeAnimation(const QTemporaryDir& dir, const char* name, int frames) {
  // With a side of 8, each frame has 64 pixels; 64 pixels give 128 codes plus one end code, 387
  // bits, packed into 49 bytes.
  constexpr int kSide = 8;
  std::string gif = "GIF89a";
  // Writes a 16-bit value low byte first, as GIF requires; 8 becomes the bytes 0x08 0x00.
  auto u16 = [&gif](int v) { gif += char(v & 0xFF), gif += char(v >> 8); };
  u16(kSide), u16(kSide);
  gif += char(0x91), gif += char(0), gif += char(0);  // global table of 4 colours
  // The global table holds exactly the four entries of kFrameColours, so index i in the pixel data
  // means kFrameColours[i].
  for (const QColor& c : kFrameColours) gif += char(c.red()), gif += char(c.green()), gif += char(c.blue());
  for (int f = 0; f < frames; ++f) {
    // Each frame gets its own graphic control block with a zero delay, so any pacing of playback
    // comes from the dialog, not from the file.
    gif += std::string("\x21\xF9\x04\x04", 4), u16(0), gif += std::string("\0\0", 2);  // delay 0
    // Image descriptor: each frame covers the whole 8 x 8 area at offset 0,0 and has no local
    // colour table, so it uses the global one.
    gif += char(0x2C), u16(0), u16(0), u16(kSide), u16(kSide), gif += char(0);
    std::string data;
    uint32_t bits = 0;
    int count = 0;
    // Packs 3-bit codes from the least significant bit up and moves each complete byte into data;
    // bits left over wait in `bits` for the next code.
    auto code = [&](int c) {
      bits |= uint32_t(c) << count;
      for (count += 3; count >= 8; count -= 8, bits >>= 8) data += char(bits & 0xFF);
    };
    // With a minimum code size of 2, code 4 is the clear code and code 5 ends the data; a clear
    // before every index keeps the decoder's table from ever reaching the size that would widen
    // codes past 3 bits.
    for (int i = 0; i < kSide * kSide; ++i) code(4), code(f % 4);
    code(5);
    // Flushes the last partial byte; for 387 bits the final byte carries 3 bits and zero padding.
    if (count > 0) data += char(bits & 0xFF);
    gif += char(2);  // minimum code size
    // GIF data goes out in sub-blocks of at most 255 bytes, each led by its length; the 49 bytes
    // here fit in one, and the zero byte after the loop ends the frame's data.
    for (size_t at = 0; at < data.size(); at += 255) {
      const std::string block = data.substr(at, 255);
      gif += char(block.size()), gif += block;
    }
    gif += char(0);
  }
  // The trailer byte ends the file after the last frame.
  gif += char(0x3B);
  const QString path = dir.filePath(name);
  // Binary mode keeps every byte exactly as built, including zeros and bytes above 0x7F.
  std::ofstream(path.toStdString(), std::ios::binary) << gif;
  return path;
}

// Frames and pages here are filled with one colour, so the centre pixel stands for the whole
// image; on an 8 x 8 frame it is pixel (4, 4).
QColor CentreColour(const QImage& image) { return image.pixelColor(image.width() / 2, image.height() / 2); }
QColor CentreColour(const QPixmap& pixmap) { return CentreColour(pixmap.toImage()); }

}  // namespace

// Each private slot is one test; QtTest runs init before every slot, so each test starts with no
// settings file, a fresh capture of errors and its own window.
class Form1Test : public QObject {
  Q_OBJECT

 private:
  // Points XDG_CONFIG_HOME away from the user's own settings for the whole run; init empties it of
  // the settings file before each test.
  QTemporaryDir fConfig;
  // Holds the pictures the tests make; several tests reuse names, so a later MakePicture
  // overwrites an earlier file of the same name.
  QTemporaryDir fFiles;
  // Receives the text TPxApplication would show to the user, so the tests can compare it instead
  // of facing a modal message.
  std::string fLastError;

  // Resizes to the window's minimum before showing, so tests that read zoom, fit or layout start
  // from the same window size whatever the settings say.
  std::unique_ptr<TForm1> NewForm() {
    auto form = std::make_unique<TForm1>();
    form->resize(606, 462);
    form->show();
    return form;
  }

  // The dialog's answer is set up before the click, because the click opens the dialog and the
  // handler continues with whatever file it returns.
  void Open(TForm1& form, const QString& path) {
    windowtest::AnswerOpenDialog(form, path);
    QTest::mouseClick(form.OpenButton, Qt::LeftButton);
  }

 private slots:
  void init() {
    // Set in init as well as in aFailedSettingsWriteKeepsTheWindowOpen, which points it elsewhere,
    // so each following test reads from fConfig again.
    qputenv("XDG_CONFIG_HOME", fConfig.path().toUtf8());
    QFile::remove(fConfig.filePath("Velmora/TintRoulette.ini"));
    fLastError.clear();
    // Replaces the error display for every test; without it an error would wait for a user to
    // close a message box.
    app::TPxApplication::ShowError() = [this](const std::string& m) { fLastError = m; };
  }

  // Before any picture, only Open may be used; every command that needs a picture is disabled and
  // the status line is empty.
  void startState() {
    auto form = NewForm();
    QCOMPARE(form->windowTitle(), QString("Tint Roulette"));
    QVERIFY(form->OpenButton->isEnabled());
    for (QToolButton* b :
         {form->SaveButton, form->PrintButton, form->CopyButton, form->ZoomInButton, form->ZoomOutButton,
          form->Zoom100Button, form->ZoomFitButton, form->RevertButton, form->StartButton})
      QVERIFY2(!b->isEnabled(), qPrintable(b->text()));
    QCOMPARE(form->StatusBar->text(), QString());
    QVERIFY(!form->ImageView1Widget->isEnabled());
    QCOMPARE(form->minimumSize(), QSize(606, 462));
    QCOMPARE(form->StartButton->text(), QString("Randomize"));
    QCOMPARE(form->ZoomInButton->toolTip(), QString("Zoom In"));
    // The Randomize button's place is checked to the pixel, so layout changes to the toolbar show
    // up here.
    QCOMPARE(form->StartButton->geometry(), QRect(490, 3, 107, 45));
    QCOMPARE(form->ImageView1().ScrollBars(), px::ssNone);
    QCOMPARE(form->ImageView1().Proc()->UndoLimit(), 25);
  }

  void openWritesTheStatusLineAndEnablesTheButtons() {
    auto form = NewForm();
    const QString path = MakePicture(fFiles, "small.bmp", 120, 80, 1);
    Open(*form, path);
    // The status line gives name, size, resolution and zoom, separated by " : ".
    QCOMPARE(form->StatusBar->text(), QString("small.bmp : 120 x 80 pixels : 300 dpi : 100%"));
    QVERIFY(form->ImageView1Widget->isEnabled());
    QVERIFY(form->StartButton->isEnabled());
    // Revert stays disabled right after opening, as there is nothing yet to undo.
    QVERIFY(!form->RevertButton->isEnabled());
    QCOMPARE(form->ImageView1().BackgroundStyle(), px::pxbsSoftShadow);
    QCOMPARE(form->ImageView1().Zoom(), 100.0);
  }

  // A reader's failure reaches the user as the file's name followed by the reader's own reason.
  void theErrorOfAFileThatGivesNoPictureNamesTheReadersReason() {
    auto form = NewForm();
    const QString path = fFiles.filePath("cut.pcx");
    // Three bytes are far shorter than a PCX header, so the reader stops at the header.
    std::ofstream(path.toStdString(), std::ios::binary) << std::string("\x0A\x05\x01", 3);  // a header cut short
    Open(*form, path);
    QCOMPARE(QString::fromStdString(fLastError), QString("Cannot open \"cut.pcx\": PCX: file shorter than its header"));
    // Cleared so the next check proves the good file raises nothing, rather than seeing the
    // earlier message.
    fLastError.clear();
    Open(*form, MakePicture(fFiles, "fine.bmp", 20, 10, 5));
    QCOMPARE(fLastError, std::string());
  }

  // A 2000-pixel-wide picture cannot fit a 606-pixel window at 100%, so opening picks the fit
  // value.
  void largePicturesAreFitted() {
    auto form = NewForm();
    const QString path = MakePicture(fFiles, "wide.bmp", 2000, 100, 2);
    Open(*form, path);
    QVERIFY(form->ImageView1().Zoom() < 100);
    QCOMPARE(form->ImageView1().Zoom(), form->ImageView1().GetFitValue());
  }

  // Twelve presses are more than enough to reach the floor, so the last presses test that zoom
  // stays at 10.
  void zoomOutStopsAtTen() {
    auto form = NewForm();
    Open(*form, MakePicture(fFiles, "z.bmp", 50, 40, 3));
    for (int i = 0; i < 12; ++i) QTest::mouseClick(form->ZoomOutButton, Qt::LeftButton);
    QCOMPARE(form->ImageView1().Zoom(), 10.0);
    // At 10% the expected status line starts with two spaces, unlike the one at 100%.
    QCOMPARE(form->StatusBar->text(), QString("  z.bmp : 50 x 40 pixels : 300 dpi : 10%"));
    // One step in from 10 lands at 20, so zoom-in from the floor does not undo a percentage step.
    QTest::mouseClick(form->ZoomInButton, Qt::LeftButton);
    QCOMPARE(form->ImageView1().Zoom(), 20.0);
  }

  // A single notch of 120 upward zooms out by 8%: 100 becomes 92, and the status line follows at
  // once.
  void wheelNotchZoomsAndWritesTheStatusLine() {
    auto form = NewForm();
    Open(*form, MakePicture(fFiles, "w.bmp", 50, 40, 4));
    QWidget* view = form->ImageView1Widget;
    const QPointF at(view->width() / 2.0, view->height() / 2.0);
    // The pixel delta is empty and the angle delta is one notch, as a mouse wheel sends them.
    QWheelEvent away(at, view->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(view, &away);
    QCOMPARE(form->ImageView1().Zoom(), 92.0);
    QCOMPARE(form->StatusBar->text(), QString("w.bmp : 50 x 40 pixels : 300 dpi : 92%"));
  }

  // With the seed at 0 the first two presses draw fixed values; the reference view repeats the
  // same operations on the same file, so its pixels must match the window's after each press.
  void randomizeFromSeedZero() {
    auto form = NewForm();
    const QString path = MakePicture(fFiles, "r.bmp", 40, 30, 5);
    Open(*form, path);
    // The same presses through the classes directly.
    px::TImageView reference;
    reference.IO()->LoadFromFile(path.toStdString());
    // The reference keeps its picture between steps, so each reference call builds on the previous
    // one, just as the window's presses do.
    px::TImageProc& proc = *reference.Proc();

    px::TPxRandom::Seed() = 0;
    QTest::mouseClick(form->StartButton, Qt::LeftButton);
    // The first press draws a hue of 0 and no swap, so only a hue step of 0 is applied.
    QCOMPARE(form->Randomizer().RandomTrackbar.Position(), 0);
    QCOMPARE(form->Randomizer().RandomSwapTrackbar.Position(), 0);
    proc.HSLvar(0, 0, 0);
    QVERIFY(SamePixels(*form->ImageView1().PxBitmap(), *reference.PxBitmap()));
    QVERIFY(form->RevertButton->isEnabled());
    QCOMPARE(form->StartButton->text(), QString("Randomize"));

    QTest::mouseClick(form->StartButton, Qt::LeftButton);
    // The second press draws hue 154 and swap 1, so the channels are reordered before the hue
    // changes.
    QCOMPARE(form->Randomizer().RandomTrackbar.Position(), 154);
    QCOMPARE(form->Randomizer().RandomSwapTrackbar.Position(), 1);
    proc.DisposeChannels("BRG");
    proc.HSLvar(154, 0, 0);
    QVERIFY(SamePixels(*form->ImageView1().PxBitmap(), *reference.PxBitmap()));
    // The first press added one undo step and the second two, which makes three.
    QCOMPARE(form->ImageView1().Proc()->UndoCount(), 3);  // hue, channel order, hue
  }

  // One press, a rotation and a zoom-in, then Revert; the pixels come back from the file while
  // zoom and status line stay as they were before Revert.
  void revertRestoresTheFileAndKeepsTheZoom() {
    auto form = NewForm();
    const QString path = MakePicture(fFiles, "v.bmp", 40, 30, 6);
    Open(*form, path);
    px::TImageView stored;
    stored.IO()->LoadFromFile(path.toStdString());
    px::TPxRandom::Seed() = 7;
    QTest::mouseClick(form->StartButton, Qt::LeftButton);
    form->Rotate90cwClick();
    // The 40 x 30 picture turned a quarter is 30 wide, which proves the rotation took place before
    // Revert.
    QCOMPARE(form->ImageView1().PxBitmap()->Width(), 30);
    QTest::mouseClick(form->ZoomInButton, Qt::LeftButton);
    const QString status = form->StatusBar->text();
    QTest::mouseClick(form->RevertButton, Qt::LeftButton);
    QVERIFY(SamePixels(*form->ImageView1().PxBitmap(), *stored.PxBitmap()));
    // Zoom went from 100 to 110 with one press of Zoom In and Revert leaves it there.
    QCOMPARE(form->ImageView1().Zoom(), 110.0);
    QCOMPARE(form->StatusBar->text(), status);
    QVERIFY(!form->RevertButton->isEnabled());
    // Revert empties the undo store, not just steps back through it.
    QCOMPARE(form->ImageView1().Proc()->UndoCount(), 0);
  }

  // Revert reads the file again; when the file has gone, the window ends as after a failed Open,
  // with no picture and no commands that need one.
  void aRevertThatCannotReadTheFileLeavesNoPicture() {
    auto form = NewForm();
    const QString path = MakePicture(fFiles, "gone.bmp", 40, 30, 6);
    Open(*form, path);
    QTest::mouseClick(form->StartButton, Qt::LeftButton);
    // Checked so the test fails plainly if the file could not be removed, rather than at the later
    // checks.
    QVERIFY(QFile::remove(path));
    QTest::mouseClick(form->RevertButton, Qt::LeftButton);
    QVERIFY2(QString::fromStdString(fLastError).contains("gone.bmp"), fLastError.c_str());
    QVERIFY(form->ImageView1().PxBitmap()->IsEmpty());
    QVERIFY(!form->RevertButton->isEnabled());
    QVERIFY(!form->StartButton->isEnabled());
    QVERIFY(!form->SaveButton->isEnabled());
    QCOMPARE(form->StatusBar->text(), QString());
  }

  // On a 4 x 2 picture the top-left pixel's new place shows each turn or flip; the final checks
  // walk its path back to (0, 0).
  void contextMenuRotatesAndFlips() {
    auto form = NewForm();
    Open(*form, MakePicture(fFiles, "m.bmp", 4, 2, 8));
    px::TPxBitmap& b = *form->ImageView1().PxBitmap();
    const px::TRGB topLeft = b.Pixel24RGB(0, 0);
    form->Rotate90ccwClick();  // counter-clockwise: the top-left corner goes to the bottom left
    QCOMPARE(b.Width(), 2);
    // After the turn the picture is 2 x 4, so the bottom-left pixel is (0, 3).
    QVERIFY(b.Pixel24RGB(0, 3) == topLeft);
    form->Rotate90cwClick();
    form->FlipHorizontalClick();
    // Clockwise restores the 4 x 2 picture, and the horizontal flip sends (0, 0) to (3, 0).
    QVERIFY(b.Pixel24RGB(3, 0) == topLeft);
    form->FlipVerticalClick();
    form->Rotate180Click();
    // The vertical flip moves it to (3, 1), and the half turn to (4 - 1 - 3, 2 - 1 - 1), which is
    // (0, 0).
    QVERIFY(b.Pixel24RGB(0, 0) == topLeft);
    const QList<QAction*> items = form->PopupMenu1->actions();
    // Ten entries: the checks fix the first rotation, the separators at 3 and 8, Cut at 7 and
    // About last.
    QCOMPARE(items.size(), 10);
    QCOMPARE(items[0]->text(), QString("Rotate 90 CW"));
    QVERIFY(items[3]->isSeparator());
    QCOMPARE(items[7], form->Cut1);
    QCOMPARE(items[7]->text(), QString("Cut"));
    QVERIFY(items[8]->isSeparator());
    QCOMPARE(items[9]->text(), QString("About Tint Roulette"));
  }

  // The program makes no selection, so the menu's Cut is greyed and its handler changes
  // nothing: not the clipboard, not the picture, not the undo store.
  void cutWithoutASelectionDoesNothing() {
    auto form = NewForm();
    Open(*form, MakePicture(fFiles, "c.bmp", 6, 4, 3));
    QGuiApplication::clipboard()->setText("kept");
    // A copy of the pixels before the click, so later changes to the view's bitmap cannot alter
    // what is compared.
    px::TPxBitmap before(*form->ImageView1().PxBitmap());
    // Through the window, as the desktop delivers it, so that the click opens the menu.
    QTest::mouseClick(form->windowHandle(), Qt::RightButton, {},
                      form->ImageView1Widget->mapTo(form.get(), QPoint(30, 30)));
    // The menu may appear after the event loop runs, so the check retries until it is visible or
    // times out.
    QTRY_VERIFY(form->PopupMenu1->isVisible());
    QVERIFY(!form->Cut1->isEnabled());
    // The click on the greyed item must do nothing; closing the menu afterwards stops it lingering
    // into the direct call.
    QTest::mouseClick(form->PopupMenu1, Qt::LeftButton, {}, form->PopupMenu1->actionGeometry(form->Cut1).center());
    form->PopupMenu1->close();
    // Calls the handler directly as well, since the disabled item may never reach it.
    form->Cut1Click();
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("kept"));
    QVERIFY(SamePixels(*form->ImageView1().PxBitmap(), before));
    QCOMPARE(form->ImageView1().Proc()->UndoCount(), 0);
  }

  // Reading takes 0x20 as 32, an unreadable Top as 0 and Maximized=1 as maximized; a zero width
  // makes the whole stored size fall back to the minimum; closing writes all fields in a fixed
  // order.
  void settingsAreReadAndWritten() {
    QDir(fConfig.path()).mkpath("Velmora");
    const QString ini = fConfig.filePath("Velmora/TintRoulette.ini");
    {
      std::ofstream(ini.toStdString()) << "[Main]\nLeft=0x20\nTop=abc\nWidth=700\nHeight=600\nMaximized=1\n";
      auto form = std::make_unique<TForm1>();
      // The window is not shown, so its geometry is the stored one, with Left read as hexadecimal
      // 32 and Top falling back to 0.
      QCOMPARE(form->geometry(), QRect(32, 0, 700, 600));
      QVERIFY(form->windowState() & Qt::WindowMaximized);
    }
    {
      std::ofstream(ini.toStdString()) << "[Main]\nLeft=50\nTop=60\nWidth=0\nHeight=600\n";
      auto form = std::make_unique<TForm1>();
      // Width=0 is rejected, and the size falls back to 606 x 462 even though Height=600 was
      // valid.
      QCOMPARE(form->size(), QSize(606, 462));
      QVERIFY(!(form->windowState() & Qt::WindowMaximized));
      form->setGeometry(10, 20, 640, 510);
      // Closing is what writes the settings; the expected file then has exactly the geometry set
      // just before, Maximized=0 and a trailing blank line.
      form->close();
    }
    std::ifstream in(ini.toStdString());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    QCOMPARE(QString::fromStdString(text), QString("[Main]\nLeft=10\nTop=20\nWidth=640\nHeight=510\nMaximized=0\n\n"));
  }

  // Calls the preview directly, without showing the dialog, and reads the panel's text.
  void openDialogPreviewsAndDescribesThePicture() {
    app::TOpenImageDialog dialog;
    const QString path = MakePicture(fFiles, "p.bmp", 120, 80, 9);
    dialog.PreviewFile(path);
    QVERIFY(!dialog.PreviewPixmap().isNull());
    const QString info = dialog.InformationText();
    QVERIFY2(info.contains("120 x 80 pixels"), qPrintable(info));
    QVERIFY2(info.contains("16777216 colors (24 bit)"), qPrintable(info));
    // A 120 x 80 picture at 24 bits has 360-byte rows, 28800 bytes of pixels plus a 54-byte
    // header, 28854 bytes, which the panel shows as 28 KB after dividing by 1024.
    QVERIFY2(info.contains("File size: 28 KB"), qPrintable(info));  // 28854 bytes
    // A file it cannot read leaves the preview blank.
    const QString junk = fFiles.filePath("junk.bmp");
    std::ofstream(junk.toStdString()) << "not a picture";
    dialog.PreviewFile(junk);
    QVERIFY(dialog.PreviewPixmap().isNull());
    QCOMPARE(dialog.InformationText(), QString());
    // Text is split at | into pairs of description and patterns; semicolons become spaces, the
    // empty pattern after the last semicolon is dropped, and a description that already has
    // brackets still gets the patterns added.
    QCOMPARE(app::NameFiltersFromText("All|*.a;*.b;|One (*.c)|*.c"), QStringList({"All (*.a *.b)", "One (*.c) (*.c)"}));
  }

  // The preview decodes a large JPEG at a reduced size; the panel gives the file's own size.
  void openDialogDescribesTheFilesOwnSizeAndPreviewsOnlyWhenChecked() {
    // The JPEG is written and its view destroyed before the dialog opens, so the file is complete
    // when the dialog reads it.
    const QString path = fFiles.filePath("large.jpg");
    {
      px::TImageView v;
      v.PxBitmap()->Allocate(1760, 1320, px::px24RGB);
      v.PxBitmap()->Fill(0x204080);
      v.IO()->SaveToFile(path.toStdString());
    }
    app::TOpenImageDialog dialog;
    dialog.setDirectory(fFiles.path());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCheckBox* preview = dialog.PreviewCheckBox();
    QVERIFY(preview->isChecked());
    // The user clicks the file in the list.
    auto* list = dialog.findChild<QListView*>("listView");
    QVERIFY(list);
    // The list fills in the background, so the search retries until the name is there; then it
    // scrolls the row into view and clicks its centre.
    auto pick = [list](const QString& name) {
      QModelIndex found;
      QTRY_VERIFY(([&] {
        for (int r = 0; r < list->model()->rowCount(list->rootIndex()); ++r) {
          const QModelIndex i = list->model()->index(r, 0, list->rootIndex());
          if (i.data().toString() == name) found = i;
        }
        return found.isValid();
      }()));
      list->scrollTo(found);
      QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(found).center());
    };
    pick("large.jpg");
    // The preview arrives after the click has been handled, so the check retries; on failure the
    // panel's text is printed.
    QTRY_VERIFY2(!dialog.PreviewPixmap().isNull(), qPrintable(dialog.InformationText()));
    const QString info = dialog.InformationText();
    QVERIFY2(info.contains("1760 x 1320 pixels"), qPrintable(info));
    // 1760 pixels at 3 bytes give 5280 bytes a row; times 1320 rows that is 6969600 bytes, which
    // divided by 1024 rounds down to 6806 KB.
    QVERIFY2(info.contains("Memory: 6806 KB"), qPrintable(info));  // 5280 bytes a row
    // Unchecked: the preview goes blank and stays so while files are selected.
    QTest::mouseClick(preview, Qt::LeftButton, {}, QPoint(6, preview->height() / 2));
    QVERIFY(!preview->isChecked());
    QVERIFY(dialog.PreviewPixmap().isNull());
    QCOMPARE(dialog.InformationText(), QString());
    const QString other = MakePicture(fFiles, "other.bmp", 30, 20, 14);
    pick("other.bmp");
    // Gives any late preview time to arrive, so a preview made while unchecked would be caught.
    QTest::qWait(100);
    QVERIFY(dialog.PreviewPixmap().isNull());
    // Checked again: the selected file shows at once.
    QTest::mouseClick(preview, Qt::LeftButton, {}, QPoint(6, preview->height() / 2));
    // No retry here: checking the box must preview the selected file at once.
    QVERIFY(!dialog.PreviewPixmap().isNull());
    QVERIFY2(dialog.InformationText().contains("30 x 20 pixels"), qPrintable(dialog.InformationText()));
  }

  // A 30-frame GIF fills a strip of thumbnails; only the cells the strip paints are decoded, and a
  // click on a cell shows that frame in the large preview.
  void openDialogShowsEveryFrameAsAThumbnailLoadedWhenSeen() {
    const QString path = MakeAnimation(fFiles, "thirty.gif", 30);
    app::TOpenImageDialog dialog;
    QVERIFY(dialog.ShowAllFrames());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.PreviewFile(path);
    app::TThumbnailStrip& strip = *dialog.ThumbnailStrip();
    QVERIFY(strip.isVisible());
    QCOMPARE(strip.FrameCount(), 30);
    QCOMPARE(strip.currentRow(), 0);
    QVERIFY(dialog.PlayButton()->isEnabled());
    const QString info = dialog.InformationText();
    QVERIFY2(info.contains("8 x 8 pixels, 30 frames"), qPrintable(info));
    QVERIFY2(info.contains("4 colors (2 bit)"), qPrintable(info));
    QCOMPARE(CentreColour(dialog.PreviewPixmap()), kFrameColours[0]);
    // Each cell in the strip measures 175 x 189 pixels.
    QCOMPARE(strip.visualItemRect(strip.item(0)).size(), QSize(175, 189));

    // The cells in view load as the strip paints them; the others wait to be scrolled to.
    QTRY_VERIFY(strip.IsLoaded(1));
    QTest::qWait(50);
    // Shortly after the first cells load, at most three are decoded, which shows the rest wait.
    QVERIFY2(strip.LoadedCount() <= 3, qPrintable(QString::number(strip.LoadedCount())));
    strip.scrollToItem(strip.item(29));
    QTRY_VERIFY(strip.IsLoaded(29));
    // Scrolling straight to the last frame loads it without loading the frames between, such as
    // 15.
    QVERIFY(!strip.IsLoaded(15));
    // Frame i shows colour i % 4; for frame 29 that is colour 1, green.
    for (int i : {1, 2, 3, 29}) QCOMPARE(CentreColour(strip.Frame(i).image), kFrameColours[i % 4]);

    // A click on a thumbnail shows its frame.
    QTest::mouseClick(strip.viewport(), Qt::LeftButton, {}, strip.visualItemRect(strip.item(29)).center());
    QCOMPARE(strip.currentRow(), 29);
    QCOMPARE(CentreColour(dialog.PreviewPixmap()), kFrameColours[29 % 4]);
  }

  // Play steps through the frames until pressed again; a new file stops playing, and a one-frame
  // file hides the strip.
  void openDialogPlaysTheFramesUntilPressedAgain() {
    const QString path = MakeAnimation(fFiles, "four.gif", 4);
    app::TOpenImageDialog dialog;
    dialog.show();
    dialog.PreviewFile(path);
    app::TThumbnailStrip& strip = *dialog.ThumbnailStrip();
    QToolButton& play = *dialog.PlayButton();
    QTest::mouseClick(&play, Qt::LeftButton);
    QVERIFY(play.isChecked());
    // The check retries until playback reaches frame 2, whose preview must then be colour 2.
    QTRY_COMPARE(strip.currentRow(), 2);
    QCOMPARE(CentreColour(dialog.PreviewPixmap()), kFrameColours[2]);
    QTest::mouseClick(&play, Qt::LeftButton);
    QVERIFY(!play.isChecked());
    const int stoppedAt = strip.currentRow();
    // 350 milliseconds of waiting without a change of row shows the timer has stopped.
    QTest::qWait(350);
    QCOMPARE(strip.currentRow(), stoppedAt);
    // Playing again runs on past the last frame to the first.
    QTest::mouseClick(&play, Qt::LeftButton);
    // With four frames, reaching row 0 again means playback passed frame 3 and wrapped.
    QTRY_COMPARE(strip.currentRow(), 0);
    // Another file stops the playing and, with one frame, goes back to the single preview.
    dialog.PreviewFile(MakePicture(fFiles, "one.bmp", 20, 10, 10));
    QVERIFY(!play.isChecked());
    QVERIFY(!play.isEnabled());
    QVERIFY(strip.isHidden());
    QCOMPARE(strip.FrameCount(), 0);
    QVERIFY(!dialog.PreviewPixmap().isNull());
  }

  // With all frames turned off, an animation previews frame 0 alone, yet the panel still counts
  // every frame.
  void openDialogWithoutShowAllFramesPreviewsFrameZero() {
    app::TOpenImageDialog dialog;
    dialog.SetShowAllFrames(false);
    dialog.PreviewFile(MakeAnimation(fFiles, "three.gif", 3));
    QVERIFY(dialog.ThumbnailStrip()->isHidden());
    QVERIFY(!dialog.PlayButton()->isEnabled());
    QCOMPARE(CentreColour(dialog.PreviewPixmap()), kFrameColours[0]);
    QVERIFY2(dialog.InformationText().contains("8 x 8 pixels, 3 frames"), qPrintable(dialog.InformationText()));
  }

  // PX_CORPUS_DIR is set when the program is built; without the folder the test is skipped rather
  // than failing.
  void openDialogShowsThePagesOfATIFF() {
    const QString path = QString(PX_CORPUS_DIR) + "/tiff/multipage.tiff";  // three one-colour pages
    if (!QFileInfo::exists(path)) QSKIP("the conformance images are not present");
    px::TImageIO probe;
    probe.ParamsFromFile(path.toStdString());
    // The page count comes from the reader's own parameters, so the strip is compared with what
    // the reader reports.
    const int pages = probe.Params().ImageCount();
    QCOMPARE(pages, 3);
    app::TOpenImageDialog dialog;
    dialog.PreviewFile(path);
    app::TThumbnailStrip& strip = *dialog.ThumbnailStrip();
    QCOMPARE(strip.FrameCount(), pages);
    QVERIFY(!strip.isHidden());
    QVERIFY2(dialog.InformationText().contains("10 x 10 pixels, 3 frames"), qPrintable(dialog.InformationText()));
    for (int i = 0; i < pages; ++i) {
      px::TImageIO page;
      // The page is picked by index before loading.
      page.Params().TIFF_ImageIndex = i;
      try {
        page.LoadFromFileTIFF(path.toStdString());
      } catch (const std::exception&) {}
      QVERIFY2(!page.Aborting() && !page.PxBitmap()->IsEmpty(), qPrintable(QString("page %1 does not load").arg(i)));
      const px::TRGB c = page.PxBitmap()->PixelAsRGB(0, 0);
      // Pages are one colour each, so pixel (0, 0) of the loaded page must equal the centre of its
      // thumbnail.
      QCOMPARE(CentreColour(strip.Frame(i).image), QColor(c.r, c.g, c.b));
    }
    QCOMPARE(CentreColour(dialog.PreviewPixmap()), CentreColour(strip.Frame(0).image));
  }

  // Before any Open the view paints silver, checked at two corners and at the centre.
  void theViewShowsSilverBeforeTheFirstOpen() {
    auto form = NewForm();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    const QImage shown = form->ImageView1Widget->grab().toImage();
    for (const QPoint& p :
         {QPoint(2, 2), QPoint(shown.width() / 2, shown.height() / 2), QPoint(shown.width() - 3, shown.height() - 3)})
      QCOMPARE(shown.pixelColor(p), QColor(192, 192, 192));
  }

  // A touchpad sends small wheel steps: they add up to one zoom step per 120.
  void smallWheelDeltasAddUpToOneStep() {
    // Each event carries a delta of 30; only when their sum reaches 120 does zoom move one step.
    auto form = NewForm();
    Open(*form, MakePicture(fFiles, "t.bmp", 50, 40, 11));
    QWidget* view = form->ImageView1Widget;
    const QPointF at(view->width() / 2.0, view->height() / 2.0);
    auto wheel = [&](int dy) {
      QWheelEvent e(at, view->mapToGlobal(at), QPoint(0, dy / 8), QPoint(0, dy), Qt::NoButton, Qt::NoModifier,
                    Qt::ScrollUpdate, false);
      QApplication::sendEvent(view, &e);
    };
    // Three events add to 90, short of a step, so zoom stays at 100.
    for (int i = 0; i < 3; ++i) wheel(30);
    QCOMPARE(form->ImageView1().Zoom(), 100.0);
    wheel(30);
    // The fourth event reaches 120, and zoom goes down 8%, to 92.
    QCOMPARE(form->ImageView1().Zoom(), 92.0);
    // A change of direction starts again from nothing.
    wheel(-60);
    QCOMPARE(form->ImageView1().Zoom(), 92.0);
    wheel(-60);
    // 92 times 1.08 is 99.36, shown as 99.
    QCOMPARE(form->ImageView1().Zoom(), 99.0);  // 8 % of 92 back
  }

  // The display name must fall back to the application name, which proves none was set; the name
  // is then put back for the later tests.
  void secondaryWindowTitlesStandAlone() {
    // No display name may be set: the platform would append it to every other window's title.
    QCoreApplication::setApplicationName("renamed");
    QCOMPARE(QGuiApplication::applicationDisplayName(), QString("renamed"));
    QCoreApplication::setApplicationName("Tint Roulette");
    auto form = NewForm();
    QCOMPARE(form->AboutBox->windowTitle(), QString("About"));
    QCOMPARE(form->OpenImageDialog1->windowTitle(), QString("Open"));
  }

  // Hints: rounded corners that are really transparent, a shadow, at most 240 pixels wide.
  void hintsAreRoundedWithAShadowAndWrapAt240Pixels() {
    // The help event makes the hint appear as if the mouse had rested on the button; its bubble
    // rectangle is read back for the checks.
    auto form = NewForm();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QToolButton* button = form->ZoomInButton;
    // Enabled by hand because no picture is open, and the long text forces the hint to wrap.
    button->setEnabled(true);
    button->setToolTip("Zoom In, a long hint that needs more than one line at two hundred and forty pixels");
    const QPoint at = button->rect().center();
    QHelpEvent help(QEvent::ToolTip, at, button->mapToGlobal(at));
    QApplication::sendEvent(button, &help);
    QWidget* hint = app::THintWindow::Instance();
    QVERIFY(hint);
    QTRY_VERIFY(hint->isVisible());
    const QRect bubble = app::THintWindow::Instance()->BubbleRect();
    QVERIFY2(bubble.width() <= 240, qPrintable(QString::number(bubble.width())));
    // One line of text is lower than 30 pixels, so a taller bubble has wrapped.
    QVERIFY(bubble.height() > 30);  // wrapped
    const QImage look = hint->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    QVERIFY(!hint->mask().contains(bubble.topLeft()));  // rounded corner
    // The corner pixel lies outside the mask and a point 13 pixels in lies inside, so the corner
    // is cut away, not painted over.
    QVERIFY(hint->mask().contains(bubble.topLeft() + QPoint(13, 13)));
    QCOMPARE(look.pixelColor(bubble.center()).rgb(), QColor(255, 255, 225).rgb());  // hint colour
    // A point 20 pixels in from the right edge and 4 below the bubble lies in the shadow; it must
    // be partly opaque and darker than a gray of 200.
    const QPoint shadow = bubble.bottomRight() + QPoint(-20, 4);
    QVERIFY2(qAlpha(look.pixel(shadow)) > 0 && qGray(look.pixel(shadow)) < 200,
             qPrintable(QString::number(look.pixel(shadow), 16)));
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_VERIFY(!hint->isVisible());
  }

  // A size QImage cannot hold raises an exception whose text gives the size, here 100000000 x 1,
  // while a small size gives a usable image.
  void aPictureTooLargeForAQtImageRaisesAnError() {
    bool raised = false;
    try {
      app::CheckedQImage(100'000'000, 1, QImage::Format_BGR888);
    } catch (const std::exception& e) {
      raised = QString(e.what()).contains("100000000 x 1");
    }
    QVERIFY(raised);
    QVERIFY(!app::CheckedQImage(3, 2, QImage::Format_BGR888).isNull());
  }

  // At 100%, a 1600 x 1200 picture needs scroll bars; a page step must repaint the view, counted
  // by an event filter.
  void scrollBarsMoveThePictureOnTheScreen() {
    auto form = NewForm();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    Open(*form, MakePicture(fFiles, "big.bmp", 1600, 1200, 12));
    QTest::mouseClick(form->Zoom100Button, Qt::LeftButton);
    QScrollBar* bar = form->ImageView1Widget->findChildren<QScrollBar*>().at(0);
    QVERIFY(bar->isVisible());
    struct Painted : QObject {
      int count = 0;
      bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++count;
        // Returning false lets every event, the paints included, go on to the view.
        return false;
      }
    } painted;
    // Pending paints from opening and zooming are handled first, so only paints caused by the page
    // step are counted.
    QApplication::processEvents();
    form->ImageView1Widget->installEventFilter(&painted);
    bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    QTRY_VERIFY(painted.count > 0);
    form->ImageView1Widget->removeEventFilter(&painted);
  }

  // A file that gives no picture raises an error naming it; the state is that of an
  // error during Open; a damaged file that still gave a picture opens.
  void aFileThatGivesNoPictureRaisesAnError() {
    // An empty file gives no picture; the window ends in the start state, with the busy cursor
    // ended, and a JPEG cut to two thirds still opens.
    auto form = NewForm();
    Open(*form, MakePicture(fFiles, "good.bmp", 60, 40, 13));
    const QString empty = fFiles.filePath("empty.bmp");
    std::ofstream(empty.toStdString()).flush();
    Open(*form, empty);
    QVERIFY2(QString::fromStdString(fLastError).contains("empty.bmp"), fLastError.c_str());
    QVERIFY(form->ImageView1().PxBitmap()->IsEmpty());
    QVERIFY(QGuiApplication::overrideCursor() == nullptr);  // the error ends the busy cursor
    // Nothing suggests the earlier picture is still there.
    for (QToolButton* b :
         {form->SaveButton, form->PrintButton, form->CopyButton, form->ZoomInButton, form->ZoomOutButton,
          form->Zoom100Button, form->ZoomFitButton, form->RevertButton, form->StartButton})
      QVERIFY2(!b->isEnabled(), qPrintable(b->text()));
    QVERIFY(!form->ImageView1Widget->isEnabled());
    QCOMPARE(form->StatusBar->text(), QString());
    QVERIFY(form->OpenButton->isEnabled());

    fLastError.clear();
    const QString cut = MakePicture(fFiles, "cut.jpg", 256, 192, 15);
    // The file keeps its first two thirds; the reader still gives a 256-wide picture, so no error
    // is expected.
    QFile::resize(cut, QFileInfo(cut).size() * 2 / 3);
    Open(*form, cut);
    QCOMPARE(QString::fromStdString(fLastError), QString());
    QCOMPARE(form->ImageView1().PxBitmap()->Width(), 256);
    QVERIFY(form->SaveButton->isEnabled());
    QVERIFY(form->StartButton->isEnabled());
  }

  // A file that does not exist reports an error and still ends the busy cursor.
  void theBusyCursorEndsWithAnError() {
    auto form = NewForm();
    Open(*form, fFiles.filePath("missing.bmp"));
    QVERIFY(!fLastError.empty());
    QVERIFY(QGuiApplication::overrideCursor() == nullptr);
  }

  // Left=3000 and Top=2000 lie off the offscreen platform's screen; the size is kept and the
  // window moves only until its title bar is on the screen.
  void aStoredPositionOffEveryScreenIsBroughtBack() {
    QDir(fConfig.path()).mkpath("Velmora");
    const QString ini = fConfig.filePath("Velmora/TintRoulette.ini");
    std::ofstream(ini.toStdString()) << "[Main]\nLeft=3000\nTop=2000\nWidth=700\nHeight=500\n";
    auto form = std::make_unique<TForm1>();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect g = form->geometry();
    QCOMPARE(g.size(), QSize(700, 500));
    // The title bar is on the screen, and the window moved no further than needed.
    QVERIFY2(screen.contains(QRect(g.left(), g.top(), std::min(g.width(), screen.width()), 1)),
             qPrintable(QString("%1,%2").arg(g.left()).arg(g.top())));
    QVERIFY(g.top() > screen.bottom() - 60);
    // Its right edge meets the screen's right edge, the least move that brings the window back.
    QCOMPARE(g.right(), screen.right());
  }

  // When the settings cannot be written, closing is refused and the error names the problem, so
  // the user keeps the window.
  void aFailedSettingsWriteKeepsTheWindowOpen() {
    QTemporaryDir dir;
    // A plain file where the settings folder should be: nothing can be written there.
    const QString blocker = dir.filePath("Velmora");
    std::ofstream(blocker.toStdString()) << "x";
    qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
    auto form = NewForm();
    QCloseEvent event;
    QApplication::sendEvent(form.get(), &event);
    // The handler ignored the close event, so the window does not close.
    QVERIFY(!event.isAccepted());
    QVERIFY(QString::fromStdString(fLastError).startsWith("Unable to write to "));
    QVERIFY(form->isVisible());
  }
};

int main(int argc, char** argv) {
  // The platform must be chosen before the application object exists, so the tests run without a
  // display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  app::TPxApplication application(argc, argv);
  // Applies the same setup as the real program, so names, styles and hints match what a user sees.
  app::ConfigureApplication(application);
  Form1Test test;
  return QTest::qExec(&test, argc, argv);
}

#include "form1_tests.moc"
