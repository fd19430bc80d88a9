// Saving through a temporary file in the target's folder and a rename.
#include "imaging/io/safe_save.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <string>
#include <system_error>

#include "platform/exceptions.h"

namespace px {

namespace {

constexpr size_t kMaxStemBytes = 200;  // keeps the temporary name below the 255-byte limit

// One generator per process, seeded once; the names only have to differ, since O_EXCL in Create is
// what makes a name exclusive.
std::mt19937& NameGenerator() {
  static std::mt19937 gen{std::random_device{}()};
  return gen;
}

// Builds a hidden name in the target's folder, or in "." when the path has none: "/photos/a.jpg"
// gives "/photos/.a.jpg-", eight upper-case hex digits and ".tmp". "%.8X" zero-pads any 32-bit
// draw to exactly eight digits, which digits[9] holds with its terminator.
std::filesystem::path CandidateName(const std::filesystem::path& target) {
  std::string stem = target.filename().string().substr(0, kMaxStemBytes);
  char digits[9];
  std::snprintf(digits, sizeof digits, "%.8X", static_cast<unsigned>(NameGenerator()()));
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
  return folder / ("." + stem + "-" + digits + ".tmp");
}

[[noreturn]] void ThrowCreateError(const std::filesystem::path& target, int err) {
  throw EFCreateError(CreateErrorMessage(std::filesystem::absolute(target).string(), err));
}

}  // namespace

TPxReplacingFileStream::TPxReplacingFileStream(int handle, std::filesystem::path temporary,
                                               std::filesystem::path target)
    : TPxFileStream(handle, std::move(temporary)), fTarget(std::move(target)) {}

std::unique_ptr<TPxReplacingFileStream> TPxReplacingFileStream::Create(const std::filesystem::path& target) {
  std::error_code ec;
  // A link to an existing file is resolved so that the rename replaces the file it names, not the
  // link; if any check fails, the path is used as given.
  std::filesystem::path real = target;
  if (std::filesystem::is_symlink(target, ec) && std::filesystem::exists(target, ec))
    real = std::filesystem::canonical(target, ec);
  if (ec) real = target;
  if (std::filesystem::is_directory(real, ec)) ThrowCreateError(target, EISDIR);

  std::filesystem::path name;
  int fd = -1;
  // Only EEXIST draws a new name, up to 100 times; any other error ends the loop, and its errno is
  // the one reported.
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = CandidateName(real);
    fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) break;
  }
  if (fd < 0) ThrowCreateError(target, errno);
  struct stat st;
  // Copies only the permission bits, and only from an existing regular file; a failure here is
  // ignored.
  if (::stat(real.c_str(), &st) == 0 && S_ISREG(st.st_mode)) (void)::fchmod(fd, st.st_mode & 07777);
  return std::unique_ptr<TPxReplacingFileStream>(new TPxReplacingFileStream(fd, name, real));
}

TPxReplacingFileStream::~TPxReplacingFileStream() {
  if (!fCommitted) ::unlink(FileName().c_str());
}

void TPxReplacingFileStream::Commit() {
  if (fCommitted) return;
  if (::rename(FileName().c_str(), fTarget.c_str()) != 0) {
    const int err = errno;
    ::unlink(FileName().c_str());
    fCommitted = true;  // nothing left to remove
    ThrowCreateError(fTarget, err);
  }
  fCommitted = true;
}

}  // namespace px
