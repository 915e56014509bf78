/*
 * Lists the regular files in one folder whose names IsTempOutputName accepts and whose last change
 * lies more than a day before the given time, sorted by path, and builds one rm command that
 * removes them all.
 */
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>

#include "platform/PathName.h"
#include "platform/QuotedName.h"
#include "platform/StaleTemps.h"
#include "platform/TempFile.h"

namespace q7 {

namespace {

constexpr std::time_t kDay = 24 * 60 * 60;

}  // namespace

std::vector<std::string> FindStaleTemps(const std::string& dir, const std::time_t now) {
  std::vector<std::string> paths;
  // closedir runs when d leaves scope, on either return.
  const std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.c_str()), ::closedir);
  if (!d) return paths;
  while (const dirent* e = ::readdir(d.get())) {
    const std::string name = e->d_name;
    if (!IsTempOutputName(name)) continue;
    // Entries of "." keep their bare names, so the list and the command show them as found.
    const std::string path = dir == "." ? name : InFolder(dir, name);
    struct stat st {};
    // lstat, so a symbolic link is neither followed nor listed; the test is strict: with now =
    // 100000 the limit is 13600, and a file changed at exactly 13600 is left out.
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_mtime < now - kDay)
      paths.push_back(path);
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

// Each name as a message shows it, which the shell reads back as the same bytes.
std::string RemoveCommand(const std::vector<std::string>& paths) {
  // The "--" ends rm's options, so a name starting with "-" is still taken as a file.
  std::string command = "rm --";
  for (const std::string& path : paths) command.append(" ").append(QuotedName(path));
  return command;
}

}  // namespace q7
