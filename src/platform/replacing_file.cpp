// Replacing a file through a new file in its folder and a rename.
#include "platform/replacing_file.h"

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

// With the dot, the dash, eight digits and ".tmp" added, a temporary name is at most 214 bytes.
constexpr size_t kMaxStemBytes = 200;  // keeps the temporary name below the 255-byte limit

std::mt19937& NameGenerator() {
  // Seeded once per process from std::random_device, independently of TPxRandom's state.
  static std::mt19937 gen{std::random_device{}()};
  return gen;
}

// A target with no folder part uses the current folder, and each call draws new digits, so every
// retry gets a fresh name.
std::filesystem::path CandidateName(const std::filesystem::path& target) {
  std::string stem = target.filename().string().substr(0, kMaxStemBytes);
  char digits[9];
  // %.8X pads to eight upper-case hex digits, and a 32-bit value never needs more, so digits
  // always holds eight characters plus the terminator.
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
  std::filesystem::path real = target;
  // A symlink that resolves is replaced through its destination, so the later rename leaves the
  // link itself in place. A dangling link, or a failed lookup, leaves the target as given.
  if (std::filesystem::is_symlink(target, ec) && std::filesystem::exists(target, ec))
    real = std::filesystem::canonical(target, ec);
  if (ec) real = target;
  // A folder cannot be replaced, so EISDIR is raised before any file is created.
  if (std::filesystem::is_directory(real, ec)) ThrowCreateError(target, EISDIR);

  // Where the file system allows, the new file has no name until Commit links it into
  // place, so a save killed half-way leaves nothing behind; elsewhere a named temporary
  // file is used.
  const std::filesystem::path folder = real.has_parent_path() ? real.parent_path() : ".";
  std::filesystem::path name = CandidateName(real);
  // When the file system lacks O_TMPFILE, open fails and the named path below is used instead.
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  const bool anonymous = fd >= 0;
  if (!anonymous) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      // Only a name collision retries, with fresh digits, up to 100 times. Any other error stops
      // at once, and errno still holds it for the throw.
      if (fd >= 0 || errno != EEXIST) break;
      name = CandidateName(real);
    }
  }
  if (fd < 0) ThrowCreateError(target, errno);
  struct stat st;
  // Only the permission bits of an existing regular target are copied; otherwise the 0666 mode
  // filtered by umask stays. A failing fchmod is ignored.
  if (::stat(real.c_str(), &st) == 0 && S_ISREG(st.st_mode)) (void)::fchmod(fd, st.st_mode & 07777);
  // new is needed because the constructor is private. For a nameless file, name is the unused
  // candidate that LinkIntoFolder tries first.
  auto stream = std::unique_ptr<TPxReplacingFileStream>(new TPxReplacingFileStream(fd, name, real));
  stream->fAnonymous = anonymous;
  return stream;
}

TPxReplacingFileStream::~TPxReplacingFileStream() {
  // A nameless file vanishes when its descriptor closes, so only a named temporary file needs
  // unlinking. Commit and Discard both set fCommitted, so nothing is removed after them.
  if (!fCommitted && !fAnonymous) ::unlink(FileName().c_str());
}

bool TPxReplacingFileStream::LinkIntoFolder() {
  char self[64];
  // The descriptor's /proc path lets linkat give the open nameless file a name; 64 bytes fit the
  // prefix plus any int.
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", Handle());
  std::filesystem::path name = FileName();
  for (int attempt = 0; attempt < 100; ++attempt) {
    // When the /proc path is not found, AT_EMPTY_PATH links the descriptor itself instead.
    if (::linkat(AT_FDCWD, self, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
        (errno == ENOENT && ::linkat(Handle(), "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0)) {
      fLinkedName = name;
      return true;
    }
    // On a collision a new candidate is drawn from fTarget. Any other error returns false with
    // errno left for Commit to report.
    if (errno != EEXIST) return false;
    name = CandidateName(fTarget);
  }
  return false;
}

int64_t TPxReplacingFileStream::Write(const void* buffer, int64_t count) {
  errno = 0;
  const int64_t done = TPxFileStream::Write(buffer, count);
  // Only the first short write is recorded. errno was cleared before the write, so a short count
  // that set no error code is recorded as EIO.
  if (done != count && fWriteError == 0) fWriteError = errno != 0 ? errno : EIO;
  return done;
}

void TPxReplacingFileStream::Commit() {
  if (fCommitted) return;
  // Checked before fsync, so a cut-off file is discarded without ever being flushed or renamed.
  if (fWriteError != 0) {
    Discard();
    ThrowCreateError(fTarget, fWriteError);
  }
  // The data reaches the disk before the name does, so a crash cannot leave a target
  // that names a half-written file.
  if (::fsync(Handle()) != 0) {
    const int err = errno;
    Discard();
    ThrowCreateError(fTarget, err);
  }
  if (fAnonymous && !LinkIntoFolder()) {
    const int err = errno;
    Discard();
    ThrowCreateError(fTarget, err);
  }
  // A nameless file is renamed from the name LinkIntoFolder gave it, and a named one from its
  // temporary path.
  const std::filesystem::path& from = fAnonymous ? fLinkedName : FileName();
  if (::rename(from.c_str(), fTarget.c_str()) != 0) {
    const int err = errno;
    Discard();
    ThrowCreateError(fTarget, err);
  }
  fCommitted = true;
}

void TPxReplacingFileStream::Discard() {
  // A nameless file that was never linked has no name to remove; closing its descriptor frees it.
  if (!fAnonymous)
    ::unlink(FileName().c_str());
  else if (!fLinkedName.empty())
    ::unlink(fLinkedName.c_str());
  fCommitted = true;  // nothing left to remove
}

}  // namespace px
