#pragma once

#include <ctime>
#include <string>
#include <vector>

// Temporary outputs that a run killed outright left behind, and the command
// of the system's own shell that removes them.

namespace q7 {

// Paths of the temporary outputs in dir last changed more than a day before
// now, in name order; dir "." gives bare names.
std::vector<std::string> FindStaleTemps(const std::string& dir, std::time_t now);

// The command line that removes these files, for the system's own shell.
std::string RemoveCommand(const std::vector<std::string>& paths);

}  // namespace q7
