#pragma once

// Lowers the largest file this process may write, as a full disk would stop it: with
// SIGXFSZ ignored, a write past the limit fails with EFBIG instead of killing the
// process. Both are restored when the object goes away.

#include <signal.h>
#include <sys/resource.h>

namespace pxtest {

class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    fOldHandler = ::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &fOld);
    rlimit lowered = fOld;
    lowered.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &lowered);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &fOld);
    ::signal(SIGXFSZ, fOldHandler);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit fOld{};
  sighandler_t fOldHandler;
};

}  // namespace pxtest
