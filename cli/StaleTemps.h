#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "platform/StaleTemps.h"

// Temporary outputs that a run killed outright (SIGKILL, a power loss) left
// behind: reported at the start of a run with the command that removes them,
// never removed by q7dec itself, as they could be someone else's work.

namespace q7 {

// The warning for the stale files of one directory, ending with the rm
// command line; empty for none.
std::string StaleTempsReport(const std::string& dir, const std::vector<std::string>& paths);

// The warnings for the folders that temporary outputs of these outputs go to.
std::string StaleTempsReportFor(const std::vector<std::string>& outputs, std::time_t now);

}  // namespace q7
