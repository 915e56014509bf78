#include "StaleTemps.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>

#include "OutputTarget.h"
#include "TempOutput.h"

namespace q7 {

namespace {

constexpr std::time_t Day = 24 * 60 * 60;

}  // namespace

std::vector<std::string> FindStaleTemps(const std::string& dir, const std::time_t now) {
  std::vector<std::string> paths;
  const std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.c_str()), ::closedir);
  if (!d) return paths;
  while (const dirent* e = ::readdir(d.get())) {
    const std::string name = e->d_name;
    if (!IsTempOutputName(name)) continue;
    const std::string path = dir == "." ? name : dir + (dir.back() == '/' ? "" : "/") + name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_mtime < now - Day)
      paths.push_back(path);
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

std::string ShellQuote(const std::string_view word) {
  const bool control = std::any_of(word.begin(), word.end(), [](const char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
  });
  constexpr char hex[] = "0123456789abcdef";
  std::string quoted(control ? "$'" : "'");
  for (const char c : word) {
    const auto u = static_cast<unsigned char>(c);
    if (!control && c == '\'') {
      quoted.append("'\\''");
    } else if (control && (u < 0x20 || u == 0x7f || c == '\'' || c == '\\')) {
      quoted.push_back('\\');
      quoted.push_back('x');
      quoted.push_back(hex[u >> 4]);
      quoted.push_back(hex[u & 15]);
    } else {
      quoted.push_back(c);
    }
  }
  quoted.push_back('\'');
  return quoted;
}

std::string StaleTempsReport(const std::string& dir, const std::vector<std::string>& paths) {
  if (paths.empty()) return {};
  std::string text = dir;
  text.append(": ").append(std::to_string(paths.size()));
  text.append(paths.size() == 1 ? " temporary file" : " temporary files");
  text.append(" older than a day, left by a q7dec run that did not finish; remove with:\n  rm --");
  for (const std::string& path : paths) text.append(" ").append(ShellQuote(path));
  text.push_back('\n');
  return text;
}

std::string StaleTempsReportFor(const std::vector<std::string>& outputs, const std::time_t now) {
  std::vector<std::string> dirs;
  for (const std::string& output : outputs) {
    // Temporary outputs go beside the file a symlink leads to.
    const TTargetResult target = ResolveOutputTarget(output);
    const std::string& path = target.Target ? target.Target->Path : output;
    const std::size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "."
                            : slash == 0               ? "/"
                                                       : path.substr(0, slash);
    if (std::find(dirs.begin(), dirs.end(), dir) == dirs.end()) dirs.push_back(dir);
  }
  std::string text;
  for (const std::string& dir : dirs) text += StaleTempsReport(dir, FindStaleTemps(dir, now));
  return text;
}

}  // namespace q7
