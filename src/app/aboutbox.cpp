/*
 * Builds a fixed 402 x 200 about dialog by absolute geometry. A styled panel is inset 8 pixels,
 * with two dark labels and a default OK button whose click accepts the dialog.
 */
#include "app/aboutbox.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>

namespace app {

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
  setWindowTitle("About");
  setFixedSize(402, 200);
  // Clears the context-help button from the title bar.
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
  auto* panel = new QFrame(this);
  panel->setGeometry(8, 8, 386, 184);
  panel->setFrameShape(QFrame::StyledPanel);
  const QString style = "color: rgb(33, 33, 33);";
  auto* name = new QLabel("Tint Roulette", panel);
  QFont big = name->font();
  big.setPixelSize(21);
  name->setFont(big);
  name->setStyleSheet(style);
  name->setGeometry(24, 28, 338, 30);
  auto* version = new QLabel("Version 1.0", panel);
  QFont small = version->font();
  small.setPixelSize(13);
  version->setFont(small);
  version->setStyleSheet(style);
  version->setGeometry(24, 66, 338, 20);
  auto* ok = new QPushButton("OK", panel);
  ok->setObjectName("OKButton");
  // (386 - 75) / 2 = 155 centres the 75-wide button in the 386-wide panel. 184 - 25 - 16 = 143
  // leaves a 16-pixel margin below it.
  ok->setGeometry((386 - 75) / 2, 184 - 25 - 16, 75, 25);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

}  // namespace app
