#pragma once

#include <stdexcept>
#include <string>

namespace px {

// Base of every error the library raises; what() is the message shown to the user.
class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
};

// A stream could not be read, written or positioned.
class EStreamError : public Exception {
  using Exception::Exception;
};

// A file could not be opened: "Cannot open file \"%s\". %s".
class EFOpenError : public EStreamError {
  using EStreamError::EStreamError;
};

// A file could not be created: "Cannot create file \"%s\". %s" (or "Unable to create "
// for temporary files).
class EFCreateError : public EStreamError {
  using EStreamError::EStreamError;
};

// A picture could not be encoded or decoded by a library writer.
class EInvalidGraphic : public Exception {
  using Exception::Exception;
};

// The JPEG library reported an error while writing.
class EPxJpegException : public Exception {
  using Exception::Exception;
};

// The settings file could not be written: "Unable to write to %s".
class EIniFileException : public Exception {
  using Exception::Exception;
};

// "Cannot open file \"<path>\". <system message>"
std::string OpenErrorMessage(const std::string& path, int err);
// "Cannot create file \"<path>\". <system message>"
std::string CreateErrorMessage(const std::string& path, int err);

}  // namespace px
