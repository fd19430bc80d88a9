#include "cli/last_folder.h"

#include <exception>
#include <system_error>

#include "platform/inifile.h"

namespace app {

namespace {

constexpr const char* kSection = "Open";
constexpr const char* kKey = "LastFolder";

}  // namespace

std::filesystem::path LastOpenFolder() {
  const px::TIniFile ini(px::SettingsFileName());
  const std::filesystem::path folder = ini.ReadString(kSection, kKey, "");
  std::error_code error;
  if (folder.empty() || !std::filesystem::is_directory(folder, error)) return {};
  return folder;
}

void RememberOpenFolder(const std::filesystem::path& file) {
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::absolute(file, error).parent_path();
  // A line break in a folder's name would end the value and start a line of its own.
  if (error || folder.empty() || folder.string().find_first_of("\r\n") != std::string::npos) return;
  try {
    px::TIniFile ini(px::SettingsFileName());
    if (ini.ReadString(kSection, kKey, "") != folder.string()) ini.WriteString(kSection, kKey, folder.string());
  } catch (const std::exception&) {
    // Only a convenience: the file opened all the same.
  }
}

}  // namespace app
