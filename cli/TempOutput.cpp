#include "TempOutput.h"

#include <cerrno>

#include "platform/PathName.h"
#include "platform/RemoveOnFatal.h"
#include "platform/TempFile.h"

namespace q7 {

int TTempOutput::Create(const TOutputTarget& target) {
  Discard();
  const std::string& finalPath = target.Path;
  const std::size_t nameStart = NameStart(finalPath);
  const std::string dir = finalPath.substr(0, nameStart);
  const std::string base = finalPath.substr(nameStart);
  // A shortened base keeps the temporary name within the file-name limit.
  const std::string pattern = dir + "." + base.substr(0, 100) + std::string(kTempMarker) + "XXXXXX";
  // Registered before the file exists, so that a fault signal arriving the
  // moment after the file was made still finds it; the name is filled in
  // in place.
  FPath = pattern;
  FSlot = RegisterForRemoval(FPath.c_str());
  if (const int error = CreateUniqueFile(FPath, target); error != 0) {
    Forget();
    return error;
  }
  FFinalPath = finalPath;
  return 0;
}

int TTempOutput::Commit(const bool replace) {
  if (FPath.empty()) return EINVAL;
  if (const int error = MoveIntoPlace(FPath, FFinalPath, replace); error != 0) return error;
  Forget();
  return 0;
}

void TTempOutput::Discard() {
  if (FPath.empty()) return;
  RemoveFile(FPath);
  Forget();
}

void TTempOutput::Forget() {
  UnregisterForRemoval(FSlot);
  FSlot = -1;
  FPath.clear();
}

}  // namespace q7
