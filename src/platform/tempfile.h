#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/stream.h"

namespace px {

// A file stream over a private temporary file. The file is created exclusively with
// mode 0600 and unlinked at once, so it vanishes with its descriptor, even after a crash.
class TPxTemporaryFileStream : public TPxFileStream {
 public:
  // Creates "<folder>/<descriptor>-XXXXXXXX.tmp" (eight hexadecimal digits of a random
  // number below 2147483647, drawn again while such a file exists). An empty folder
  // means the system's temporary folder. Raises EFCreateError "Unable to create <name>".
  static std::unique_ptr<TPxTemporaryFileStream> Create(const std::filesystem::path& folder,
                                                        const std::string& descriptor = "IMG");

 private:
  using TPxFileStream::TPxFileStream;
};

// The folder temporary files go to when none is set.
std::filesystem::path SystemTempFolder();

}  // namespace px
