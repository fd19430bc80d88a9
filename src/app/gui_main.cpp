#include "app/gui_main.h"

#include "app/application.h"
#include "app/form1.h"
#include "app/icons.h"
#include "app/skin.h"
#include "platform/random.h"

namespace app {

void ConfigureApplication(TPxApplication& application) {
  // The name only: a display name would be appended to every other window's title.
  TPxApplication::setApplicationName("Tint Roulette");
  // The installed desktop entry: the desktop shows its icon and name for the window.
  TPxApplication::setDesktopFileName("tint-roulette");
  QIcon icon;
  for (int size : {16, 32, 48, 64, 128, 256}) icon.addPixmap(QPixmap::fromImage(RenderApplicationIcon(size)));
  TPxApplication::setWindowIcon(icon);
  ApplySkin(application);
}

int RunWindow(int argc, char** argv, const QString& fileToOpen) {
  // The generator is seeded once, before the window exists.
  px::TPxRandom::Randomize();
  TPxApplication application(argc, argv);
  ConfigureApplication(application);
  TForm1 form;
  form.show();
  if (!fileToOpen.isEmpty()) {
    try {
      form.OpenFile(fileToOpen);
    } catch (const std::exception& e) {
      TPxApplication::ShowError()(e.what());
    }
  }
  return application.exec();
}

}  // namespace app
