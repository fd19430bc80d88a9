// Times Randomize in the window as a user sees it: from the click on the button to the
// end of the view's repaint, for several presses on one picture, and prints each press
// and the median in milliseconds. Used by bench/compare-hue.sh; not a test.
//
//   window_press PICTURE [PRESSES]     (default 5; runs offscreen unless QT_QPA_PLATFORM is set)
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/application.h"
#include "app/form1.h"
#include "app/gui_main.h"
#include "app/imageview_widget.h"
#include "imaging/buffer/pxbitmap.h"

namespace {

// Notes when the watched widget has finished a paint event.
class TPaintWatch : public QObject {
 public:
  bool painted = false;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      // Let the widget paint first, then note it.
      static_cast<QWidget*>(watched)->removeEventFilter(this);
      QApplication::sendEvent(watched, event);
      static_cast<QWidget*>(watched)->installEventFilter(this);
      painted = true;
      return true;
    }
    return false;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: window_press PICTURE [PRESSES]\n");
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir config;  // the settings file of this run only
  qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
  const int presses = argc == 3 ? std::max(1, std::atoi(argv[2])) : 5;

  app::TPxApplication application(argc, argv);
  app::ConfigureApplication(application);
  app::TForm1 form;
  form.resize(1280, 960);
  form.show();
  QTest::qWait(50);
  form.OpenFile(QString::fromLocal8Bit(argv[1]));
  const px::TPxBitmap& picture = *form.ImageView1().PxBitmap();
  if (picture.Width() == 0 || !form.StartButton->isEnabled()) {
    std::fprintf(stderr, "window_press: %s could not be opened\n", argv[1]);
    return 1;
  }
  QTest::qWait(200);

  QWidget* view = form.ImageView1Widget;
  TPaintWatch watch;
  view->installEventFilter(&watch);
  std::vector<double> times;
  for (int i = 0; i < presses; ++i) {
    watch.painted = false;
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(form.StartButton, Qt::LeftButton);
    while (!watch.painted && clock.elapsed() < 10000) QApplication::processEvents(QEventLoop::AllEvents, 5);
    times.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
    std::printf("press %d: %.1f ms%s\n", i + 1, times.back(), watch.painted ? "" : " (no repaint seen)");
    QTest::qWait(100);
  }
  std::vector<double> sorted = times;
  std::sort(sorted.begin(), sorted.end());
  const size_t n = sorted.size();
  const double median = n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
  std::printf("%dx%d picture, median of %zu presses: %.1f ms\n", picture.Width(), picture.Height(), n, median);
  return 0;
}
