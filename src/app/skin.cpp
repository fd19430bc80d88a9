/*
 * Gives a QApplication the program's one light look: the Fusion style, a fixed light palette, a
 * base font, a style sheet and the hint window. When a wanted font family is not installed, the
 * system's general font is used instead. The style sheet text is filled in by arg with the skin
 * name, in a leading comment, and with the tooltip font family.
 */
#include "app/skin.h"

#include <QFont>
#include <QFontDatabase>
#include <QPalette>
#include <QStyleFactory>

#include "app/hint_window.h"

namespace app {

namespace {

QString FamilyOr(const QString& wanted) {
  // A family that is not installed is replaced by the family of the general system font.
  return QFontDatabase::families().contains(wanted) ? wanted
                                                    : QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
}

}  // namespace

QString SkinStyleSheet() {
  const QString hintFamily = FamilyOr("Segoe UI");
  return QString(
             "/* %1 */\n"
             "QMainWindow, QDialog { background: #f4f5f7; }\n"
             "QWidget#TopBar { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #ffffff, stop:1 #e9ecf1);"
             " border-bottom: 1px solid #c9ced6; }\n"
             "QToolButton { border: 1px solid transparent; border-radius: 4px; padding: 1px; color: #202020; }\n"
             "QToolButton:hover { background: #e3eefb; border-color: #a9c8ee; }\n"
             "QToolButton:focus { background: #e3eefb; border: 1px solid #2f6fc2; }\n"
             "QToolButton:pressed { background: #cfe1f7; border-color: #7fa9de; }\n"
             "QToolButton:disabled { color: #9a9fa6; }\n"
             "QLabel#StatusBar { background: #c0c0c0; color: #000000; }\n"
             "QMenu { background: #ffffff; border: 1px solid #c9ced6; padding: 3px; }\n"
             "QMenu::item { padding: 4px 22px 4px 26px; border-radius: 3px; }\n"
             "QMenu::item:selected { background: #e3eefb; color: #000000; }\n"
             "QMenu::separator { height: 1px; background: #dfe2e7; margin: 3px 6px; }\n"
             "QPushButton { background: #ffffff; border: 1px solid #b9bfc8; border-radius: 3px; padding: 3px 12px; }\n"
             "QPushButton:hover { background: #e3eefb; border-color: #7fa9de; }\n"
             "QPushButton:default { border-color: #4f8ad6; }\n"
             "QToolTip { font-family: \"%2\"; font-size: 12px; color: #000000; background: #ffffe1;"
             " border: 1px solid #9aa0a8; border-radius: 13px; padding: 2px 4px; }\n")
      .arg(kSkinName, hintFamily);
}

void ApplySkin(QApplication& application) {
  // The style is set first; the palette, font and style sheet below then apply on top of it.
  application.setStyle(QStyleFactory::create("Fusion"));
  QPalette light;
  light.setColor(QPalette::Window, QColor(244, 245, 247));
  light.setColor(QPalette::WindowText, Qt::black);
  light.setColor(QPalette::Base, Qt::white);
  light.setColor(QPalette::AlternateBase, QColor(240, 240, 240));
  light.setColor(QPalette::Button, QColor(240, 240, 240));
  light.setColor(QPalette::ButtonText, Qt::black);
  light.setColor(QPalette::Text, Qt::black);
  light.setColor(QPalette::ToolTipBase, QColor(255, 255, 225));
  light.setColor(QPalette::ToolTipText, Qt::black);
  light.setColor(QPalette::Highlight, QColor(0, 120, 215));
  light.setColor(QPalette::HighlightedText, Qt::white);
  // Only disabled button text and disabled window text get their own colour; the other disabled
  // roles keep the palette's defaults.
  light.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(150, 155, 162));
  light.setColor(QPalette::Disabled, QPalette::WindowText, QColor(150, 155, 162));
  application.setPalette(light);
  QFont font(FamilyOr("Tahoma"));
  // A pixel size rather than a point size, so the height does not follow the screen's
  // dots-per-inch setting.
  font.setPixelSize(11);
  application.setFont(font);
  // The style sheet comes after the palette, and for the widgets its rules name, its colours take
  // precedence over the palette's.
  application.setStyleSheet(SkinStyleSheet());
  THintWindow::Install();
}

}  // namespace app
