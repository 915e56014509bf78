#include "TempOutput.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

namespace q7 {

namespace {

// The process's file-creation mask; q7dec is single-threaded while it reads it.
mode_t CurrentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

}  // namespace

bool TTempOutput::Create(const std::string& finalPath) {
  Discard();
  const std::size_t slash = finalPath.rfind('/');
  const std::string dir =
      slash == std::string::npos ? std::string{} : finalPath.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? finalPath : finalPath.substr(slash + 1);
  // A shortened base keeps the temporary name within the file-name limit.
  const std::string pattern = dir + "." + base.substr(0, 100) + ".q7dec-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return false;
  // mkstemp gives 0600; the output should look like any other new file.
  const bool ok = ::fchmod(fd, 0666 & ~CurrentUmask()) == 0;
  ::close(fd);
  FPath = name.data();
  FFinalPath = finalPath;
  if (!ok) Discard();
  return ok;
}

bool TTempOutput::Commit() {
  if (FPath.empty() || std::rename(FPath.c_str(), FFinalPath.c_str()) != 0) return false;
  FPath.clear();
  return true;
}

void TTempOutput::Discard() {
  if (FPath.empty()) return;
  ::unlink(FPath.c_str());
  FPath.clear();
}

}  // namespace q7
