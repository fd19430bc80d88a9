#pragma once

// A fresh, private folder for one test, removed with everything in it afterwards.

#include <dirent.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace pxtest {

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "px-test-XXXXXX").string();
    if (mkdtemp(pattern.data())) fPath = pattern;
  }
  ~TempFolder() {
    std::error_code ec;
    if (!fPath.empty()) std::filesystem::remove_all(fPath, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& Path() const { return fPath; }

  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(fPath, ec)) names.push_back(e.path().filename().string());
    return names;
  }

 private:
  std::filesystem::path fPath;
};

// Open descriptors of this process: a file that is never closed shows here even when its
// name was already removed from the folder.
inline int OpenDescriptorCount() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d)) ++n;
    closedir(d);
  }
  return n;
}

}  // namespace pxtest
