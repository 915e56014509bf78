#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/File.h"

// Where an output path really leads and whether q7dec may replace what is
// there: a symlink is followed to its final target, a regular file may be
// replaced (keeping its mode and owner), every other kind is refused. On
// Windows the names of devices (NUL, CON, COM1 ...) are refused as well.

namespace q7 {

struct TOutputTarget {
  std::string Path;  // the file to create or replace, symlinks resolved
  bool Exists = false;
  std::uint32_t Mode = 0;  // of the existing file (POSIX)
  std::uint32_t Owner = 0;
  std::uint32_t Group = 0;
};

// The target for path, or the reason it cannot be written (as the system
// words it where the system refused).
struct TTargetResult {
  std::optional<TOutputTarget> Target;
  std::string Reason;
};
TTargetResult ResolveOutputTarget(const std::string& path);

// Why a file of this kind is refused: "is a FIFO, not a regular file".
std::string KindOf(std::uint32_t mode);

// path's directory made absolute and free of symlinks, plus its last name:
// two paths with equal keys name the same file, existing or not.
std::string PathKey(const std::string& path);

// The key of a path and the identity of the file it leads to, if any.
struct TPathIdentity {
  std::string Key;
  std::optional<TFileId> Id;
};

// PathKey and FileIdOf for the many paths of one run: each folder is
// resolved once, and a path that is no symlink is looked at once. Folders
// are taken to stay as they are while it lives.
class TPathResolver {
 public:
  TPathIdentity Resolve(const std::string& path);

 private:
  std::unordered_map<std::string, std::string> FFolders;
};

}  // namespace q7
