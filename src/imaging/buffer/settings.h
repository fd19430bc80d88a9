#pragma once

#include <cstdint>
#include <filesystem>

namespace px {

// Process-wide storage settings of pictures, set once at start-up.
struct TPxBitmapSettings {
  int64_t DefaultMinFileSize = -1;      // -1: derived from the physical memory
  bool MemoryFallbackToFile = true;     // a failed memory allocation may go to a file
  bool AllowFragmentedMemory = true;    // a failed block may be split into fragments
  std::filesystem::path TempDirectory;  // empty: the system's temporary folder
};

inline TPxBitmapSettings& PxBitmapSettings() {
  static TPxBitmapSettings settings;
  return settings;
}

// The resolution, in dots per inch, that pictures are given where nothing names one
// (new input/output parameters, clipboard blocks without a view); set at start-up.
inline int& DefaultDpiX() {
  static int dpi = 300;
  return dpi;
}

inline int& DefaultDpiY() {
  static int dpi = 300;
  return dpi;
}

}  // namespace px
