#include "StaleTemps.h"

#include <unordered_set>

#include "platform/OutputTarget.h"
#include "platform/PathName.h"

namespace q7 {

std::string StaleTempsReport(const std::string& dir, const std::vector<std::string>& paths) {
  if (paths.empty()) return {};
  std::string text = dir;
  text.append(": ").append(std::to_string(paths.size()));
  text.append(paths.size() == 1 ? " temporary file" : " temporary files");
  text.append(" older than a day, left by a q7dec run that did not finish; remove with:\n  ");
  text.append(RemoveCommand(paths)).push_back('\n');
  return text;
}

std::string StaleTempsReportFor(const std::vector<std::string>& outputs, const std::time_t now) {
  // In the order of the outputs, each once: a list may give every output a folder of its own.
  std::vector<std::string> dirs;
  std::unordered_set<std::string> seen;
  for (const std::string& output : outputs) {
    // Temporary outputs go beside the file a symlink leads to.
    const TTargetResult target = ResolveOutputTarget(output);
    const std::string& path = target.Target ? target.Target->Path : output;
    const std::size_t start = NameStart(path);
    // A drive's folder keeps its colon ("D:"), the root its slash.
    const std::string dir = start == 0                 ? "."
                            : path[start - 1] == ':' ? path.substr(0, start)
                            : start == 1             ? path.substr(0, 1)
                                                     : path.substr(0, start - 1);
    if (seen.insert(dir).second) dirs.push_back(dir);
  }
  std::string text;
  for (const std::string& dir : dirs) text += StaleTempsReport(dir, FindStaleTemps(dir, now));
  return text;
}

}  // namespace q7
