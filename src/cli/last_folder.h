#pragma once

#include <filesystem>

namespace app {

// The folder the open dialog starts in: that of the last file opened, by the dialog or
// by a drop, kept in the settings file under [Open] LastFolder so that it outlives the
// process. The window placement keys of [Main] are not touched.

// The remembered folder, or an empty path when none is remembered or it is gone.
std::filesystem::path LastOpenFolder();
// Remembers the folder of a file just opened. A settings file that cannot be written is
// left as it is: the window's close reports that itself.
void RememberOpenFolder(const std::filesystem::path& file);

}  // namespace app
