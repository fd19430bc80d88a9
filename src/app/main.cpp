// Entry point of Tint Roulette: the window, or a command of the command line (cli.h).
#include <cstring>
#include <iostream>

#include "app/gui_main.h"
#include "cli/cli.h"

namespace {

bool IsCommand(const char* arg) {
  for (const char* c : {"info", "convert", "randomize"})
    if (std::strcmp(arg, c) == 0) return true;
  return arg[0] == '-';
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && IsCommand(argv[1])) return app::RunCommandLine(argc, argv, std::cout, std::cerr);
  if (argc > 2) return app::RunCommandLine(argc, argv, std::cout, std::cerr);  // usage error
  return app::RunWindow(argc, argv, argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString());
}
