#pragma once

#include <cstdint>
#include <filesystem>

namespace px {

// Process-wide storage settings of pictures, set once at start-up.
struct TPxBitmapSettings {
  int64_t DefaultMinFileSize = -1;     // -1: derived from the physical memory
  bool MemoryFallbackToFile = true;    // a failed memory allocation may go to a file
  bool AllowFragmentedMemory = true;   // a failed block may be split into fragments
  std::filesystem::path TempDirectory; // empty: the system's temporary folder
};

inline TPxBitmapSettings& PxBitmapSettings() {
  static TPxBitmapSettings settings;
  return settings;
}

}  // namespace px
