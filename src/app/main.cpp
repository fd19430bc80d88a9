// Entry point of Tint Roulette: the command line (cli.h) until the window exists.
#include <iostream>

#include "app/cli.h"

int main(int argc, char** argv) { return app::RunCommandLine(argc, argv, std::cout, std::cerr); }
