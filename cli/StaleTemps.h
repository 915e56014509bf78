#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

// Temporary outputs that a run killed outright (SIGKILL, a power loss) left
// behind: reported at the start of a run with the command that removes them,
// never removed by q7dec itself, as they could be someone else's work.

namespace q7 {

// Paths of the temporary outputs in dir last changed more than a day before
// now, in name order; dir "." gives bare names.
std::vector<std::string> FindStaleTemps(const std::string& dir, std::time_t now);

// The word as the shell reads it back: single quotes, or $'...' with \xHH
// escapes when it holds control characters.
std::string ShellQuote(std::string_view word);

// The command line that removes these files, for the system's own shell.
std::string RemoveCommand(const std::vector<std::string>& paths);

// The warning for the stale files of one directory, ending with the rm
// command line; empty for none.
std::string StaleTempsReport(const std::string& dir, const std::vector<std::string>& paths);

// The warnings for the folders that temporary outputs of these outputs go to.
std::string StaleTempsReportFor(const std::vector<std::string>& outputs, std::time_t now);

}  // namespace q7
