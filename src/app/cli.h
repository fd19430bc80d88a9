#pragma once

// The command line of tint-roulette: --help, --version, and the batch commands
//   info FILE                             the format and parameters, read by content
//   convert IN OUT [--set NAME=VALUE]...  load by extension, set parameters, save by extension
// Exit status: 0 success; 1 with a one-line message when a picture cannot be read or
// written; 2 with the usage for a usage error.

#include <ostream>

namespace app {

int RunCommandLine(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace app
