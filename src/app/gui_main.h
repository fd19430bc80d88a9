#pragma once

#include <QString>

namespace app {

class TPxApplication;

// Names the application and applies the skin (hints included).
void ConfigureApplication(TPxApplication& application);

// Starts the window (seeding the generator first, then the application, the main window
// and the about box) and runs until it closes; fileToOpen, when given, is opened as Open
// does.
int RunWindow(int argc, char** argv, const QString& fileToOpen);

}  // namespace app
