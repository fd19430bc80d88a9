// Entry point of Tint Roulette. Until the window exists it answers --help and --version.
#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kVersion = "1.0";

void PrintHelp() {
  std::printf(
      "Usage: tint-roulette [OPTION]\n"
      "Opens pictures and gives their colours a random twist.\n"
      "\n"
      "  --help     show this help and exit\n"
      "  --version  show the version and exit\n");
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      PrintHelp();
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("Tint Roulette %s\n", kVersion);
      return 0;
    }
    std::fprintf(stderr, "tint-roulette: unknown option '%s'\nTry 'tint-roulette --help'.\n", argv[i]);
    return 2;
  }
  std::printf("Tint Roulette %s: the picture window is not built yet; see --help.\n", kVersion);
  return 0;
}
