#pragma once

#include <QApplication>
#include <functional>
#include <string>

#include "app/qt_clipboard.h"

namespace app {

// The application object. An exception that escapes an event handler is shown in a
// modal message box and ends that handler; the program goes on. While it lives, the
// desktop clipboard is the process's clipboard.
class TPxApplication : public QApplication {
 public:
  TPxApplication(int& argc, char** argv);
  ~TPxApplication() override;
  bool notify(QObject* receiver, QEvent* event) override;

  // Shows an error message; tests replace it to see what would be shown.
  static std::function<void(const std::string& message)>& ShowError();

 private:
  TQtClipboard fClipboard;
};

// The screen-wide busy cursor: set while a command works, reset when it ends, also when
// it ends by an error.
void SetBusyCursor();
void SetDefaultCursor();

}  // namespace app
