#pragma once

#include <QDialog>

namespace app {

// The about dialog: the program's name and version and an OK button.
class TAboutBox : public QDialog {
 public:
  explicit TAboutBox(QWidget* parent = nullptr);
};

}  // namespace app
