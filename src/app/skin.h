#pragma once

#include <QApplication>
#include <QString>

namespace app {

// The name of the program's one light skin.
inline const char* kSkinName = "VelmoraWhite (internal)";

// Applies the light skin: the Fusion style, a light palette, the skin's style sheet and
// the fonts (Tahoma and Segoe UI when installed, else the system sans-serif).
void ApplySkin(QApplication& application);
QString SkinStyleSheet();

}  // namespace app
