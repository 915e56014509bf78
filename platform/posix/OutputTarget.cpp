/*
 * Follows output paths through symlinks one lstat and readlink at a time, so a dangling link still
 * gives the path a new file would take, then vets that path's folder, name length and existing
 * file. Keys come from running realpath on the followed path's folder only, cached per folder
 * string by TPathResolver.
 */
#include "platform/OutputTarget.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/PathName.h"

namespace q7 {

namespace {

// Hops before giving up with ELOOP, so a cycle of links ends.
constexpr int kMaxLinkHops = 40;

// Follows symlinks, dangling ones included, to the path that a new file
// would take; found, when given, learns what is there.
std::optional<std::string> FollowLinks(std::string path, std::string& reason,
                                       std::optional<TFileId>* const found = nullptr) {
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      // Nothing there: the path itself, or the dangling link's target, is where the file would go.
      if (errno == ENOENT) return path;
      reason = std::strerror(errno);
      return std::nullopt;
    }
    if (!S_ISLNK(st.st_mode)) {
      if (found != nullptr)
        *found = TFileId{static_cast<std::uint64_t>(st.st_dev),
                         static_cast<std::uint64_t>(st.st_ino)};
      return path;
    }
    // st_size is the link target's length, but some systems report 0 for it, so PATH_MAX is taken
    // then.
    std::vector<char> link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
    const ssize_t n = ::readlink(path.c_str(), link.data(), link.size() - 1);
    if (n < 0) {
      reason = std::strerror(errno);
      return std::nullopt;
    }
    const std::string target(link.data(), static_cast<std::size_t>(n));
    // A relative target counts from the link's folder: link "out/l" holding "x.wav" continues at
    // "out/x.wav".
    path = target.front() == '/' ? target : FolderOf(path) + "/" + target;
  }
  reason = std::strerror(ELOOP);
  return std::nullopt;
}

}  // namespace

std::string KindOf(const std::uint32_t mode) {
  if (S_ISDIR(mode)) return "Is a directory";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "is a device, not a regular file";
  if (S_ISFIFO(mode)) return "is a FIFO, not a regular file";
  if (S_ISSOCK(mode)) return "is a socket, not a regular file";
  return "not a regular file";
}

TTargetResult ResolveOutputTarget(const std::string& path) {
  TTargetResult result;
  const std::optional<std::string> followed = FollowLinks(path, result.Reason);
  if (!followed) return result;

  TOutputTarget target;
  target.Path = *followed;
  const std::string dir = FolderOf(target.Path);
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) {
    result.Reason = std::strerror(errno);
    return result;
  }
  if (!S_ISDIR(st.st_mode)) {
    result.Reason = std::strerror(ENOTDIR);
    return result;
  }
  // pathconf gives -1 where the limit is unknown or the call fails, and only the whole-path limit
  // applies then.
  const long nameMax = ::pathconf(dir.c_str(), _PC_NAME_MAX);
  const std::string name = NameOf(target.Path);
  if (name.empty() || target.Path.size() >= PATH_MAX ||
      (nameMax > 0 && name.size() > static_cast<std::size_t>(nameMax))) {
    // An empty name means the path ended in a separator, which names a folder.
    result.Reason = std::strerror(name.empty() ? EISDIR : ENAMETOOLONG);
    return result;
  }
  if (::stat(target.Path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) {
      result.Reason = KindOf(st.st_mode);
      return result;
    }
    target.Exists = true;
    // Permission bits with setuid, setgid and sticky; the file type is left out.
    target.Mode = st.st_mode & 07777;
    target.Owner = st.st_uid;
    target.Group = st.st_gid;
  } else if (errno != ENOENT) {
    result.Reason = std::strerror(errno);
    return result;
  }
  result.Target = target;
  return result;
}

std::string PathKey(const std::string& path) {
  std::string reason;
  // Unfollowable links leave the path as given; an unresolvable folder leaves the followed path as
  // its own key.
  const std::string followed = FollowLinks(path, reason).value_or(path);
  char resolved[PATH_MAX];
  const std::string dir = FolderOf(followed);
  if (::realpath(dir.c_str(), resolved) == nullptr) return followed;
  return std::string(resolved) + "/" + NameOf(followed);
}

TPathIdentity TPathResolver::Resolve(const std::string& path) {
  TPathIdentity identity;
  std::string reason;
  // Id is filled only when a file that is no link ends the chain; missing files and failures leave
  // it empty.
  const std::string followed = FollowLinks(path, reason, &identity.Id).value_or(path);
  const std::string dir = FolderOf(followed);
  auto folder = FFolders.find(dir);
  if (folder == FFolders.end()) {
    char resolved[PATH_MAX];
    // An empty entry: the folder cannot be resolved, the path is its own key.
    folder = FFolders.emplace(dir, ::realpath(dir.c_str(), resolved) ? resolved : "").first;
  }
  identity.Key = folder->second.empty() ? followed : folder->second + "/" + NameOf(followed);
  return identity;
}

}  // namespace q7
