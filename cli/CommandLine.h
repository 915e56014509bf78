#pragma once

#include <optional>

#include "CliOptions.h"

namespace q7 {

// Parses q7dec's command line into options by the option table, answering
// --help and --version; an exit code when the program ends here (0 after
// --help or --version, 2 after a usage error, which is reported).
std::optional<int> ParseCommandLine(int argc, char** argv, TCliOptions& options);

}  // namespace q7
