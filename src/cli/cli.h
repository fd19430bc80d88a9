#pragma once

// The command line of tint-roulette: --help, --version, and the batch commands
//   info FILE                             the format and parameters, read by content
//   convert IN OUT [--set NAME=VALUE]...  load by extension, set parameters, save by extension
//   randomize IN OUT | IN... --out-dir DIR [--seed N] [--presses K] [--set NAME=VALUE]...
// COMMAND --help prints that command's help. Exit status: 0 success; 1 with a one-line
// message on stderr for each picture that cannot be read or written; 2 with the usage on
// stderr for a usage error.

#include <ostream>
#include <string>

namespace app {

int RunCommandLine(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

// The manual page, in roff, from the same texts as --help.
std::string ManPage();

}  // namespace app
