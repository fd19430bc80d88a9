// Presses Randomize on a large picture as the window does (automatic undo in memory
// location, limit 25) and prints, after each press, the undo count, the resident memory
// and the disk space held by the unlinked temporary files of the undo snapshots. Used by
// scripts/randomize-memory-check; not a test.
//
//   randomize_memory [PRESSES [WIDTH HEIGHT]]     (defaults: 100, 6000 x 4000)
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "cli/randomizer.h"
#include "imaging/proc/imageproc.h"
#include "platform/random.h"
#include "synthetic_photo.h"

namespace {

long long ResidentBytes() {
  long long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%lld %lld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * ::sysconf(_SC_PAGESIZE);
}

// Blocks held by files this process keeps open after unlinking them.
long long UnlinkedFileBytes(int& count) {
  long long bytes = 0;
  count = 0;
  std::error_code ec;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    const std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
    if (ec || target.find(" (deleted)") == std::string::npos) continue;
    struct stat st;
    if (::stat(fd.path().c_str(), &st) != 0) continue;
    bytes += static_cast<long long>(st.st_blocks) * 512;
    ++count;
  }
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  const int presses = argc > 1 ? std::atoi(argv[1]) : 100;
  const int width = argc > 3 ? std::atoi(argv[2]) : 6000;
  const int height = argc > 3 ? std::atoi(argv[3]) : 4000;
  px::TImageView view;
  px::TImageProc& proc = *view.Proc();
  proc.SetUndoLocation(px::pxMemory);
  proc.SetAutoUndo(true);
  proc.SetUndoLimit(25);
  view.SetLayersAutoUndo(true);
  view.PxBitmap()->Allocate(width, height, px::px24RGB);
  pxbench::FillSyntheticPhoto(*view.PxBitmap());
  px::TPxRandom::Seed() = 1;
  app::TRandomizer randomizer([&view] { return &view; });
  std::printf("press\tundo\trss_mib\tunlinked_files\tunlinked_mib\n");
  int files = 0;
  long long disk = UnlinkedFileBytes(files);
  std::printf("0\t%d\t%.1f\t%d\t%.1f\n", proc.UndoCount(), ResidentBytes() / 1048576.0, files, disk / 1048576.0);
  for (int i = 1; i <= presses; ++i) {
    randomizer.Press();
    disk = UnlinkedFileBytes(files);
    std::printf("%d\t%d\t%.1f\t%d\t%.1f\n", i, proc.UndoCount(), ResidentBytes() / 1048576.0, files, disk / 1048576.0);
    std::fflush(stdout);
  }
  return 0;
}
