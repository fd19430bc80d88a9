#include "platform/tempfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

#include "platform/exceptions.h"

namespace px {

namespace {

// Names come from a generator of their own: the program's random number generator
// must advance only when the user asks for a random twist.
std::mt19937& NameGenerator() {
  // One per thread: a worker thread may make a temporary file while the window does.
  thread_local std::mt19937 gen{std::random_device{}()};
  return gen;
}

std::filesystem::path CandidateName(const std::filesystem::path& folder, const std::string& descriptor) {
  std::uniform_int_distribution<uint32_t> draw(0, 2147483646u);
  char digits[9];
  std::snprintf(digits, sizeof digits, "%.8X", draw(NameGenerator()));
  return folder / (descriptor + "-" + digits + ".tmp");
}

}  // namespace

std::filesystem::path SystemTempFolder() {
  std::error_code ec;
  auto p = std::filesystem::temp_directory_path(ec);
  return ec ? std::filesystem::path("/tmp") : p;
}

std::unique_ptr<TPxTemporaryFileStream> TPxTemporaryFileStream::Create(const std::filesystem::path& folder,
                                                                       const std::string& descriptor) {
  const std::filesystem::path dir = folder.empty() ? SystemTempFolder() : folder;
  std::filesystem::path name;
  int fd = -1;
  // O_EXCL makes "drawn again while such a file exists" race-free.
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = CandidateName(dir, descriptor);
    fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) break;
  }
  if (fd < 0) throw EFCreateError("Unable to create " + name.string());
  ::unlink(name.c_str());
  return std::unique_ptr<TPxTemporaryFileStream>(new TPxTemporaryFileStream(fd, name));
}

}  // namespace px
