/*
 * Installs the program's clipboard for the lifetime of the application object. Exceptions that
 * escape event delivery are caught and shown through a replaceable error hook. The busy cursor is
 * kept at a single override level, and notify clears it before showing an error, so a failed
 * command does not leave the wait cursor up behind the message box.
 */
#include "app/application.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <exception>

#include "imaging/proc/clipboard.h"

namespace app {

TPxApplication::TPxApplication(int& argc, char** argv) : QApplication(argc, argv) { px::InstallClipboard(&fClipboard); }

TPxApplication::~TPxApplication() { px::InstallClipboard(nullptr); }

std::function<void(const std::string&)>& TPxApplication::ShowError() {
  // A function-local static, so a replacement made through the returned reference lasts for the
  // rest of the process.
  static std::function<void(const std::string&)> show = [](const std::string& message) {
    QMessageBox box(QMessageBox::Critical, "Tint Roulette", QString::fromStdString(message), QMessageBox::Ok,
                    QApplication::activeWindow());
    box.exec();
  };
  return show;
}

bool TPxApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    SetDefaultCursor();  // the failed command ends here: it is no longer busy
    ShowError()(e.what());
  } catch (...) {
    SetDefaultCursor();
    ShowError()("Unknown error");
  }
  // Reached only after an exception, and reports the event as not handled.
  return false;
}

void SetBusyCursor() {
  // One level only, so that a later command's reset always clears it.
  if (!QGuiApplication::overrideCursor()) QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}

// Each restore pops one level of the override stack, so the loop also clears levels pushed by code
// other than SetBusyCursor.
void SetDefaultCursor() {
  while (QGuiApplication::overrideCursor()) QGuiApplication::restoreOverrideCursor();
}

}  // namespace app
