// Build tool: writes the manual page, made from the same texts as --help, to a file.
#include <cstdio>
#include <fstream>

#include "cli/cli.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tint-roulette-manpage FILE\n");
    return 2;
  }
  std::ofstream out(argv[1], std::ios::binary);
  out << app::ManPage();
  out.close();
  if (!out) {
    std::fprintf(stderr, "tint-roulette-manpage: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
