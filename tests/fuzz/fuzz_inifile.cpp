// Fuzz entry point for the settings file reader: any bytes in the file read without
// failing; every value read is at most 2048 characters and integers read as the parser
// says.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/inifile.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

const std::filesystem::path& FileName() {
  static const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("fuzz-inifile-" + std::to_string(::getpid()) + ".ini");
  static const bool removedAtExit = std::atexit([] {
                                      std::error_code ec;
                                      std::filesystem::remove(path, ec);
                                    }) == 0;
  (void)removedAtExit;
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::ofstream(FileName(), std::ios::binary | std::ios::trunc) << text;
  const px::TIniFile ini(FileName());
  for (const char* key : {"Left", "Top", "Width", "Height", "Maximized"}) {
    const std::string value = ini.ReadString("Main", key, "\x01missing");
    Check(value.size() <= 2048);
    int parsed = 0;
    const int read = ini.ReadInteger("Main", key, -12345);
    if (value == "\x01missing")
      Check(read == -12345);
    else if (px::ParseIniInteger(value, parsed))
      Check(read == parsed);
  }
  // The first line as a section and the second as a key reach any name the file holds.
  const size_t first = text.find('\n');
  if (first != std::string::npos) {
    const size_t second = text.find('\n', first + 1);
    (void)ini.ReadString(text.substr(0, first), text.substr(first + 1, second - first - 1), "");
  }
  int value;
  (void)px::ParseIniInteger(text, value);
  return 0;
}
